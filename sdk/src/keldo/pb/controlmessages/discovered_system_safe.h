// A discovered system's announcement shared between the GUI's parts behind
// a reader/writer lock.
#pragma once

#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/reader_writer_safe.h"

namespace keldo::msg::controlmessages::v1
{

using Discovered_system_safe =
    Reader_writer_safe<keldo::pb::controlmessages::v1::discovery::DiscoveredSystemMessage>;

} // namespace keldo::msg::controlmessages::v1
