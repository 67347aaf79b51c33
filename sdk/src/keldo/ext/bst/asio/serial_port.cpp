#include "keldo/ext/bst/asio/serial_port.h"

#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <boost/asio/post.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace keldo::ext::bst::asio::pimpl
{

namespace
{
// A write that makes no progress for this long fails, so that a device that
// takes nothing cannot hold its writer for ever.
constexpr int write_stall_limit_ms = 10000;
} // namespace

// Locks, from the outside in: io_mutex_ (the asio port's asynchronous state,
// the timer and the loop's flags), then handle_mutex_ (the device handle:
// exclusive to open or close it, shared to write to it). Writes take only
// write_mutex_ and a shared handle lock, so a write that waits for the
// device never holds up reads, stop or start. delivery_mutex_ is held while
// a read is handed to the sink; stop and close wait on it.
class Serial_line : public std::enable_shared_from_this<Serial_line>
{
  public:
    Serial_line(std::shared_ptr<Io_service_context> context, std::string device_name, unsigned baud_rate,
                std::size_t read_size, Serial_sink sink)
        : context_(std::move(context)), device_name_(std::move(device_name)), baud_rate_(baud_rate),
          port_(*context_->io_service()), reopen_timer_(*context_->io_service()), buffer_(read_size),
          sink_(sink)
    {
        std::lock_guard<std::shared_mutex> handle(handle_mutex_);
        open_device();
    }

    std::future<void> released() { return released_.promise.get_future(); }

    // A start runs on the context, later; a stop that comes meanwhile wins
    // over it, so that start followed by stop leaves the port stopped.
    void start()
    {
        const auto generation = ++generation_;
        boost::asio::post(*context_->io_service(),
                          [self = shared_from_this(), generation]
                          {
                              if (self->generation_ != generation)
                                  return;
                              self->stopped_ = false;
                              self->arm();
                          });
    }

    void stop()
    {
        ++generation_;
        stopped_ = true;
        std::lock_guard<std::mutex> io(io_mutex_);
        boost::system::error_code ignored;
        port_.cancel(ignored);
        reopen_timer_.cancel();
    }

    void wait_for_delivery() { lock_delivery(); }

    std::future<void> close()
    {
        ++generation_;
        stopped_ = true;
        {
            std::unique_lock<std::mutex> delivery = lock_delivery();
            sink_ = {};
        }
        std::lock_guard<std::mutex> io(io_mutex_);
        reopen_timer_.cancel();
        std::lock_guard<std::shared_mutex> handle(handle_mutex_);
        boost::system::error_code ignored;
        port_.close(ignored);
        return released();
    }

    void write(const char* data, std::size_t size)
    {
        std::lock_guard<std::mutex> serial(write_mutex_);
        std::shared_lock<std::shared_mutex> handle(handle_mutex_);
        const int fd = port_.native_handle();
        std::size_t written = 0;
        while (written < size)
        {
            const std::size_t piece = std::min(serial_write_piece, size - written);
            const ssize_t n = ::write(fd, data + written, piece);
            if (n > 0)
            {
                written += static_cast<std::size_t>(n);
                continue;
            }
            const int error = n < 0 ? errno : EIO;
            if (error == EINTR)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
            {
                pollfd p{fd, POLLOUT, 0};
                const int ready = ::poll(&p, 1, write_stall_limit_ms);
                if (ready > 0 || (ready < 0 && errno == EINTR))
                    continue;
                throw boost::system::system_error(boost::system::error_code(ready == 0 ? ETIMEDOUT : errno,
                                                                            boost::system::system_category()),
                                                  "write_some");
            }
            throw boost::system::system_error(
                boost::system::error_code(error, boost::system::system_category()), "write_some");
        }
    }

    bool is_open() const
    {
        std::shared_lock<std::shared_mutex> handle(handle_mutex_);
        return port_.is_open();
    }

    void set_reopen_pause(std::chrono::milliseconds pause) { reopen_pause_ms_ = pause.count(); }

    int pending_reads() const { return pending_reads_; }

  private:
    // Fulfils the promise of released() once every other member is gone.
    struct Release_notice
    {
        std::promise<void> promise;
        ~Release_notice() { promise.set_value(); }
    };

    // Under an exclusive handle lock.
    void open_device()
    {
        using boost::asio::serial_port_base;
        boost::system::error_code ec;
        port_.open(device_name_, ec);
        if (ec)
            throw boost::system::system_error(ec, "open");
        const auto set = [&](const auto& option)
        {
            port_.set_option(option, ec);
            if (ec)
            {
                boost::system::error_code ignored;
                port_.close(ignored);
                throw boost::system::system_error(ec, "set_option");
            }
        };
        set(serial_port_base::baud_rate(baud_rate_));
        set(serial_port_base::character_size(8));
        set(serial_port_base::flow_control(serial_port_base::flow_control::none));
        set(serial_port_base::parity(serial_port_base::parity::none));
        set(serial_port_base::stop_bits(serial_port_base::stop_bits::one));
    }

    // Starts the one outstanding read unless there is one, the port is
    // stopped, or the device waits to be opened again.
    void arm()
    {
        std::lock_guard<std::mutex> io(io_mutex_);
        if (stopped_ || reading_ || reopening_)
            return;
        bool open = false;
        {
            std::shared_lock<std::shared_mutex> handle(handle_mutex_);
            open = port_.is_open();
        }
        if (!open)
        {
            // Stopped while it waited to be reopened: try again at once.
            schedule_reopen(std::chrono::milliseconds(0));
            return;
        }
        try
        {
            port_.async_read_some(boost::asio::buffer(buffer_),
                                  [self = shared_from_this()](const boost::system::error_code& ec,
                                                              std::size_t n) { self->on_read(ec, n); });
            reading_ = true;
            ++pending_reads_;
        }
        catch (const std::exception& e)
        {
            KELDO_LOG_STREAM(Warning) << "Async_serial_buffer::do_read: " << e.what() << std::endl;
        }
    }

    void on_read(const boost::system::error_code& ec, std::size_t count)
    {
        {
            std::lock_guard<std::mutex> io(io_mutex_);
            reading_ = false;
            --pending_reads_;
        }
        if (stopped_)
            return; // the bytes of this read are dropped
        if (ec == boost::asio::error::operation_aborted)
        {
            // Cancelled by a stop that a start has followed already.
            arm();
            return;
        }
        if (ec)
        {
            on_read_error(ec);
            return;
        }
        if (count > 0)
            deliver(count);
        arm();
    }

    void deliver(std::size_t count)
    {
        std::lock_guard<std::mutex> delivery(delivery_mutex_);
        if (stopped_ || !sink_.deliver)
            return;
        delivering_thread_ = std::this_thread::get_id();
        try
        {
            sink_.deliver(sink_.owner, buffer_.data(), count);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Serial device '%s': a read could not be handled: %s", device_name_,
                                    std::string(e.what())));
        }
        delivering_thread_ = std::thread::id();
    }

    void on_read_error(const boost::system::error_code& ec)
    {
        KELDO_LOG_STREAM(Warning) << "keldo::ext::bst::asio::Async_serial_buffer::read: error with value \"" << ec.value()
                  << "\" and category \"" << ec.category().name() << "\"." << std::endl;
        KELDO_LOG(Error, format("Serial device '%s' failed while reading: %s. It is opened again in %s ms.",
                                device_name_, ec.message(), std::to_string(reopen_pause_ms_.load())));
        std::lock_guard<std::mutex> io(io_mutex_);
        {
            std::lock_guard<std::shared_mutex> handle(handle_mutex_);
            boost::system::error_code ignored;
            port_.close(ignored);
        }
        if (!stopped_)
            schedule_reopen(std::chrono::milliseconds(reopen_pause_ms_.load()));
    }

    // Under io_mutex_.
    void schedule_reopen(std::chrono::milliseconds pause)
    {
        reopening_ = true;
        reopen_timer_.expires_after(pause);
        reopen_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec)
                                 { self->on_reopen_time(ec); });
    }

    void on_reopen_time(const boost::system::error_code& ec)
    {
        std::unique_lock<std::mutex> io(io_mutex_);
        reopening_ = false;
        if (ec || stopped_)
            return;
        try
        {
            std::lock_guard<std::shared_mutex> handle(handle_mutex_);
            open_device();
        }
        catch (const std::exception& e)
        {
            if (!reopen_failure_logged_)
                KELDO_LOG(Warning,
                          format("Serial device '%s' cannot be opened again yet: %s. Trying every %s ms.",
                                 device_name_, std::string(e.what()),
                                 std::to_string(reopen_pause_ms_.load())));
            reopen_failure_logged_ = true;
            schedule_reopen(std::chrono::milliseconds(reopen_pause_ms_.load()));
            return;
        }
        KELDO_LOG(Info, format("Serial device '%s' is open again.", device_name_));
        reopen_failure_logged_ = false;
        io.unlock();
        {
            // Before the first read of the new device.
            std::lock_guard<std::mutex> delivery(delivery_mutex_);
            if (sink_.reopened)
                sink_.reopened(sink_.owner);
        }
        arm();
    }

    // A delivery already past its check still reaches the sink; once this
    // lock is held it has ended. From inside the sink the delivery is this
    // call's own caller, so waiting would never end.
    std::unique_lock<std::mutex> lock_delivery()
    {
        if (delivering_thread_.load() == std::this_thread::get_id())
            return {};
        return std::unique_lock<std::mutex>(delivery_mutex_);
    }

    Release_notice released_;
    std::shared_ptr<Io_service_context> context_;
    const std::string device_name_;
    const unsigned baud_rate_;
    std::mutex io_mutex_;
    mutable std::shared_mutex handle_mutex_;
    std::mutex write_mutex_;
    boost::asio::serial_port port_;
    boost::asio::steady_timer reopen_timer_;
    std::vector<char> buffer_;
    std::atomic<bool> stopped_{true};
    std::atomic<std::uint64_t> generation_{0};
    bool reading_ = false;
    std::atomic<int> pending_reads_{0};
    bool reopening_ = false;
    bool reopen_failure_logged_ = false;
    std::atomic<long long> reopen_pause_ms_{1000};
    std::mutex delivery_mutex_;
    std::atomic<std::thread::id> delivering_thread_{};
    Serial_sink sink_;
};

std::shared_ptr<Serial_line> open_serial_line(std::shared_ptr<Io_service_context> context,
                                              std::string device_name, unsigned baud_rate,
                                              std::size_t read_size, Serial_sink sink)
{
    return std::make_shared<Serial_line>(std::move(context), std::move(device_name), baud_rate, read_size,
                                         sink);
}

void start_serial_line(const std::shared_ptr<Serial_line>& line)
{
    line->start();
}

void stop_serial_line(Serial_line& line)
{
    line.stop();
}

void wait_for_serial_line_delivery(Serial_line& line)
{
    line.wait_for_delivery();
}

std::future<void> close_serial_line(Serial_line& line)
{
    return line.close();
}

void write_serial_line(Serial_line& line, const char* data, std::size_t size)
{
    line.write(data, size);
}

bool serial_line_is_open(const Serial_line& line)
{
    return line.is_open();
}

int serial_line_pending_reads(const Serial_line& line)
{
    return line.pending_reads();
}

void set_serial_line_reopen_pause(Serial_line& line, std::chrono::milliseconds pause)
{
    line.set_reopen_pause(pause);
}

bool runs_on(const Io_service_context& context)
{
    return context.io_service()->get_executor().running_in_this_thread();
}

} // namespace keldo::ext::bst::asio::pimpl
