// Any text frame from a Socket.IO server goes through the Engine.IO and
// Socket.IO decoders as the client's network thread takes it: it decodes or
// throws, and what decodes can be encoded again.
#include "keldo/ext/sio/sio_packet.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    using namespace keldo::ext::sio;
    try
    {
        const auto packet = decode_engine_packet(text);
        if (packet.type == Engine_packet_type::open)
            (void)decode_open(packet.data);
        else if (packet.type == Engine_packet_type::message)
        {
            const auto socket_packet = decode_socket_packet(packet.data);
            if (socket_packet.type == Socket_packet_type::event)
            {
                const auto event = decode_event(socket_packet);
                (void)encode_event(event.name, event.arguments);
            }
        }
    }
    catch (const std::exception&)
    {
    }
    return 0;
}
