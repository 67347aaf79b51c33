// Bytes as a received SOAP message (an HTTP body after its parsed header, or
// a datagram) read by the scanner of the input bounds, fed whole and again in
// pieces of a size the first byte picks: both ways accept the same bytes and
// end with the same refusal.
#include "keldo/ext/gsoap/util/input_bounds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace util = keldo::ext::gsoap::util;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool datagram = (data[0] & 0x80) != 0;
    const std::size_t piece = 1 + (data[0] & 0x3f);
    const auto* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    // Small bounds, so that every refusal is reached.
    const util::Input_bounds bounds{4096, 8, 4, 16};

    util::Input_scanner whole(bounds, datagram);
    util::Input_scanner pieces(bounds, datagram);
    if (!datagram)
    {
        whole.header_parsed();
        pieces.header_parsed();
    }
    const std::size_t accepted = whole.feed(text, length);

    std::size_t taken = 0;
    for (std::size_t at = 0; at < length; at += piece)
    {
        const std::size_t n = length - at < piece ? length - at : piece;
        const std::size_t fed = pieces.feed(text + at, n);
        taken += fed;
        if (fed < n)
            break;
    }
    if (taken != accepted || pieces.refusal() != whole.refusal() || accepted > length)
        std::abort();
    return 0;
}
