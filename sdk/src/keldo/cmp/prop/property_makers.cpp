/*
 * Builds Property objects that hold one default value, and reads that value back as a C++ type.
 * The makers wrap the default in a Property_value and go through one of two private helpers, one
 * for ranges and one for lists of valid values; the secret text is built directly because it needs
 * its own attributes. The readers by id look the property up and pass it to the matching reader by
 * type, which ends in first_value. The type a maker stores therefore decides which reader works on
 * the property later.
 */
#include "keldo/cmp/prop/property_makers.h"

#include "keldo/cmp/network_behaviors.h"
#include "keldo/exception.h"

#include <variant>

namespace keldo::cmp::prop
{

namespace
{

// The default range stands for no range, so makers without limits leave the argument out. The
// attributes are fixed here; a maker that needs others has to construct the Property itself.
std::unique_ptr<Property> make_ranged(Message_text display_name, Message_text description,
                                      Property_value value, Property_value_range range = {})
{
    return std::make_unique<Property>(std::move(display_name), std::move(description), std::move(value),
                                      std::move(range), Property_dependencies(),
                                      default_property_attributes(), Property_attributes(), Property::single);
}

std::unique_ptr<Property> make_listed(Message_text display_name, Message_text description,
                                      Property_value value, Property_value_list valid_values)
{
    // Checked before construction, so make_choice_property can pass on whatever list it has built,
    // even an empty one.
    if (valid_values.empty())
        throw Bad_property_value_list();
    return std::make_unique<Property>(std::move(display_name), std::move(description), std::move(value),
                                      std::move(valid_values), Property_dependencies(),
                                      default_property_attributes(), Property_attributes(), Property::single);
}

// std::get converts nothing: T must be exactly the type stored. A property from make_int_property
// read as std::uint32_t throws std::bad_variant_access, even when its value is 5.
template <typename T> T first_value(const Property& property)
{
    return std::get<T>(property.get_value());
}

} // namespace

std::unique_ptr<Property> make_bool_property(Message_text display_name, Message_text description, bool value)
{
    return make_ranged(std::move(display_name), std::move(description), Property_value(value));
}

std::unique_ptr<Property> make_int_property(Message_text display_name, Message_text description,
                                            std::int32_t value)
{
    return make_ranged(std::move(display_name), std::move(description), Property_value(value));
}

std::unique_ptr<Property> make_unsigned_property(Message_text display_name, Message_text description,
                                                 std::uint32_t value, Property_value_range range)
{
    return make_ranged(std::move(display_name), std::move(description), Property_value(value),
                       std::move(range));
}

std::unique_ptr<Property> make_double_property(Message_text display_name, Message_text description,
                                               double value, Property_value_range range)
{
    return make_ranged(std::move(display_name), std::move(description), Property_value(value),
                       std::move(range));
}

std::unique_ptr<Property> make_text_property(Message_text display_name, Message_text description,
                                             std::string value)
{
    return make_ranged(std::move(display_name), std::move(description), Property_value(std::move(value)));
}

std::unique_ptr<Property> make_file_size_property(Message_text display_name, Message_text description,
                                                  std::uint64_t bytes)
{
    // The File_size wrapper keeps a byte count apart from the plain numbers. None of the readers
    // below asks for File_size, so value_as_unsigned throws on such a property.
    return make_ranged(std::move(display_name), std::move(description), Property_value(File_size{bytes}));
}

std::unique_ptr<Property> make_secret_text_property(Message_text display_name, Message_text description,
                                                    std::string value)
{
    // A local set of the default attributes, extended before it is moved into the Property, so the
    // secret mark is there from construction on.
    Property_attributes attributes = default_property_attributes();
    add_secret_attribute(attributes);
    return std::make_unique<Property>(std::move(display_name), std::move(description),
                                      Property_value(std::move(value)), Property_value_range(),
                                      Property_dependencies(), std::move(attributes), Property_attributes(),
                                      Property::single);
}

Property* make_text_property_pointer(Message_text display_name, Message_text description, std::string value)
{
    // After release() nothing here owns the object: the caller must delete it or give it to an
    // owner.
    return make_text_property(std::move(display_name), std::move(description), std::move(value)).release();
}

std::unique_ptr<Property> make_choice_property(Message_text display_name, Message_text description,
                                               std::string value, const std::vector<std::string>& choices)
{
    Property_value_list valid_values;
    // The same string serves as value, display text and description, so the choice "fast" is
    // stored and shown as "fast".
    for (const std::string& choice : choices)
        valid_values.add(Property_value(choice), Message_text(choice, false), Message_text(choice, false));
    return make_listed(std::move(display_name), std::move(description), Property_value(std::move(value)),
                       std::move(valid_values));
}

std::unique_ptr<Property> make_enum_choice_property(Message_text display_name, Message_text description,
                                                    const Enum_info& table, Enum_info::value_type value)
{
    Property_value_list valid_values;
    // The storage text becomes the property's value, while the display text and description are
    // only for showing it. Changing a storage text therefore changes which values the property
    // accepts.
    for (const auto v : table.values())
        valid_values.add(Property_value(table.storage_text(v)), table.display_text(v), table.description(v));
    // make_listed has the same check, but its arguments are evaluated first: with an empty table,
    // storage_text(value) would throw std::out_of_range before that check is reached. Testing here
    // keeps the error Bad_property_value_list.
    if (valid_values.empty())
        throw Bad_property_value_list();
    // The property holds the storage text and not the number, so it is read back with
    // value_as_string; value_as_int throws on it.
    return make_listed(std::move(display_name), std::move(description),
                       Property_value(table.storage_text(value)), std::move(valid_values));
}

std::unique_ptr<Property> make_unit_choice_property(Message_text display_name, Message_text description,
                                                    Enum_info::value_type unit)
{
    return make_enum_choice_property(std::move(display_name), std::move(description), units(), unit);
}

bool value_as_bool(const Property& property)
{
    return first_value<bool>(property);
}
std::int32_t value_as_int(const Property& property)
{
    return first_value<std::int32_t>(property);
}
std::uint32_t value_as_unsigned(const Property& property)
{
    return first_value<std::uint32_t>(property);
}
double value_as_double(const Property& property)
{
    return first_value<double>(property);
}
// Returns a copy, so the string stays valid after the property is changed or destroyed.
std::string value_as_string(const Property& property)
{
    return first_value<std::string>(property);
}

bool read_bool(const Property_access& properties, const std::string& id)
{
    // The lookup throws for an unknown id before anything is dereferenced. The value is returned
    // by value, so it does not depend on how long the looked-up pointer lives.
    return value_as_bool(*properties.get_property(id));
}
std::int32_t read_int(const Property_access& properties, const std::string& id)
{
    return value_as_int(*properties.get_property(id));
}
std::uint32_t read_unsigned(const Property_access& properties, const std::string& id)
{
    return value_as_unsigned(*properties.get_property(id));
}
double read_double(const Property_access& properties, const std::string& id)
{
    return value_as_double(*properties.get_property(id));
}
std::string read_string(const Property_access& properties, const std::string& id)
{
    return value_as_string(*properties.get_property(id));
}

} // namespace keldo::cmp::prop
