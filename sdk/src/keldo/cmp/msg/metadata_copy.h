// The metadata of a container without its payload: what a chain that
// decodes, encodes or filters the data may lose, kept aside to be written
// back into its result, or carried over into a derived message.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <memory>

namespace keldo::cmp::msg
{

// A new container with copies of the source's SourceId, Coordinates,
// Commands, SystemInfo, Events, Sensors and Encryptions; its Data and Gps
// are not copied. The source is only read.
std::shared_ptr<keldo::pb::container::v1::BaseType>
make_base_type_copy(const keldo::pb::container::v1::BaseType& source);
// The same behind a new reader/writer lock, as messages carry it.
std::shared_ptr<Base_type_safe> make_shared_base_type_copy(const keldo::pb::container::v1::BaseType& source);

// Copies the source item's DataId, Metadata (merged into the target's),
// Coordinates, Attributes and StreamIndices into the target item, whose
// Buffer stays as it is.
void copy_data_item_without_buffer(const keldo::pb::container::v1::data::Data& source,
                                   keldo::pb::container::v1::data::Data& target);

// The container as make_base_type_copy gives it, with one item per
// source item as copy_data_item_without_buffer gives it (not Gps, no Buffer).
std::shared_ptr<keldo::pb::container::v1::BaseType>
make_metadata_copy(const keldo::pb::container::v1::BaseType& source);

} // namespace keldo::cmp::msg
