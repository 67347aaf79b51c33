// The receive side of the Stabilizer-Pro serial port: a buffer policy of the
// serial layer (keldo/ext/bst/asio/serial_port.h) that frames the head's
// replies and raises each one, with its type, on reply.
#pragma once

#include "stabilizerpro_replies.h"

#include "keldo/catching_combiner.h"

#include <boost/signals2/signal.hpp>

#include <cstddef>

namespace keldo::cmp::plg::stabilizerpro
{

template <std::size_t Read_size, std::size_t Write_size> class Stabilizerpro_serial_buffer
{
  public:
    static_assert(Read_size > 0, "a read must ask for at least one byte");
    static constexpr std::size_t read_size = Read_size;

    using Reply_signal = boost::signals2::signal<void(const Reply&), keldo::detail::Catching_combiner<void>>;
    Reply_signal& reply() { return reply_; }

    // Runs on the port's one thread, one read at a time.
    void on_data(const char* data, std::size_t size)
    {
        for (const auto& reply : framer_.feed(data, size))
            reply_(reply);
    }

    std::size_t buffered() const { return framer_.buffered(); }

  private:
    Reply_signal reply_;
    Reply_framer framer_;
};

} // namespace keldo::cmp::plg::stabilizerpro
