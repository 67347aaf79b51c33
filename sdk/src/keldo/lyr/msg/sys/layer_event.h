// The life-cycle events of a System V2 layer, which its observers react to.
#pragma once

#include <cstdint>

namespace keldo::lyr::msg::sys
{

enum class Layer_event : std::int32_t
{
    // Observers treat it as a reset to the disconnected state.
    Reset = 0,
    Started = 1,
    Stopped = 2,
    // The node graph is assembled; the endpoints announce themselves.
    Nodes_created = 5
};

} // namespace keldo::lyr::msg::sys
