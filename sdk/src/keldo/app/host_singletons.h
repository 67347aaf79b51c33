// The host singletons of the programs (service and GUI), in the order of
// their creation, as their entry points hand them to the singleton holder.
#pragma once

#include "keldo/util/app/singleton_holder.h"

#include <vector>

namespace keldo::app
{

// Registry, cleaner, logger, thread pool, credentials manager subject, CUDA
// context provider, recording manager, application info, extension manager
// and period timer, each with the name under which the holder reports it.
const std::vector<util::app::Host_singleton>& host_singletons();

} // namespace keldo::app
