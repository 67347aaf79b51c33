// Out of line, so that the type information lives once, in the SDK.
#include "keldo/res/discoverer_factory.h"

namespace keldo::res
{

Discoverer_factory::~Discoverer_factory() = default;

} // namespace keldo::res
