// Turns the PTZ commands of one input message into the gimbal and camera
// frames to send, and reports what it saw as game-controller events, from
// which the component starts the timers that later stop the movements.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/cmp/message.h"
#include "keldo/ptc/stabilizerpro/message_builder.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace keldo::cmp::plg::stabilizerpro
{

using Builder = ptc::stabilizerpro::Builder;
using Builders = std::vector<std::shared_ptr<Builder>>;

enum class Xbox_message : std::int32_t
{
    stop = 0,
    focus_far = 1,
    focus_near = 2,
    back = 3,
    start = 4,
    zoom_tele = 5,
    zoom_wide = 6,
    right_shoulder = 7,
    left_shoulder = 8,
    dpad_left = 9,
    dpad_right = 10,
    orientation = 11,
};

// The "gimbal orientation" values.
enum class Gimbal_orientation : std::int32_t
{
    Hanging = 0,
    Standing = 1,
};

// Used by one thread at a time (the component's message processing); events
// are delivered synchronously on it.
class Pb2stabilizerpro
{
  public:
    using Event_signal = boost::signals2::signal<void(Xbox_message), keldo::detail::Catching_combiner<void>>;

    // Full speed in degrees per second, the speed unit of the control frame
    // in degrees per second, and the roll speed of the D-pad in units.
    static constexpr double full_speed = 30.0;
    static constexpr double speed_unit = 0.122;
    static constexpr std::int16_t roll_speed = 60;

    // A message other than "base_type_safe" throws keldo::Bad_down_cast.
    // Frames that end a movement (the camera stops and the control frame of
    // a Stop) come marked.
    Builders convert(const std::shared_ptr<const Message>& message);
    // Hanging gives +1, Standing -1; another value changes nothing.
    void set_orientation(std::int32_t orientation);

    std::int16_t orientation_sign() const { return orientation_sign_; }
    Event_signal& events() { return events_; }

    // The axis speed of a movement of the quantity (1 is full speed) in the
    // direction of the sign, truncated toward zero; the low 16 bits.
    static std::int16_t speed(double quantity, std::int32_t sign);

  private:
    Event_signal events_;
    std::int16_t orientation_sign_ = 1;
};

} // namespace keldo::cmp::plg::stabilizerpro
