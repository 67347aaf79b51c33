// Arbitrary bytes from a system at the other end of a serial control link, as
// the client layer's network client takes them: the HDLC decoder frames them,
// and each frame goes to the node as its serial line hands it on (address 0
// an answer, 1 a message sent unasked, which becomes an event). Every event
// is a complete control message; nothing may crash.
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/msg/sys/network_client_node.h"
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include <boost/log/core.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace sys = keldo::lyr::msg::sys;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = []
    {
        boost::log::core::get()->set_logging_enabled(false);
        return true;
    }();
    (void)quiet;
    if (size == 0)
        return 0;
    // One node for the whole run, as a link serves one for its life.
    static std::size_t events = 0;
    static sys::pimpl::Network_client_node* const node = new sys::pimpl::Network_client_node(
        std::make_shared<sys::Service_bus>(),
        [](const sys::Message_handle& message)
        {
            if (!message || !message->read()->IsInitialized())
                std::abort();
            ++events;
        },
        std::make_shared<sys::pimpl::Network_client_node::System_record>());
    events = 0;
    keldo::ptc::kld::Hdlc_transcoder decoder;
    std::size_t frames = 0;
    decoder.decoded().connect(
        [&](std::uint8_t address, const char* bytes, std::uint64_t count)
        {
            ++frames;
            node->on_serial_frame(address, reinterpret_cast<const std::uint8_t*>(bytes),
                                  static_cast<std::size_t>(count));
        });
    // The first byte chooses the size of the reads, as a serial port cuts them.
    const std::size_t piece = 1u + data[0] % 64u;
    const auto* bytes = reinterpret_cast<const char*>(data);
    for (std::size_t i = 1; i < size; i += piece)
        decoder.receive(bytes + i, std::min(piece, size - i));
    if (events > frames)
        std::abort();
    return 0;
}
