// The PTZ protocol handlers: each translates between PTZ commands and the
// byte stream of one kind of PTZ hardware. An incoming handler is fed the
// bytes that come from the hardware (decode) and reports every command it
// recognises through its emit callback; an outgoing one turns each command
// that goes to the hardware into bytes (encode). The PTZ controller and the
// PTZ parser both compile this code in.
#pragma once

#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/ptc/ptz/device_address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace keldo::cmp::plg::ptz::handler
{

namespace pbc = keldo::pb::container::v1;
using Ptz_command = pbc::commands::PTZ;
using Orientation = pbc::commands::Orientation;
using Lens = pbc::commands::Lens;
using Unit = pbc::units::Unit;

// A handler object is used by one thread at a time; the owners make separate
// objects for the incoming and the outgoing side.
class Ptz_handler
{
  public:
    using Emit_callback = std::function<void(Ptz_command&)>;

    explicit Ptz_handler(Emit_callback emit_callback) : emit_callback_(std::move(emit_callback)) {}
    virtual ~Ptz_handler() = default;

    Ptz_handler(const Ptz_handler&) = delete;
    Ptz_handler& operator=(const Ptz_handler&) = delete;

    // The bytes to send for the command; empty when there is nothing to
    // write (the VISCA handler writes by itself and always returns empty).
    virtual std::vector<char> encode(const Ptz_command& command) = 0;
    // Consumes one chunk of received bytes; what a chunk leaves unfinished
    // waits in the handler for the next one. Bad bytes are dropped silently.
    virtual void decode(const char* data, std::size_t size) = 0;
    // Received bytes kept for the next chunk.
    virtual std::size_t buffered() const { return 0; }

    void emit(Ptz_command command);

  private:
    Emit_callback emit_callback_;
};

// The address of the device a command is meant for: its Id read as a
// decimal number v with 0 <= v < 255, truncated; 0 in every other case.
using keldo::ptc::ptz::device_address;

// A PITCH or YAW with a Quantity in Normalized units carries a direction:
// below 0.5 it points UP (PITCH) or LEFT (YAW), from 0.5 on DOWN or RIGHT.
bool has_normalized_direction(const Orientation& orientation);
// For such an orientation: true for DOWN or RIGHT.
inline bool points_down_or_right(const Orientation& orientation)
{
    return orientation.quantity() >= 0.5;
}
// 1 at both ends, 0 at the rest position 0.5.
double normalized_magnitude(double quantity);

// The seven-byte frames of the Pelco-D and HP ETVC readers: every chunk is
// queued; once per chunk the bytes before the first 0xFF are dropped, then
// every run of seven bytes is taken as a frame, whatever it holds.
class Seven_byte_frames
{
  public:
    using Frame = std::array<std::uint8_t, 7>;

    template <typename Handle> void feed(const char* data, std::size_t size, Handle&& handle)
    {
        queue_.insert(queue_.end(), data, data + size);
        while (!queue_.empty() && static_cast<std::uint8_t>(queue_.front()) != 0xFF)
            queue_.pop_front();
        while (queue_.size() >= 7)
        {
            Frame frame;
            for (auto& b : frame)
            {
                b = static_cast<std::uint8_t>(queue_.front());
                queue_.pop_front();
            }
            handle(static_cast<const Frame&>(frame));
        }
    }

    std::size_t queued() const { return queue_.size(); }

  private:
    std::deque<char> queue_;
};

} // namespace keldo::cmp::plg::ptz::handler
