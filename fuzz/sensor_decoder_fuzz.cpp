// Any bytes fed, in pieces, to the sensor protocols' decoders (the keyword
// text and Keldo-Json): no crash, at most one sensor per line or chunk, an
// unfinished line within its bound, and no reading larger than the bound on
// values.
#include "protocol/ascii/ascii.h"
#include "protocol/kldjson/kld_json.h"

#include "keldo/util/text/line_assembler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace handler = keldo::cmp::plg::snsr::handler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::size_t emitted = 0;
    const handler::Snsr_handler::Emit_callback emit = [&](handler::Sensor& sensor)
    {
        ++emitted;
        const auto values = static_cast<std::int64_t>(sensor.doublevalue_size()) + sensor.floatvalue_size() +
                            sensor.intvalue_size() + sensor.longvalue_size() + sensor.strvalue_size() +
                            sensor.unsignedintvalue_size() + sensor.unsignedlongvalue_size();
        if (values > handler::protocol::ascii::Ascii::value_limit)
            std::abort();
    };
    std::unique_ptr<handler::Snsr_handler> decoder;
    if (data[0] % 2 == 0)
        decoder = std::make_unique<handler::protocol::ascii::Ascii>(emit);
    else
        decoder = std::make_unique<handler::protocol::kldjson::Kld_json>(emit);
    // 0xff: the whole input as one chunk (a Keldo-Json chunk is one JSON
    // text, which a peer may make as large and deep as it likes).
    const std::size_t piece = data[1] == 0xff ? size : 1u + data[1] % 64u;
    const auto* bytes = reinterpret_cast<const char*>(data);
    std::size_t chunks = 0;
    for (std::size_t i = 2; i < size; i += piece, ++chunks)
    {
        decoder->decode(bytes + i, std::min(piece, size - i));
        if (decoder->buffered() > keldo::util::Line_assembler::default_limit)
            std::abort();
    }
    // A line ends at one byte at least; a JSON chunk gives one sensor at most.
    if (emitted > size + chunks)
        std::abort();
    return 0;
}
