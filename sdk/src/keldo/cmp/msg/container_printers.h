// Text printers of container parts for consoles: coordinates (Time and
// Geographic) and PTZ commands, one labelled line per present field. Camera
// extensions and the console writer print with them as they are.
#pragma once

#include "keldo/pb/container/v1/commands/Command.pb.h"
#include "keldo/pb/container/v1/coordinates/Coordinate.pb.h"

#include <google/protobuf/repeated_field.h>

#include <ostream>

namespace keldo::cmp::msg
{

void print_coordinates(
    const google::protobuf::RepeatedPtrField<keldo::pb::container::v1::coordinates::Coordinate>& coordinates,
    std::ostream& out);

// The pan-tilt-zoom part of a PTZ command; other commands write nothing.
void print_ptz_command(const keldo::pb::container::v1::commands::Command& command, std::ostream& out);
inline void print_commands(const keldo::pb::container::v1::commands::Command& command, std::ostream& out)
{
    print_ptz_command(command, out);
}

} // namespace keldo::cmp::msg
