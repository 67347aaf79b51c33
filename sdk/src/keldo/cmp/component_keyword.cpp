/*
 * Defines the accessors of the standard keywords through one macro. Each keyword is a
 * function-local static, built on the first call and the same object on later ones, so it can be
 * used during the static initialisation of other files.
 */
#include "keldo/cmp/component_keyword.h"

namespace keldo::cmp
{

// The first argument becomes the member function's name, so a new line below also needs a matching
// declaration in the class.
#define KELDO_STANDARD_KEYWORD(function, id, display_name)                                                   \
    const Component_keyword& Component_keyword::function()                                                   \
    {                                                                                                        \
        static const Component_keyword keyword(id, display_name);                                            \
        return keyword;                                                                                      \
    }

// In these lines the id repeats the function name, while the display name is written separately.
KELDO_STANDARD_KEYWORD(control, "control", "Control")
KELDO_STANDARD_KEYWORD(debug, "debug", "Debug")
KELDO_STANDARD_KEYWORD(file_system, "file_system", "File System")
KELDO_STANDARD_KEYWORD(fourcc, "fourcc", "FOURCC")
KELDO_STANDARD_KEYWORD(network, "network", "Network")
KELDO_STANDARD_KEYWORD(ptz, "ptz", "PTZ")
KELDO_STANDARD_KEYWORD(rpc, "rpc", "RPC")
KELDO_STANDARD_KEYWORD(sensor, "sensor", "Sensor")
KELDO_STANDARD_KEYWORD(shared_memory, "shared_memory", "Shared Memory")
KELDO_STANDARD_KEYWORD(video, "video", "Video")
KELDO_STANDARD_KEYWORD(discovery_only, "discovery_only", "Discovery Only")

#undef KELDO_STANDARD_KEYWORD

} // namespace keldo::cmp
