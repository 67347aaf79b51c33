#include "protocol/pelcod/pelco_d.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace keldo::cmp::plg::ptz::handler::protocol::pelcod
{

namespace
{

// A speed byte: the value truncated toward zero, then clamped into 0..63, so
// that a Quantity outside 0..1 gives the nearest end instead of another byte.
std::uint8_t speed_byte(double value)
{
    if (std::isnan(value))
        return 0;
    const double truncated = std::trunc(value);
    return static_cast<std::uint8_t>(std::clamp(truncated, 0.0, 63.0));
}

void put_frame(std::vector<char>& out, std::uint8_t address, std::uint8_t command1, std::uint8_t command2,
               std::uint8_t data1, std::uint8_t data2)
{
    const std::uint8_t checksum = static_cast<std::uint8_t>(address + command1 + command2 + data1 + data2);
    for (const std::uint8_t b : {std::uint8_t{0xFF}, address, command1, command2, data1, data2, checksum})
        out.push_back(static_cast<char>(b));
}

double quantity_of(const Orientation& o)
{
    return o.has_quantity() ? o.quantity() : 0.0;
}

// One axis of the movement frame: its two plain kinds, the kind that carries
// a normalized direction, and the command 2 bits of its two directions.
struct Axis
{
    Orientation::OrientationType first;
    Orientation::OrientationType second;
    Orientation::OrientationType normalized;
    std::uint8_t low_side_bit;  // LEFT or UP: a normalized quantity below 0.5
    std::uint8_t high_side_bit; // RIGHT or DOWN
};
constexpr Axis pan_axis{Orientation::LEFT, Orientation::RIGHT, Orientation::YAW, 0x04, 0x02};
constexpr Axis tilt_axis{Orientation::UP, Orientation::DOWN, Orientation::PITCH, 0x08, 0x10};

// The speed that the orientation gives its axis, if any: a plain kind by its
// Quantity, the normalized kind by the direction that command 2 holds.
bool axis_speed(const Orientation& o, const Axis& axis, std::uint8_t command2, std::uint8_t& speed)
{
    const double q = quantity_of(o);
    const auto kind = o.myorientation();
    if (kind == axis.first || kind == axis.second)
    {
        speed = speed_byte(q * 63.0);
        return true;
    }
    if (kind != axis.normalized)
        return false;
    if (command2 & axis.low_side_bit)
        speed = speed_byte((q - 0.5) * -126.0);
    else if (command2 & axis.high_side_bit)
        speed = speed_byte((q - 0.5) * 126.0);
    else
        return false;
    return true;
}

void stamp(Orientation& o)
{
    o.set_offset(Orientation::RELATIVE_OFFSET);
    o.mutable_units()->set_unitvalue(Unit::Normalized);
}

void add_lens(Ptz_command& command, Lens::ActionType action)
{
    auto& lens = *command.add_lens();
    lens.set_action(action);
    lens.set_quantity(1.0);
    lens.set_offset(Lens::RELATIVE_OFFSET);
    lens.mutable_units()->set_unitvalue(Unit::Normalized);
}

void add_orientation(Ptz_command& command, Orientation::OrientationType kind, std::uint8_t speed)
{
    auto& o = *command.add_orientation();
    o.set_myorientation(kind);
    o.set_quantity(speed == 0xFF ? 1.0 : speed / 63.0);
    stamp(o);
}

} // namespace

std::vector<char> pelco_d_frames(const Ptz_command& command, bool extended)
{
    std::vector<char> out;
    const std::uint8_t address = device_address(command);
    if (extended)
        for (const auto& lens : command.lens())
        {
            if (!lens.has_action() || !lens.has_quantity())
                continue;
            const auto action = lens.action();
            if (action == Lens::FOCUS_FAR || action == Lens::FOCUS_NEAR)
                put_frame(out, address, 0x00, 0x27, 0, speed_byte(lens.quantity() * 3.0));
            else if (action == Lens::ZOOM_WIDE || action == Lens::ZOOM_TELE)
                put_frame(out, address, 0x00, 0x25, 0, speed_byte(lens.quantity() * 3.0));
        }
    if (command.has_stop() && command.stop())
        put_frame(out, address, 0, 0, 0, 0);

    std::uint8_t command1 = 0;
    std::uint8_t command2 = 0;
    for (const auto& lens : command.lens())
    {
        if (!lens.has_action())
            continue;
        switch (lens.action())
        {
        case Lens::FOCUS_NEAR:
            command1 |= 0x01;
            break;
        case Lens::IRIS_OPEN:
            command1 |= 0x02;
            break;
        case Lens::IRIS_CLOSE:
            command1 |= 0x04;
            break;
        case Lens::FOCUS_FAR:
            command2 |= 0x80;
            break;
        case Lens::ZOOM_WIDE:
            command2 |= 0x40;
            break;
        case Lens::ZOOM_TELE:
            command2 |= 0x20;
            break;
        default:
            break;
        }
    }
    for (const auto& o : command.orientation())
    {
        if (!o.has_myorientation())
            continue;
        switch (o.myorientation())
        {
        case Orientation::RIGHT:
            command2 |= 0x02;
            break;
        case Orientation::LEFT:
            command2 |= 0x04;
            break;
        case Orientation::UP:
            command2 |= 0x08;
            break;
        case Orientation::DOWN:
            command2 |= 0x10;
            break;
        case Orientation::PITCH:
            if (has_normalized_direction(o))
                command2 |= points_down_or_right(o) ? 0x10 : 0x08;
            break;
        case Orientation::YAW:
            if (has_normalized_direction(o))
                command2 |= points_down_or_right(o) ? 0x02 : 0x04;
            break;
        default:
            break;
        }
    }
    std::uint8_t data1 = 0;
    for (const auto& o : command.orientation())
        if (o.has_myorientation() && (!o.has_quantity() || o.quantity() != 0.0) &&
            axis_speed(o, pan_axis, command2, data1))
            break;
    std::uint8_t data2 = 0;
    for (const auto& o : command.orientation())
        if (o.has_myorientation() && axis_speed(o, tilt_axis, command2, data2))
            break;
    put_frame(out, address, command1, command2, data1, data2);
    return out;
}

Pelco_d::Pelco_d(Emit_callback emit_callback, bool extended)
    : Ptz_handler(std::move(emit_callback)), extended_(extended)
{
}

std::vector<char> Pelco_d::encode(const Ptz_command& command)
{
    return pelco_d_frames(command, extended_);
}

void Pelco_d::decode(const char* data, std::size_t size)
{
    frames_.feed(data, size,
                 [this](const Seven_byte_frames::Frame& f)
                 {
                     working_.Clear();
                     if (f[0] != 0xFF)
                         return;
                     if (static_cast<std::uint8_t>(f[1] + f[2] + f[3] + f[4] + f[5]) != f[6])
                         return;
                     const std::uint8_t command1 = f[2], command2 = f[3], data1 = f[4], data2 = f[5];
                     if (command1 & 0x04)
                         add_lens(working_, Lens::IRIS_CLOSE);
                     if (command1 & 0x02)
                         add_lens(working_, Lens::IRIS_OPEN);
                     if (command1 & 0x01)
                         add_lens(working_, Lens::FOCUS_NEAR);
                     if (command1 == 0 && (command2 & 0x01) && command2 >= 2 && command2 <= 82 && data1 == 0)
                     {
                         // Extended commands; of them only "go to preset" reads as a button.
                         if ((command2 & 0x07) == 0x07)
                             working_.add_buttonidpressed("Button_" + std::to_string(data2));
                     }
                     else
                     {
                         if (command2 & 0x80)
                             add_lens(working_, Lens::FOCUS_FAR);
                         if (command2 & 0x40)
                             add_lens(working_, Lens::ZOOM_WIDE);
                         if (command2 & 0x20)
                             add_lens(working_, Lens::ZOOM_TELE);
                         if (command2 & 0x04)
                             add_orientation(working_, Orientation::LEFT, data1);
                         if (command2 & 0x02)
                             add_orientation(working_, Orientation::RIGHT, data1);
                         if (command2 & 0x10)
                             add_orientation(working_, Orientation::DOWN, data2);
                         if (command2 & 0x08)
                             add_orientation(working_, Orientation::UP, data2);
                         if (command2 & 0x01)
                             return; // an extended command outside the accepted pattern
                     }
                     if (command1 == 0 && command2 == 0 && data1 == 0 && data2 == 0)
                         working_.set_stop(true);
                     emit(working_);
                 });
}

} // namespace keldo::cmp::plg::ptz::handler::protocol::pelcod
