// One typed, validated component property: its texts, value type, optional
// valid values and range, dependencies, attributes and current values. Its
// observers learn of every change of the values or the value attributes.
#pragma once

#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value.h"
#include "keldo/cmp/property_value_list.h"
#include "keldo/cmp/property_value_range.h"
#include "keldo/message_text.h"
#include "keldo/subject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace keldo::cmp
{

using Property_validator = std::function<bool(const Property_value&)>;
using Property_dependencies = std::unordered_set<std::string>;
using Property_subject = keldo::Subject<keldo::Subject_signal<keldo::Simple_subject_change_event>>;

class Property : public Property_subject
{
  public:
    // 1 in the collection flag: several values, addressed by index.
    static constexpr std::int32_t collection = 1;
    static constexpr std::int32_t single = 0;

    // A property restricted to a list of valid values; its type is that of the
    // first entry (an empty list throws Bad_property_value_list). Every initial
    // value must be in the list, else Bad_property_value.
    Property(Message_text display_name, Message_text description, std::int32_t collection_flag,
             Property_value_list valid_values, Property_dependencies dependencies,
             Property_attributes attributes, std::vector<Property_value> values,
             Property_attributes value_attributes);

    // A property of a value type with a range (possibly empty). A range of
    // another type throws Bad_property_value_type; the range is applied to the
    // initial values.
    Property(Message_text display_name, Message_text description, std::int32_t collection_flag,
             std::int32_t value_type, Property_value_range range, Property_dependencies dependencies,
             Property_attributes attributes, std::vector<Property_value> values,
             Property_attributes value_attributes);

    // The two forms above with a single initial value.
    Property(Message_text display_name, Message_text description, Property_value value,
             Property_value_list valid_values, Property_dependencies dependencies,
             Property_attributes attributes, Property_attributes value_attributes,
             std::int32_t collection_flag);
    Property(Message_text display_name, Message_text description, Property_value value,
             Property_value_range range, Property_dependencies dependencies, Property_attributes attributes,
             Property_attributes value_attributes, std::int32_t collection_flag);

    // The two forms above with a whole list of initial values; the
    // collection flag is Property::collection. The range form stores a text
    // property (a range of another type throws Bad_property_value_type).
    Property(Message_text display_name, Message_text description, const std::vector<Property_value>& values,
             Property_value_list valid_values, Property_attributes attributes, Property_dependencies dependencies,
             Property_attributes value_attributes);
    Property(Message_text display_name, Message_text description, const std::vector<Property_value>& values,
             Property_value_range range, Property_attributes attributes, Property_dependencies dependencies,
             Property_attributes value_attributes);

    ~Property() override;

    const Message_text& display_name() const { return display_name_; }
    const Message_text& description() const { return description_; }
    std::int32_t collection_flag() const { return collection_flag_; }
    bool is_collection() const { return collection_flag_ == collection; }
    std::int32_t value_type() const { return value_type_; }
    const Property_value_range& range() const { return range_; }
    // Null when the property takes any value of its type.
    const Property_value_list* valid_values() const { return valid_values_.get(); }
    const std::vector<Property_validator>& validators() const { return validators_; }
    const Property_dependencies& dependencies() const { return dependencies_; }
    const Property_attributes& attributes() const { return attributes_; }
    bool is_secret() const { return has_secret_attribute(attributes_); }

    // Copies of the current values, taken under the shared lock.
    std::vector<Property_value> get_values() const;
    // The first value; a property without values throws std::out_of_range.
    Property_value get_value() const;
    std::size_t value_count() const;

    // Stores a value at an index (the values grow with bool false entries to
    // reach it). An index above 0 of a single-valued property throws
    // Bad_property_type; a value that fails a validator or that the range
    // refuses (NaN in a double range) throws Bad_property_value. The range is
    // applied before the value is stored.
    void set_value(Property_value value, std::size_t index = 0);

    // Replaces all values; more or fewer than one value on a single-valued
    // property throws Bad_property_type.
    void set_values(std::vector<Property_value> values);

    Property_attributes get_value_attributes() const;
    void set_value_attributes(Property_attributes value_attributes);
    // Changes the value attributes in place under the exclusive lock; the
    // observers learn of it once the lock is released.
    void update_value_attributes(const std::function<void(Property_attributes&)>& change);

  private:
    void check(const Property_value& value) const;
    // The range applied; a value it refuses throws Bad_property_value naming
    // this property.
    void apply_range(Property_value& value) const;

    Message_text display_name_;
    Message_text description_;
    std::int32_t collection_flag_;
    std::int32_t value_type_;
    Property_value_range range_;
    std::unique_ptr<Property_value_list> valid_values_;
    std::vector<Property_validator> validators_;
    Property_dependencies dependencies_;
    Property_attributes attributes_;
    std::vector<Property_value> values_;
    Property_attributes value_attributes_;
};

} // namespace keldo::cmp
