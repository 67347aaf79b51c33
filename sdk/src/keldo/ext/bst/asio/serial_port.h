// Serial device connections: a serial port opened by name at a baud rate,
// 8 data bits, no parity, one stop bit and no flow control, that reads in a
// loop on an I/O context and hands every read to its buffer policy, and that
// writes synchronously on the caller's thread.
//
// A buffer policy is a default-constructible class with
//     static constexpr std::size_t read_size;   // bytes asked for per read
//     void on_data(const char* data, std::size_t size);
// (on_data may be protected), and may have a public
//     void on_reopen();
// which the port calls (on its context, between deliveries) when it has
// opened the device again after a read error: what the policy kept of the
// device that went (a partial line) is no start of what the new one sends.
// on_data runs on a thread of the port's context
// for every read that brought bytes; with a context of one thread (what a
// component gives its port, see Io_service_context::make_fixed) reads and
// their slots run one after the other. Two policies come with the port:
// Async_serial_buffer raises each read as it came (data_received), and
// Newline_serial_buffer raises one text line per line feed (line_signal).
//
// Life cycle: the constructor opens the device (or throws); start() begins
// reading, stop() ends it, and start() may follow again. At most one read is
// outstanding, whatever the order of start and stop. stop() returns at once
// (it may be called under any lock): no new read is delivered after it, but
// a delivery already under way may still be running its slots;
// stop_and_wait() waits for that delivery as well. The
// destructor closes the device and waits until such a delivery has ended, so
// that the slots' owners may go once the port is gone; an owner whose slots
// take a lock must therefore not destroy the port while it holds that lock
// (a component's processing lock, for example). The pending read holds the
// open device itself, never the port. A read error is printed on standard
// output, logged once at Error, and the device is opened again after a pause
// (1 s) until it answers, for as long as the port is not stopped.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/run/runnable_wrapper_with_type.h"
#include "keldo/util/text/line_assembler.h"

#include <boost/signals2/signal.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace keldo::ext::bst::asio
{

// Raises every read on data_received, unchanged. Read_size is the most one
// read asks for; Write_size and the flag change nothing.
template <std::size_t Read_size = 255, std::size_t Write_size = 255, typename Flag = std::true_type>
class Async_serial_buffer
{
  public:
    static_assert(Read_size > 0, "a read must ask for at least one byte");
    static constexpr std::size_t read_size = Read_size;

    using data_signal = boost::signals2::signal<void(const char* data, std::uint64_t size),
                                                keldo::detail::Catching_combiner<void>>;
    data_signal& data_received() { return data_received_; }

  protected:
    void on_data(const char* data, std::size_t size) { data_received_(data, size); }

  private:
    data_signal data_received_;
};

// Raises line_signal once per line feed with the text since the last one:
// bytes 0x20 to 0x7E as they are, every other byte as a blank (so "X\r\n"
// gives "X "). A line that reaches 64 KiB is raised as it stands and a new
// line begins. Owners connect one slot and disconnect it before they drop
// the port.
template <std::size_t Read_size, std::size_t Write_size = 255> class Newline_serial_buffer
{
  public:
    static_assert(Read_size > 0, "a read must ask for at least one byte");
    static constexpr std::size_t read_size = Read_size;

    using line_signal_type =
        boost::signals2::signal<void(const std::string& line), keldo::detail::Catching_combiner<void>>;
    line_signal_type& line_signal() { return line_signal_; }

    // The partial line of a device that went is dropped.
    void on_reopen() { lines_.clear(); }

  protected:
    void on_data(const char* data, std::size_t size)
    {
        lines_.feed(data, size, [this](const std::string& line) { line_signal_(line); });
    }

  private:
    line_signal_type line_signal_;
    util::Line_assembler lines_{false};
};

namespace pimpl
{

// The most bytes that one write hands to the device.
constexpr std::size_t serial_write_piece = 256;

// The open device with its read loop, shared by the port and the read that
// is outstanding. Reads reach the port's policy only through the sink, which
// the port detaches before it goes.
class Serial_line;

struct Serial_sink
{
    void (*deliver)(void* owner, const char* data, std::size_t size) = nullptr;
    void* owner = nullptr;
    // After the device was opened again; may be null.
    void (*reopened)(void* owner) = nullptr;
};

template <typename Buffer, typename = void> struct Has_on_reopen : std::false_type
{
};
template <typename Buffer>
struct Has_on_reopen<Buffer, std::void_t<decltype(std::declval<Buffer&>().on_reopen())>> : std::true_type
{
};

std::shared_ptr<Serial_line> open_serial_line(std::shared_ptr<Io_service_context> context,
                                              std::string device_name, unsigned baud_rate,
                                              std::size_t read_size, Serial_sink sink);
void start_serial_line(const std::shared_ptr<Serial_line>& line);
void stop_serial_line(Serial_line& line);
void wait_for_serial_line_delivery(Serial_line& line);
// Detaches the sink and closes the device; the future is ready once the
// outstanding read has let go of the line.
std::future<void> close_serial_line(Serial_line& line);
void write_serial_line(Serial_line& line, const char* data, std::size_t size);
bool serial_line_is_open(const Serial_line& line);
int serial_line_pending_reads(const Serial_line& line);
void set_serial_line_reopen_pause(Serial_line& line, std::chrono::milliseconds pause);
// Whether the calling thread serves the context.
bool runs_on(const Io_service_context& context);

} // namespace pimpl

template <typename Buffer> class Serial_port : public Buffer
{
  public:
    // The most bytes one write_some hands to the device.
    static constexpr std::size_t write_piece = pimpl::serial_write_piece;

    // Opens and configures the device, whose name is handed to the platform
    // as it stands. Throws boost::system::system_error whose text begins
    // with "open" or "set_option".
    Serial_port(std::shared_ptr<Io_service_context> context, std::string device_name, unsigned baud_rate)
        : context_(std::move(context)), device_name_(device_name),
          line_(pimpl::open_serial_line(
              context_, std::move(device_name), baud_rate, Buffer::read_size,
              {&Serial_port::deliver, this,
               pimpl::Has_on_reopen<Buffer>::value ? &Serial_port::reopened : nullptr}))
    {
    }

    // Closes the device after a delivery under way has ended (unless called
    // from one of its slots). Unless called on a thread of the port's own
    // context, also waits (at most 2 s) until the outstanding read has let go
    // of the device, so that the context is never released by its own thread.
    ~Serial_port()
    {
        auto released = pimpl::close_serial_line(*line_);
        line_.reset();
        if (!pimpl::runs_on(*context_))
            released.wait_for(std::chrono::seconds(2));
    }

    Serial_port(const Serial_port&) = delete;
    Serial_port& operator=(const Serial_port&) = delete;

    // Posts the start of the read loop to the context and returns.
    void start() { pimpl::start_serial_line(line_); }
    // Ends reading and returns at once; see the life cycle above.
    void stop() { pimpl::stop_serial_line(*line_); }
    // Ends reading, then waits until a delivery under way has ended (unless
    // called from one of its slots), so that what the slots use may go. For
    // owners that hold no lock their slots take.
    void stop_and_wait()
    {
        stop();
        pimpl::wait_for_serial_line_delivery(*line_);
    }

    // Puts every byte on the line, in pieces of at most write_piece bytes, on
    // the calling thread; concurrent writes are serialised. Throws
    // boost::system::system_error whose text begins with "write_some".
    void write(const char* data, std::size_t size) { pimpl::write_serial_line(*line_, data, size); }
    void write(std::vector<char> bytes) { write(bytes.data(), bytes.size()); }

    // False while the device is being opened again after a read error.
    bool is_open() const { return pimpl::serial_line_is_open(*line_); }
    // Reads started and not yet completed: 0 or 1.
    int pending_reads() const { return pimpl::serial_line_pending_reads(*line_); }
    const std::string& device_name() const { return device_name_; }
    const std::shared_ptr<Io_service_context>& context() const { return context_; }

    // The pause before the device is opened again after a read error (1 s).
    void set_reopen_pause(std::chrono::milliseconds pause)
    {
        pimpl::set_serial_line_reopen_pause(*line_, pause);
    }

  private:
    static void deliver(void* owner, const char* data, std::size_t size)
    {
        static_cast<Serial_port*>(owner)->on_data(data, size);
    }
    static void reopened(void* owner)
    {
        if constexpr (pimpl::Has_on_reopen<Buffer>::value)
            static_cast<Serial_port*>(owner)->on_reopen();
    }

    std::shared_ptr<Io_service_context> context_;
    std::string device_name_;
    std::shared_ptr<pimpl::Serial_line> line_;
};

// The port of the serial message link, the serial link component and the
// PTZ controller: raw reads of up to 255 bytes on data_received.
using Async_serial_port = Serial_port<Async_serial_buffer<255, 255, std::true_type>>;

// A port as a non-blocking runnable: start begins reading, stop ends it.
template <typename Buffer>
std::shared_ptr<keldo::run::Runnable> make_serial_port_runnable(std::shared_ptr<Serial_port<Buffer>> port)
{
    return std::make_shared<keldo::run::Runnable_wrapper_with_type<std::shared_ptr<Serial_port<Buffer>>,
                                                                   keldo::run::Runnable::non_blocking>>(
        std::move(port));
}

} // namespace keldo::ext::bst::asio
