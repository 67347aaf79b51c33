// Arbitrary text as the session description (SDP with its ICE candidates)
// that the Nice gateway's peer sends over signalling: the agent takes the
// peer's candidates from it, and the text that goes into the log keeps no
// "a=ice-pwd:" value in clear. Nothing may crash.
#include "keldo/ext/nice/nice_context.h"

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static GMainContext* const loop = g_main_context_new();
    const std::string sdp(reinterpret_cast<const char*>(data), size);

    // Every password value is replaced up to its line's end.
    const std::string masked = keldo::ext::nice::mask_ice_passwords(sdp);
    const std::string key = "a=ice-pwd:";
    for (auto at = masked.find(key); at != std::string::npos; at = masked.find(key, at + 1))
    {
        const auto value = at + key.size();
        const auto end = masked.find_first_of("\r\n", value);
        if (masked.compare(value, (end == std::string::npos ? masked.size() : end) - value, "********") != 0)
            std::abort();
    }

    // libnice reads the text up to its first zero byte, as the gateway hands
    // it on. An agent takes the descriptions of many runs (a new one every
    // 256, so that what it keeps of them stays small).
    static std::unique_ptr<keldo::ext::nice::NiceContext> context;
    static unsigned runs = 0;
    if (runs++ % 256 == 0)
        context = std::make_unique<keldo::ext::nice::NiceContext>("", 0, (size & 1) != 0, loop);
    (void)context->process_sdp(sdp);
    while (g_main_context_iteration(loop, FALSE))
    {
    }
    return 0;
}
