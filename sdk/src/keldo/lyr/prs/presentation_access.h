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

// A notification of the presentation layer, numbered as the layer sends it.
enum class Prs_layer_notifications : int
{
};

} // namespace prs
} // namespace keldo::lyr
