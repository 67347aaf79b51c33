// Arbitrary datagrams into the mDNS message decoder; whatever it accepts is
// encoded again, which must not fail on anything but names it cannot write.
#include "keldo/ext/qmdnsengine/dns_message.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto message = keldo::ext::qmdnsengine::decode_message(data, size);
    if (message) {
        const auto bytes = keldo::ext::qmdnsengine::encode_message(*message);
        if (bytes)
            (void)keldo::ext::qmdnsengine::decode_message(bytes->data(), bytes->size());
    }
    return 0;
}
