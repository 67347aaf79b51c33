// The address of the device that a PTZ command is meant for, as every PTZ
// protocol writes it.
#pragma once

#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <cstdint>

namespace keldo::ptc::ptz
{

// The command's Id read as a whole decimal number v (boost::lexical_cast to
// double) with 0 <= v < 255, truncated toward zero; 0 without an Id and for
// every other text.
std::uint8_t device_address(const keldo::pb::container::v1::commands::PTZ& command);

} // namespace keldo::ptc::ptz
