// The parts of a component description that the component list searches and
// the description cards label.
#pragma once

#include "keldo/enum_info.h"

namespace keldo::gui::cmp
{

enum class Component_info_part : int
{
    Id = 0,
    Input_message_type_set = 1,
    Output_message_type_set = 2,
    Input_pipes = 3,
    Output_pipes = 4,
    Name = 5,
    Description = 6,
    Svg_icon = 7,
};

// Storage texts ("Id", "Name", ...), display texts ("ID", "Input types",
// ...) and descriptions; built once.
const Enum_info& component_info_part_table();

// The component description model's column that holds the part's text
// (display name, description, message types, pipe identifiers); 0 for a
// part without a column.
int component_info_part_column(Component_info_part part);

} // namespace keldo::gui::cmp
