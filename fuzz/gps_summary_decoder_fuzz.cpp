// Any text, line by line, to the NMEA parser component's decoder with its
// events and polls built: no crash, and a satellite table within its bound.
#include "gps_summary_decoder.h"
#include "gps_summary_emitter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    keldo::nmea::Gps_summary_decoder decoder;
    keldo::nmea::Gps_summary_emitter emitter;
    emitter.system_coordinate_sentence = "$GPGGA";
    decoder.summary_signal.connect([&](const keldo::nmea::Gps_summary& summary)
                                   { emitter.emit(summary, keldo::nmea::Emission_mode::event); });
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t begin = 0;
    while (begin <= text.size())
    {
        auto end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        try
        {
            decoder.decode(text.substr(begin, end - begin + 1));
        }
        catch (const std::exception&)
        {
        }
        emitter.poll(decoder.summary());
        const auto& table = decoder.summary().satellites;
        if (table.collected.size() > keldo::nmea::Satellite_table::max_entries ||
            table.published.size() > keldo::nmea::Satellite_table::max_entries)
            std::abort();
        begin = end + 1;
    }
    return 0;
}
