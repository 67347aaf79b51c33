// Any text, line by line, to the NMEA parser with the GPS service's
// handlers: no crash, only the library's own exceptions, and a satellite
// list that stays within its bound.
#include "nmea/gps_service.h"
#include "nmea/nmea_parser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    nmea::NMEAParser parser;
    nmea::GPSService service(parser);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t begin = 0;
    while (begin <= text.size())
    {
        auto end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        try
        {
            parser.parse_line(text.substr(begin, end - begin + 1));
        }
        catch (const nmea::NMEAParseError&)
        {
        }
        catch (const nmea::NumberConversionError&)
        {
        }
        catch (const std::runtime_error&)
        {
        }
        if (service.fix.satellites.entries.size() > nmea::SatelliteList::max_entries)
            std::abort();
        begin = end + 1;
    }
    return 0;
}
