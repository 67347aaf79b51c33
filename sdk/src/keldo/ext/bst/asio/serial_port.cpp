#include "keldo/ext/bst/asio/serial_port.h"

#include <boost/system/system_error.hpp>

#include <iostream>

namespace keldo::ext::bst::asio
{

Serial_port::Serial_port(std::shared_ptr<Io_service_context> context, std::string port_name,
                         unsigned baud_rate)
    : context_(std::move(context)), port_name_(std::move(port_name)), baud_rate_(baud_rate),
      port_(*context_->io_service()), reopen_timer_(*context_->io_service())
{
    open();
}

Serial_port::~Serial_port()
{
    stopped_ = true;
    boost::system::error_code ignored;
    reopen_timer_.cancel();
    port_.close(ignored);
}

void Serial_port::open()
{
    using boost::asio::serial_port_base;
    boost::system::error_code ec;
    port_.open(port_name_, ec);
    if (ec)
        throw boost::system::system_error(ec, "open");
    const auto set = [&](const auto& option)
    {
        port_.set_option(option, ec);
        if (ec)
            throw boost::system::system_error(ec, "set_option");
    };
    set(serial_port_base::baud_rate(baud_rate_));
    set(serial_port_base::character_size(8));
    set(serial_port_base::parity(serial_port_base::parity::none));
    set(serial_port_base::stop_bits(serial_port_base::stop_bits::one));
    set(serial_port_base::flow_control(serial_port_base::flow_control::none));
}

void Serial_port::write(const std::uint8_t* bytes, std::size_t count)
{
    std::lock_guard<std::mutex> lock(port_mutex_);
    std::size_t written = 0;
    while (written < count)
    {
        boost::system::error_code ec;
        const std::size_t n = port_.write_some(
            boost::asio::buffer(bytes + written, std::min(write_piece, count - written)), ec);
        if (ec)
            throw boost::system::system_error(ec, "write_some");
        written += n;
    }
}

void Serial_port::start()
{
    auto self = shared_from_this();
    context_->post(
        [self]
        {
            self->stopped_ = false;
            self->read_next();
        });
}

void Serial_port::stop()
{
    stopped_ = true;
    {
        // Ends a pending read now, so that its handler lets go of the port.
        std::lock_guard<std::mutex> lock(port_mutex_);
        boost::system::error_code ignored;
        port_.cancel(ignored);
        reopen_timer_.cancel();
    }
    // Not under the port's lock: the delivery may be writing its answer.
    // A delivery already past its check still reaches the slots; the caller
    // may free what they use once this returns. From inside a slot the
    // delivery is this very call's caller, so waiting would never end.
    if (delivering_thread_.load() != std::this_thread::get_id())
    {
        std::lock_guard<std::mutex> wait(delivery_mutex_);
    }
}

void Serial_port::read_next()
{
    std::lock_guard<std::mutex> lock(port_mutex_);
    // A delivery that a stop waited for comes back here after the stop; a
    // read started now would never be cancelled and would keep the port.
    if (stopped_)
        return;
    auto self = shared_from_this();
    port_.async_read_some(boost::asio::buffer(buffer_), [self](const boost::system::error_code& ec,
                                                               std::size_t n) { self->on_read(ec, n); });
}

void Serial_port::on_read(const boost::system::error_code& ec, std::size_t count)
{
    if (stopped_)
        return;
    if (ec)
    {
        std::cout << "keldo::ext::bst::asio::Async_serial_buffer::read: error with value \"" << ec.value()
                  << "\" and category \"" << ec.category().name() << "\"." << std::endl;
        reopen_later();
        return;
    }
    if (count > 0)
    {
        std::lock_guard<std::mutex> delivery(delivery_mutex_);
        if (stopped_)
            return;
        delivering_thread_ = std::this_thread::get_id();
        read_signal_(buffer_.data(), count);
        delivering_thread_ = std::thread::id();
    }
    read_next();
}

void Serial_port::reopen_later()
{
    {
        std::lock_guard<std::mutex> lock(port_mutex_);
        boost::system::error_code ignored;
        port_.close(ignored);
    }
    auto self = shared_from_this();
    reopen_timer_.expires_after(reopen_pause_);
    reopen_timer_.async_wait(
        [self](const boost::system::error_code& ec)
        {
            if (ec || self->stopped_)
                return;
            try
            {
                std::lock_guard<std::mutex> lock(self->port_mutex_);
                self->open();
            }
            catch (const std::exception& e)
            {
                std::cout << "keldo::ext::bst::asio::Serial_port: reopen failed: " << e.what() << std::endl;
                self->reopen_later();
                return;
            }
            self->read_next();
        });
}

} // namespace keldo::ext::bst::asio
