#include "ptz_handler.h"

namespace keldo::cmp::plg::ptz::handler
{

void Ptz_handler::emit(Ptz_command command)
{
    if (emit_callback_)
        emit_callback_(command);
}

bool has_normalized_direction(const Orientation& orientation)
{
    const auto kind = orientation.myorientation();
    return orientation.has_myorientation() && (kind == Orientation::PITCH || kind == Orientation::YAW) &&
           orientation.has_quantity() && orientation.has_units() && orientation.units().has_unitvalue() &&
           orientation.units().unitvalue() == Unit::Normalized;
}

double normalized_magnitude(double quantity)
{
    return quantity <= 0.5 ? 1.0 - 2.0 * quantity : 2.0 * (quantity - 0.5);
}

} // namespace keldo::cmp::plg::ptz::handler
