/*
 * Supplies the separator as one constant string shared by its callers.
 */
#include "keldo/gui/util/component_key.h"

namespace keldo::gui::util
{

const std::string& component_key_separator()
{
    static const std::string separator = "@";
    return separator;
}

} // namespace keldo::gui::util
