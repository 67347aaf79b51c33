// The GUI's module identifiers: 0 component browser, 1 scene viewer, -1 graph builder.
#pragma once

#include <QMetaType>

namespace keldo::gui
{
using Module = int;

constexpr Module component_browser_module = 0;
constexpr Module scene_viewer_module = 1;
constexpr Module graph_builder_module = -1;
} // namespace keldo::gui
