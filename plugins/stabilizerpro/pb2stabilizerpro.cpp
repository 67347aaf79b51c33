/*
 * Walks the PTZ commands of one message and turns them into builders: camera commands go straight
 * into the result, while axis settings from all the commands gather in a single control frame
 * appended last. Events are raised during the walk, on the caller's thread, so their slots run
 * before the caller has the builders. The mounting sign kept by set_orientation() steers yaw and
 * pitch through speed(); the D-pad roll uses a fixed speed without it.
 */
#include "pb2stabilizerpro.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <cmath>
#include <limits>
#include <string>

namespace keldo::cmp::plg::stabilizerpro
{

namespace pbc = keldo::pb::container::v1;
using ptc::stabilizerpro::Long_command_builder;

using ptc::stabilizerpro::make_camera_builder;

// A quantity of 1 is 30 / 0.122 = 245.9 units and gives 245; 0.5 with sign -1 is -122.95 and gives
// -122.
std::int16_t Pb2stabilizerpro::speed(double quantity, std::int32_t sign)
{
    const double units = static_cast<double>(sign) * quantity * full_speed / speed_unit;
    // Truncated toward zero into 32 bits, of which the frame takes the low
    // 16; a value beyond 32 bits (or NaN) gives speed 0.
    if (!(units > static_cast<double>(std::numeric_limits<std::int32_t>::min()) - 1.0 &&
          units < static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0))
        return 0;
    // Converting a double that does not fit is undefined behaviour, so this has to stay behind the
    // range check.
    const auto whole = static_cast<std::int32_t>(units);
    // The masking is done unsigned so that a negative value keeps its two's complement bits: -122
    // becomes 65414 and reads back as -122.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu));
}

void Pb2stabilizerpro::set_orientation(std::int32_t orientation)
{
    // The sign flips yaw and pitch together: at quantity 1, RIGHT gives -245 when hanging and 245
    // when standing.
    if (orientation == static_cast<std::int32_t>(Gimbal_orientation::Hanging))
        orientation_sign_ = 1;
    else if (orientation == static_cast<std::int32_t>(Gimbal_orientation::Standing))
        orientation_sign_ = -1;
}

Builders Pb2stabilizerpro::convert(const std::shared_ptr<const Message>& message)
{
    const auto container = message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
    Builders builders;
    std::shared_ptr<Long_command_builder> control;
    // Creates the control frame on first need, so a message with camera commands alone yields
    // none, and several movements share one frame.
    const auto control_frame = [&control]() -> Long_command_builder&
    {
        if (!control)
            control = std::make_shared<Long_command_builder>();
        return *control;
    };
    const std::int32_t sign = orientation_sign_;

    for (const auto& command : container->commands())
    {
        if (!command.HasExtension(pbc::commands::PTZ::ptzCommand))
            continue;
        const auto& ptz = command.GetExtension(pbc::commands::PTZ::ptzCommand);

        // Only the presence of the stop field counts; its value is not read.
        if (ptz.has_stop())
        {
            events_(Xbox_message::stop);
            if (!control)
            {
                // Creating the frame here also makes control non-null for the mark that follows.
                auto& frame = control_frame();
                for (const auto axis :
                     {Long_command_builder::roll, Long_command_builder::pitch, Long_command_builder::yaw})
                    frame.set_mode(axis, Long_command_builder::speed_mode);
            }
            control->mark_ends_movement();
            // Commands 2 and 5 are the ones the timeout service queues to end zoom and focus.
            // Being marked, they outlast unmarked frames when the queue is trimmed.
            builders.push_back(make_camera_builder(2, true));
            builders.push_back(make_camera_builder(5, true));
        }

        for (const auto& button : ptz.buttonidpressed())
        {
            if (button == "A")
                builders.push_back(make_camera_builder(12));
            else if (button == "B")
                builders.push_back(make_camera_builder(13));
            else if (button == "Y")
                builders.push_back(make_camera_builder(14));
            else if (button == "DPAD_LEFT" || button == "DPAD_RIGHT")
            {
                auto& frame = control_frame();
                frame.set_mode(Long_command_builder::roll, Long_command_builder::speed_mode);
                const bool left = button == "DPAD_LEFT";
                // 60 units of 0.122 degrees per second are about 7.3 degrees per second. The event
                // below starts the roll timer, which ends the movement unless the button keeps
                // coming.
                frame.set_speed(Long_command_builder::roll, left ? -roll_speed : roll_speed);
                events_(left ? Xbox_message::dpad_left : Xbox_message::dpad_right);
            }
            else if (button == "RIGHT_SHOULDER")
            {
                builders.push_back(make_camera_builder(3));
                // The component starts a focus timer on the shoulder event; focus_near starts none
                // there.
                events_(Xbox_message::right_shoulder);
                events_(Xbox_message::focus_near);
            }
            else if (button == "LEFT_SHOULDER")
            {
                builders.push_back(make_camera_builder(4));
                events_(Xbox_message::left_shoulder);
                events_(Xbox_message::focus_far);
            }
            else if (button == "BACK")
            {
                builders.push_back(make_camera_builder(15));
                events_(Xbox_message::back);
            }
            else if (button == "START")
            {
                builders.push_back(make_camera_builder(16));
                events_(Xbox_message::start);
            }
        }

        for (const auto& orientation : ptz.orientation())
        {
            auto& frame = control_frame();
            // A missing quantity counts as 0, which still puts the axis in speed mode, at speed 0.
            const double quantity = orientation.has_quantity() ? orientation.quantity() : 0.0;
            const auto move = [&](Long_command_builder::Axis axis, std::int32_t direction)
            {
                frame.set_mode(axis, Long_command_builder::speed_mode);
                frame.set_speed(axis, speed(quantity, direction));
            };
            switch (orientation.myorientation())
            {
            case pbc::commands::Orientation::RIGHT:
                move(Long_command_builder::yaw, -sign);
                break;
            case pbc::commands::Orientation::LEFT:
                move(Long_command_builder::yaw, sign);
                break;
            case pbc::commands::Orientation::UP:
                move(Long_command_builder::pitch, -sign);
                break;
            case pbc::commands::Orientation::DOWN:
                move(Long_command_builder::pitch, sign);
                break;
            default:
                break;
            }
            events_(Xbox_message::orientation);
        }

        for (const auto& lens : ptz.lens())
        {
            // A lens without a quantity passes; one of 0, below 0 or NaN is skipped. The negated
            // comparison is what catches NaN.
            if (!lens.has_action() || (lens.has_quantity() && !(lens.quantity() > 0.0)))
                continue;
            if (lens.action() == pbc::commands::Lens::ZOOM_WIDE)
            {
                builders.push_back(make_camera_builder(0));
                events_(Xbox_message::zoom_wide);
            }
            else if (lens.action() == pbc::commands::Lens::ZOOM_TELE)
            {
                builders.push_back(make_camera_builder(1));
                events_(Xbox_message::zoom_tele);
            }
        }
    }
    // The camera frames are already in the result, so the control frame goes out after them,
    // whatever the order of the commands.
    if (control)
        builders.push_back(std::move(control));
    return builders;
}

} // namespace keldo::cmp::plg::stabilizerpro
