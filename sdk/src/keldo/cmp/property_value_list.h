// The list of values that a property may take, each with a name and a
// description for clients, in insertion order.
#pragma once

#include "keldo/cmp/property_value.h"
#include "keldo/message_text.h"

#include <vector>

namespace keldo::cmp
{

class Property_value_list
{
  public:
    struct Entry
    {
        Property_value value;
        Message_text name;
        Message_text description;
    };

    // Appends an entry. A value of another alternative than the first entry's,
    // or a value the list already holds, throws Bad_property_value_list.
    void add(Property_value value, Message_text name, Message_text description);

    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    bool contains(const Property_value& value) const;

  private:
    std::vector<Entry> entries_;
};

} // namespace keldo::cmp
