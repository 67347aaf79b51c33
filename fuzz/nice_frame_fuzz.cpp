// Arbitrary bytes, cut into chunks as the input's first bytes say, fed to the
// reassembly of the Nice gateway's ICE stream: no crash, every payload within
// the bound, and never more held between chunks than one payload and a header.
#include "keldo/ext/nice/nice_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace keldo::ext::nice;
    Frame_reassembler reassembler;
    std::size_t at = 0;
    std::size_t largest_payload = 0;
    while (at < size)
    {
        // One byte of the input chooses the next chunk's length.
        const std::size_t chunk = 1 + data[at] % 64;
        ++at;
        const std::size_t length = chunk < size - at ? chunk : size - at;
        reassembler.feed(reinterpret_cast<const char*>(data + at), length,
                         [&](const char*, std::size_t payload)
                         {
                             if (payload == 0 || payload > max_frame_payload)
                                 std::abort();
                             if (payload > largest_payload)
                                 largest_payload = payload;
                         });
        at += length;
        if (reassembler.held() > max_frame_payload + frame_header_size)
            std::abort();
    }
    // What is held is a part of a frame that the input announced.
    if (reassembler.held() > size)
        std::abort();
    return 0;
}
