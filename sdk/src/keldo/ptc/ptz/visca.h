// The VISCA command writer: turns one PTZ command into the camera's pan-tilt
// drive, zoom and focus commands, and sends them on a worker thread of its
// own, one after the other, each followed by a wait of about a quarter of a
// second for the camera's completion (or error) reply. The replies are read
// from the serial port that the owner hands over.
#pragma once

#include "keldo/ext/bst/asio/serial_port.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <boost/signals2/connection.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace keldo::ptc::ptz
{

class VISCA
{
  public:
    using Port = ext::bst::asio::Async_serial_port;
    using Bytes = std::vector<std::uint8_t>;

    enum DRIVE : std::uint8_t
    {
        LEFT = 1,
        RIGHT = 2,
        UP = 1,
        DOWN = 2,
        STOP = 3,
    };
    enum class ZOOM : std::uint8_t
    {
        STOP = 0,
        TELE = 2,
        WIDE = 3,
    };
    enum class FOCUS : std::uint8_t
    {
        STOP = 0,
        FAR = 2,
        NEAR = 3,
    };
    // reply_state values.
    enum Reply_state : std::int32_t
    {
        waiting = 0,
        acknowledged = 1,
        completed = 2,
        error = 3,
    };

    // Lists queued at most; when full, the oldest list without a Stop goes.
    static constexpr std::size_t queue_limit = 32;
    // Waits for a reply at most this long after each command.
    static constexpr std::chrono::milliseconds reply_wait{252};
    // A reply buffer that grows past this without a terminator is dropped.
    static constexpr std::size_t reply_limit = 1024;

    VISCA();
    // Ends the worker: a list being sent is cut after its current command.
    ~VISCA();
    VISCA(const VISCA&) = delete;
    VISCA& operator=(const VISCA&) = delete;

    // Keeps the port and reads the camera's replies from it, replacing a
    // port handed over before.
    void set_serial_port(std::shared_ptr<Port> port);

    // Builds the commands (printing the drive, zoom and focus changes) and
    // queues them for the worker; returns at once. A speed is its Quantity ×
    // 20, rounded, within the protocol's range: pan 0x01 to 0x18, tilt 0x01
    // to 0x14 (NaN the lowest).
    void write_commands(const keldo::pb::container::v1::commands::PTZ& command);

    // The commands for one PTZ command, in sending order, without sending;
    // the drive, zoom and focus changes are written to notes, one a line.
    static std::vector<Bytes> build_commands(const keldo::pb::container::v1::commands::PTZ& command,
                                             std::ostream& notes);

    // Appends received bytes to the buffer and takes every reply ended by
    // 0xFF from it: acknowledgements, completions and errors change the
    // reply state, other replies are printed in hexadecimal. Calls
    // on_reply(reply) for each reply of at least two bytes.
    template <typename On_reply>
    void take_replies(std::string& buffer, const char* data, std::size_t size, On_reply&& on_reply);
    void handle_reply(const Bytes& reply);

    std::int32_t reply_state() const;
    // Lists dropped because the queue was full, since construction.
    std::uint64_t dropped_lists() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    boost::signals2::scoped_connection reader_;
};

// Cuts replies (runs ended by 0xFF) off the front of the buffer.
std::vector<VISCA::Bytes> cut_visca_replies(std::string& buffer, const char* data, std::size_t size);

template <typename On_reply>
void VISCA::take_replies(std::string& buffer, const char* data, std::size_t size, On_reply&& on_reply)
{
    for (const auto& reply : cut_visca_replies(buffer, data, size))
    {
        handle_reply(reply);
        if (reply.size() >= 2)
            on_reply(reply);
    }
}

} // namespace keldo::ptc::ptz
