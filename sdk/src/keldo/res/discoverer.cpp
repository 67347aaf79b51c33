// Out of line, so that the type information lives once, in the SDK.
#include "keldo/res/discoverer.h"

namespace keldo::res
{

Discoverer::~Discoverer() = default;

} // namespace keldo::res
