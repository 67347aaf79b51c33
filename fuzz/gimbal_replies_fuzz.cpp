// Any bytes fed, in pieces, to the Stabilizer-Pro reply framer: no crash,
// every reply is a whole angle or zoom report that opens with its signature,
// each one parses, and the buffer stays within its bound.
#include "stabilizerpro_replies.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace sp = keldo::cmp::plg::stabilizerpro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    sp::Reply_framer framer;
    const std::size_t piece = 1u + data[0] % 64u;
    const auto* bytes = reinterpret_cast<const char*>(data);
    for (std::size_t i = 1; i < size; i += piece)
    {
        for (const auto& [type, frame] : framer.feed(bytes + i, std::min(piece, size - i)))
        {
            if (type == sp::Reply_type::angles)
            {
                if (frame.size() != sp::Reply_framer::angles_size ||
                    frame.compare(0, 4, "\x3E\x3D\x36\x73") != 0)
                    std::abort();
                sp::Gimbal_angles angles;
                angles.parse(frame);
            }
            else if (type == sp::Reply_type::zoom)
            {
                if (frame.size() != sp::Reply_framer::zoom_size || frame.compare(0, 2, "\x90\x50") != 0 ||
                    static_cast<std::uint8_t>(frame[6]) != 0xFF)
                    std::abort();
                sp::Zoom_table::magnification(frame, 1);
            }
            else
                std::abort();
        }
        if (framer.buffered() > sp::Reply_framer::buffer_limit)
            std::abort();
    }
    return 0;
}
