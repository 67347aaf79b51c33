// How the GUI's modules reach the presentation layer, and the notifications
// that the layer sends them.
#pragma once

#include <cstdint>

namespace keldo::lyr
{

// The interface through which a module reaches the presentation layer.
class Presentation_access
{
  public:
    virtual ~Presentation_access() = default;
};

namespace prs
{

// 0 before the layer tears its state down, 1 after it (modules take new
// presentation accesses), 2 the presentation settings changed, 3 a resource changed.
enum class Prs_layer_notifications : std::int32_t
{
    before_rebuild = 0,
    rebuilt = 1,
    settings_changed = 2,
    resources_changed = 3
};

} // namespace prs
} // namespace keldo::lyr
