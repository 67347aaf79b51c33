/*
 * Keeps distinct values of a single variant alternative, checked at each add.
 */
#include "keldo/cmp/property_value_list.h"

#include "keldo/exception.h"

#include <algorithm>

namespace keldo::cmp
{

void Property_value_list::add(Property_value value, Message_text name, Message_text description)
{
    // The first entry fixes the alternative: after the integer 1, another 1 or the double 2.0 is
    // refused and the list stays as it was.
    if (!entries_.empty() && (value.index() != entries_.front().value.index() || contains(value)))
        throw Bad_property_value_list();
    entries_.push_back(Entry{std::move(value), std::move(name), std::move(description)});
}

bool Property_value_list::contains(const Property_value& value) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.value == value; });
}

} // namespace keldo::cmp
