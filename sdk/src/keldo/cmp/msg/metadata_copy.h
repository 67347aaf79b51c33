// The metadata of a container without its payload: what a chain that
// decodes, encodes or filters the data may lose, kept aside to be written
// back into its result.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <memory>

namespace keldo::cmp::msg
{

// A new container with copies of the source's SourceId, Coordinates,
// Commands, SystemInfo, Events, Sensors and Encryptions (not Gps), and for
// each Data block a block with copies of its DataId, Metadata, Coordinates,
// Attributes and StreamIndices (not its Buffer). The source is only read.
std::shared_ptr<keldo::pb::container::v1::BaseType>
make_metadata_copy(const keldo::pb::container::v1::BaseType& source);

} // namespace keldo::cmp::msg
