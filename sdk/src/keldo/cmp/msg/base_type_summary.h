// The console writer's multi-line summary of a container message: source,
// size, encryption, coordinates, sensors, system status, data and commands.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <ostream>

namespace keldo::cmp::msg
{

void print_base_type_summary(const keldo::pb::container::v1::BaseType& message, std::ostream& out);

} // namespace keldo::cmp::msg
