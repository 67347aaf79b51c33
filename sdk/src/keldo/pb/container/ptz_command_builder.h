// Appends PTZ commands and their relative, normalized moves to a container.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

namespace keldo::pb::container
{

// A new Command of type PTZ with its PTZ extension, which is returned.
v1::commands::PTZ& add_ptz_command(v1::BaseType& container);

// An Orientation or a Lens action with the quantity, RELATIVE_OFFSET and the
// unit Normalized; the entry is returned.
v1::commands::Orientation& add_relative_orientation(v1::commands::PTZ& ptz,
                                                    v1::commands::Orientation::OrientationType type,
                                                    double quantity);
v1::commands::Lens& add_relative_lens(v1::commands::PTZ& ptz, v1::commands::Lens::ActionType action,
                                      double quantity);

} // namespace keldo::pb::container
