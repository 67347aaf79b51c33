// What an HTTP client that streams from a peer (a camera, a service) takes
// from it and how soon it asks again: its bounds (receive_bounds.h), and
// the pause before a new connection after an exchange that failed, so that
// a peer that breaks every exchange the same way is not asked again at
// once, again and again.
#pragma once

#include "keldo/http/receive_bounds.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace keldo::http
{

// The pause before the next connection after an exchange that failed (a
// bound overrun, or a connection that ended before it delivered anything):
// the first pause after a failure, doubled with every further failure in a
// row up to the longest; a good exchange (something delivered) starts the
// series again. Not locked: it belongs to one client's strand.
class Reconnect_pacer
{
  public:
    using Duration = std::chrono::microseconds;

    explicit Reconnect_pacer(Duration first = std::chrono::seconds(1),
                             Duration longest = std::chrono::seconds(8))
        : first_(first), longest_(longest < first ? first : longest)
    {
    }

    // Counts a failure and tells how long to wait before asking again.
    Duration failed()
    {
        Duration pause = first_;
        for (std::uint32_t i = 0; i < failures_ && pause < longest_; ++i)
            pause *= 2;
        ++failures_;
        return pause < longest_ ? pause : longest_;
    }

    // Something was delivered: the next failure pauses the first time again.
    void succeeded() { failures_ = 0; }

    std::uint32_t failures() const { return failures_; }

  private:
    Duration first_;
    Duration longest_;
    std::uint32_t failures_ = 0;
};

} // namespace keldo::http
