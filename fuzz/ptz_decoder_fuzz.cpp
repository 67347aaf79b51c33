// Any bytes fed, in pieces, to the PTZ protocol decoders (ASCII, Pelco-D in
// both forms, HP ETVC, VISCA) and to the VISCA reply reader: no crash, and
// what a decoder keeps for the next piece stays within its bound.
#include "protocol/ascii/ascii.h"
#include "protocol/hpetvc/hpetvc.h"
#include "protocol/pelcod/pelco_d.h"
#include "protocol/visca/visca.h"

#include "keldo/util/text/line_assembler.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace handler = keldo::cmp::plg::ptz::handler;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The handlers print diagnostics; the fuzzer has no use for them.
    std::cout.setstate(std::ios::failbit);
    std::size_t emitted = 0;
    const handler::Ptz_handler::Emit_callback emit = [&](handler::Ptz_command&) { ++emitted; };
    std::unique_ptr<handler::Ptz_handler> decoder;
    std::size_t bound = 6;
    switch (data[0] % 5)
    {
    case 0:
        decoder = std::make_unique<handler::protocol::ascii::Ascii>(emit);
        bound = keldo::util::Line_assembler::default_limit;
        break;
    case 1:
        decoder = std::make_unique<handler::protocol::pelcod::Pelco_d>(emit, false);
        break;
    case 2:
        decoder = std::make_unique<handler::protocol::pelcod::Pelco_d>(emit, true);
        break;
    case 3:
        decoder = std::make_unique<handler::protocol::hpetvc::hpetvc>(emit);
        break;
    default:
        decoder = std::make_unique<handler::protocol::visca::VISCA>(emit);
        bound = keldo::ptc::ptz::VISCA::reply_limit;
        break;
    }
    const std::size_t piece = 1u + data[1] % 32u;
    const auto* bytes = reinterpret_cast<const char*>(data);
    for (std::size_t i = 2; i < size; i += piece)
    {
        const std::size_t n = std::min(piece, size - i);
        decoder->decode(bytes + i, n);
        if (decoder->buffered() > bound)
            std::abort();
        // Every decoder gives at most one command per byte it was fed.
        if (emitted > size * 2)
            std::abort();
    }
    std::cout.clear();
    return 0;
}
