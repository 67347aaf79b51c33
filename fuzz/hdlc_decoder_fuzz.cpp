// Any bytes fed to the HDLC decoder, in pieces, produce only well-formed
// frames: each one re-encodes to a frame that decodes to the same address and
// payload, and an unfinished frame never holds more than the receive bound.
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using keldo::ptc::kld::Hdlc_transcoder;
    constexpr std::size_t bound = 4096;
    Hdlc_transcoder decoder(bound);
    std::vector<std::pair<std::uint8_t, std::vector<char>>> frames;
    decoder.decoded().connect([&](std::uint8_t address, const char* b, std::uint64_t n)
                              { frames.emplace_back(address, std::vector<char>(b, b + n)); });

    // The first byte chooses the piece size, so that splits are explored too.
    const std::size_t piece = size > 0 ? 1u + data[0] % 64u : 1u;
    const auto* bytes = reinterpret_cast<const char*>(data);
    for (std::size_t i = size > 0 ? 1 : 0; i < size; i += piece)
    {
        decoder.receive(bytes + i, std::min(piece, size - i));
        if (decoder.buffered() > bound)
            std::abort();
    }
    if (decoder.scanned_bytes() > size)
        std::abort();

    for (const auto& [address, payload] : frames)
    {
        Hdlc_transcoder again;
        std::vector<char> wire;
        std::vector<char> back;
        std::uint8_t back_address = 0;
        again.encoded().connect([&](const char* b, std::uint64_t n) { wire.assign(b, b + n); });
        again.decoded().connect(
            [&](std::uint8_t a, const char* b, std::uint64_t n)
            {
                back_address = a;
                back.assign(b, b + n);
            });
        again.send(address, payload.data(), payload.size());
        again.receive(wire.data(), wire.size());
        if (back != payload || back_address != address)
            std::abort();
    }
    return 0;
}
