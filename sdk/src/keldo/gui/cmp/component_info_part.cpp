/*
 * Supplies the fixed texts of the component information parts and maps a part to its model column,
 * two independent lookups keyed by the same enum.
 */
#include "keldo/gui/cmp/component_info_part.h"

namespace keldo::gui::cmp
{

const Enum_info& component_info_part_table()
{
    static const Enum_info table = []
    {
        using P = Component_info_part;
        Enum_info t;
        t.add(P::Id, "Id", "ID", "");
        t.add(P::Input_message_type_set, "Input_message_type_set", "Input types",
              "List of all supported input types");
        t.add(P::Output_message_type_set, "Output_message_type_set", "Output types",
              "List of all supported output types");
        t.add(P::Input_pipes, "Input_pipes", "Input pipes", "");
        t.add(P::Output_pipes, "Output_pipes", "Output pipes", "");
        t.add(P::Name, "Name", "Name", "");
        t.add(P::Description, "Description", "Description", "");
        t.add(P::Svg_icon, "Svg_icon", "Svg icon", "");
        return t;
    }();
    return table;
}

// The columns do not follow the enum's numbers: Description is 6 there but column 1 here. Name, Id
// and Svg_icon all reach the default, so 0 means the display name's column as well as no column,
// and the result alone cannot tell them apart.
int component_info_part_column(Component_info_part part)
{
    switch (part)
    {
    case Component_info_part::Description:
        return 1;
    case Component_info_part::Input_message_type_set:
        return 2;
    case Component_info_part::Output_message_type_set:
        return 3;
    case Component_info_part::Input_pipes:
        return 4;
    case Component_info_part::Output_pipes:
        return 5;
    default:
        return 0;
    }
}

} // namespace keldo::gui::cmp
