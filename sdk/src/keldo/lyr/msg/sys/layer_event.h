// The life-cycle events of a message layer (System V2, System V1 and the
// discovery layer), which its nodes and other observers react to.
#pragma once

#include <cstdint>

namespace keldo::lyr::msg::sys
{

enum class Layer_event : std::int32_t
{
    // Observers treat it as a reset to the disconnected state; a client layer
    // is about to serve another system.
    Reset = 0,
    Started = 1,
    Stopped = 2,
    // A client layer pauses while it is not needed, and goes on again.
    Suspend = 3,
    Resume = 4,
    // The node graph is assembled; the endpoints announce themselves.
    Nodes_created = 5,
    // A client layer's record of the system it serves was replaced.
    System_changed = 6
};

} // namespace keldo::lyr::msg::sys
