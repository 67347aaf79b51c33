// A UDP port that nothing is bound to at the moment of the call.
#pragma once

#include "support/peers/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace keldo::test
{

// A UDP port free on every address (the streamers bind 0.0.0.0), released
// again. It is drawn as free_loopback_port draws its ports: below the
// kernel's ephemeral range, where no socket that sends without binding is
// handed it meanwhile, and claimed for this test program alone among those
// that ctest runs side by side, whichever kind of port they ask for.
inline unsigned short free_loopback_udp_port()
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    return static_cast<unsigned short>(
        detail::drawn_port([](int port) { return detail::bindable(port, SOCK_DGRAM, INADDR_ANY) != 0; }));
}

} // namespace keldo::test
