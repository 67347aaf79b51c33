// Makers of the single-valued properties that components declare in their
// constructors, and readers of a property's current value by its type.
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_container.h"
#include "keldo/enum_info.h"
#include "keldo/message_text.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::prop
{

// Each holds the default alone and carries the default attributes; no range
// and no valid values unless a maker takes them.
std::unique_ptr<Property> make_bool_property(Message_text display_name, Message_text description, bool value);
std::unique_ptr<Property> make_int_property(Message_text display_name, Message_text description,
                                            std::int32_t value);
std::unique_ptr<Property> make_unsigned_property(Message_text display_name, Message_text description,
                                                 std::uint32_t value, Property_value_range range = {});
std::unique_ptr<Property> make_double_property(Message_text display_name, Message_text description,
                                               double value, Property_value_range range = {});
std::unique_ptr<Property> make_text_property(Message_text display_name, Message_text description,
                                             std::string value);
std::unique_ptr<Property> make_file_size_property(Message_text display_name, Message_text description,
                                                  std::uint64_t bytes);
// A text whose value is a secret (the "secret" attribute): clients and log
// lines see the mask in its place.
std::unique_ptr<Property> make_secret_text_property(Message_text display_name, Message_text description,
                                                    std::string value);
// The owning raw pointer form, for callers that hand it on themselves.
Property* make_text_property_pointer(Message_text display_name, Message_text description, std::string value);

// A text restricted to the choices, each its own display text and
// description. An empty list throws Bad_property_value_list, a default that
// is no choice Bad_property_value.
std::unique_ptr<Property> make_choice_property(Message_text display_name, Message_text description,
                                               std::string value, const std::vector<std::string>& choices);

// A text restricted to the table's storage texts in ascending value order,
// each with the table's display text and description; the default is the
// storage text of the value. An empty table throws Bad_property_value_list, a
// value without entry std::out_of_range.
std::unique_ptr<Property> make_enum_choice_property(Message_text display_name, Message_text description,
                                                    const Enum_info& table, Enum_info::value_type value);

// The enumeration choice over Unit.UnitType.
std::unique_ptr<Property> make_unit_choice_property(Message_text display_name, Message_text description,
                                                    Enum_info::value_type unit);

// The first value of the property as the type; no value throws
// std::out_of_range, another type std::bad_variant_access.
bool value_as_bool(const Property& property);
std::int32_t value_as_int(const Property& property);
std::uint32_t value_as_unsigned(const Property& property);
double value_as_double(const Property& property);
std::string value_as_string(const Property& property);

// The same for a component's property by id; an unknown id throws std::out_of_range.
bool read_bool(const Property_access& properties, const std::string& id);
std::int32_t read_int(const Property_access& properties, const std::string& id);
std::uint32_t read_unsigned(const Property_access& properties, const std::string& id);
double read_double(const Property_access& properties, const std::string& id);
std::string read_string(const Property_access& properties, const std::string& id);

} // namespace keldo::cmp::prop
