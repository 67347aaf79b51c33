// A serial port on the shared thread pool: opened 8N1 without flow control,
// read asynchronously into a read signal, written synchronously.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/run/runnable_wrapper_with_type.h"

#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/signal.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace keldo::ext::bst::asio
{

class Serial_port : public std::enable_shared_from_this<Serial_port>
{
  public:
    using read_signal_type = boost::signals2::signal<void(const std::uint8_t*, std::size_t),
                                                     keldo::detail::Catching_combiner<void>>;

    static constexpr std::size_t read_capacity = 255;
    static constexpr std::size_t write_piece = 256;

    // Opens the port; throws boost::system::system_error naming the step
    // ("open" or "set_option").
    Serial_port(std::shared_ptr<Io_service_context> context, std::string port_name, unsigned baud_rate);
    ~Serial_port();

    Serial_port(const Serial_port&) = delete;
    Serial_port& operator=(const Serial_port&) = delete;

    // Writes all bytes in pieces of at most 256; throws
    // boost::system::system_error ("write_some").
    void write(const std::uint8_t* bytes, std::size_t count);

    // Starts reading on the pool. Stop ends reading; once it returns no read
    // signal is emitted any more, unless stop was called from a slot of it.
    void start();
    void stop();

    // After a read error the port is closed and opened again after this pause.
    void set_reopen_pause(std::chrono::milliseconds pause) { reopen_pause_ = pause; }

    read_signal_type& read_signal() { return read_signal_; }

  private:
    void open();
    void read_next();
    void on_read(const boost::system::error_code& ec, std::size_t count);
    void reopen_later();

    std::shared_ptr<Io_service_context> context_;
    std::string port_name_;
    unsigned baud_rate_;
    std::mutex port_mutex_;
    boost::asio::serial_port port_;
    boost::asio::steady_timer reopen_timer_;
    std::chrono::milliseconds reopen_pause_{1000};
    std::array<std::uint8_t, read_capacity> buffer_{};
    std::atomic<bool> stopped_{true};
    // Held while a read is delivered, so that stop can wait for its end.
    std::mutex delivery_mutex_;
    std::atomic<std::thread::id> delivering_thread_{};
    read_signal_type read_signal_;
};

// The port as a non-blocking runnable of the layer: start begins reading on
// the pool, stop ends it.
inline std::shared_ptr<keldo::run::Runnable> make_serial_port_runnable(std::shared_ptr<Serial_port> port)
{
    return std::make_shared<keldo::run::Runnable_wrapper_with_type<std::shared_ptr<Serial_port>,
                                                                   keldo::run::Runnable::non_blocking>>(
        std::move(port));
}

} // namespace keldo::ext::bst::asio
