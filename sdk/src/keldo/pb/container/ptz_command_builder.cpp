/*
 * Builds PTZ commands inside a container message. add_ptz_command comes first, and its result is
 * what the other two functions append moves to. The returned references point into the container's
 * message tree, which owns the entries.
 */
#include "keldo/pb/container/ptz_command_builder.h"

#include "keldo/pb/container/v1/commands/Command.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

namespace keldo::pb::container
{

v1::commands::PTZ& add_ptz_command(v1::BaseType& container)
{
    auto& command = *container.add_commands();
    command.set_mytype(v1::commands::Command::PTZ);
    // Creates the extension, so it counts as present even if no move is ever added.
    return *command.MutableExtension(v1::commands::PTZ::ptzCommand);
}

v1::commands::Orientation& add_relative_orientation(v1::commands::PTZ& ptz,
                                                    v1::commands::Orientation::OrientationType type,
                                                    double quantity)
{
    // Each call appends another entry; earlier moves stay. The quantity is stored without a range
    // check.
    auto& orientation = *ptz.add_orientation();
    orientation.set_myorientation(type);
    orientation.set_quantity(quantity);
    orientation.set_offset(v1::commands::Orientation::RELATIVE_OFFSET);
    orientation.mutable_units()->set_unitvalue(v1::units::Unit::Normalized);
    return orientation;
}

v1::commands::Lens& add_relative_lens(v1::commands::PTZ& ptz, v1::commands::Lens::ActionType action,
                                      double quantity)
{
    auto& lens = *ptz.add_lens();
    lens.set_action(action);
    lens.set_quantity(quantity);
    lens.set_offset(v1::commands::Lens::RELATIVE_OFFSET);
    lens.mutable_units()->set_unitvalue(v1::units::Unit::Normalized);
    return lens;
}

} // namespace keldo::pb::container
