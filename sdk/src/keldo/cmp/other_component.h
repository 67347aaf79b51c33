// The common base of the components compiled into the service and into
// extensions.
#pragma once

#include "keldo/cmp/component.h"

namespace keldo::cmp
{

class Other_component : public Component
{
  public:
    using Component::Component;
};

} // namespace keldo::cmp
