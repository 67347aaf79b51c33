// Any bytes fed to the HDLC decoder, in pieces, produce only well-formed
// frames: each one re-encodes to a frame that decodes to the same payload.
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using keldo::ptc::kld::Hdlc_transcoder;
    Hdlc_transcoder decoder(4096);
    std::vector<std::vector<std::uint8_t>> frames;
    decoder.frame_signal().connect([&](std::uint8_t, const std::uint8_t* b, std::size_t n)
                                   { frames.emplace_back(b, b + n); });

    // The first byte chooses the piece size, so that splits are explored too.
    const std::size_t piece = size > 0 ? 1u + data[0] % 64u : 1u;
    for (std::size_t i = size > 0 ? 1 : 0; i < size; i += piece)
    {
        decoder.decode(data + i, std::min(piece, size - i));
        if (decoder.buffered() > 4096 + piece)
            std::abort();
    }

    for (const auto& f : frames)
    {
        Hdlc_transcoder again;
        std::vector<std::uint8_t> wire;
        std::vector<std::uint8_t> back;
        again.write_signal().connect([&](const std::uint8_t* b, std::size_t n) { wire.assign(b, b + n); });
        again.frame_signal().connect([&](std::uint8_t, const std::uint8_t* b, std::size_t n)
                                     { back.assign(b, b + n); });
        again.encode(0, f.data(), f.size());
        again.decode(wire.data(), wire.size());
        if (back != f)
            std::abort();
    }
    return 0;
}
