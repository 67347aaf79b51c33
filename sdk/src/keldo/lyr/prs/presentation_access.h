// What the GUI's modules receive from the presentation layer: their access to
// it and its notifications. The presentation layer fills these in.
#pragma once

namespace keldo::lyr
{

// A module's access to the presentation layer, one per module name.
class Presentation_access
{
  public:
    virtual ~Presentation_access() = default;
};

namespace prs
{

// A notification of the presentation layer, numbered as the layer sends it:
// 0 before the layer tears its state down, 1 after it (modules take new
// presentation accesses), 2 the presentation settings changed, 3 a resource
// changed.
enum class Prs_layer_notifications : int
{
    before_rebuild = 0,
    rebuilt = 1,
    settings_changed = 2,
    resources_changed = 3
};

} // namespace prs
} // namespace keldo::lyr
