#include "keldo/ptc/ptz/device_address.h"

#include <boost/lexical_cast.hpp>

namespace keldo::ptc::ptz
{

std::uint8_t device_address(const keldo::pb::container::v1::commands::PTZ& command)
{
    if (!command.has_id())
        return 0;
    double value = 0;
    if (!boost::conversion::try_lexical_convert(command.id(), value))
        return 0;
    if (!(value >= 0.0 && value < 255.0))
        return 0;
    return static_cast<std::uint8_t>(value);
}

} // namespace keldo::ptc::ptz
