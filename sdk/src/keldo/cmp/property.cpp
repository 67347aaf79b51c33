#include "keldo/cmp/property.h"

#include "keldo/exception.h"

#include <stdexcept>

namespace keldo::cmp
{
namespace
{

std::int32_t first_entry_type(const Property_value_list& list)
{
    // The type comes from the first entry, so an empty list has none.
    if (list.empty())
        throw Bad_property_value_list();
    return static_cast<std::int32_t>(list.entries().front().value.index());
}

void mark_secret_type(std::int32_t value_type, Property_attributes& attributes)
{
    if (value_type == property_value_type::Secret)
        add_secret_attribute(attributes);
}

} // namespace

Property::Property(Message_text display_name, Message_text description, std::int32_t collection_flag,
                   Property_value_list valid_values, Property_dependencies dependencies,
                   Property_attributes attributes, std::vector<Property_value> values,
                   Property_attributes value_attributes)
    : display_name_(std::move(display_name)), description_(std::move(description)),
      collection_flag_(collection_flag), value_type_(first_entry_type(valid_values)),
      valid_values_(std::make_unique<Property_value_list>(std::move(valid_values))),
      dependencies_(std::move(dependencies)), attributes_(std::move(attributes)), values_(std::move(values)),
      value_attributes_(std::move(value_attributes))
{
    const Property_value_list* list = valid_values_.get();
    validators_.emplace_back([list](const Property_value& v) { return list->contains(v); });
    mark_secret_type(value_type_, attributes_);
    for (const auto& v : values_)
        check(v);
}

Property::Property(Message_text display_name, Message_text description, std::int32_t collection_flag,
                   std::int32_t value_type, Property_value_range range, Property_dependencies dependencies,
                   Property_attributes attributes, std::vector<Property_value> values,
                   Property_attributes value_attributes)
    : display_name_(std::move(display_name)), description_(std::move(description)),
      collection_flag_(collection_flag), value_type_(value_type), range_(std::move(range)),
      dependencies_(std::move(dependencies)), attributes_(std::move(attributes)), values_(std::move(values)),
      value_attributes_(std::move(value_attributes))
{
    validators_.emplace_back([value_type](const Property_value& v)
                             { return static_cast<std::int32_t>(v.index()) == value_type; });
    mark_secret_type(value_type_, attributes_);
    if (range_.type() && *range_.type() != value_type_)
        throw Bad_property_value_type();
    for (auto& v : values_)
        apply_range(v);
}

Property::Property(Message_text display_name, Message_text description, Property_value value,
                   Property_value_list valid_values, Property_dependencies dependencies,
                   Property_attributes attributes, Property_attributes value_attributes,
                   std::int32_t collection_flag)
    : Property(std::move(display_name), std::move(description), collection_flag, std::move(valid_values),
               std::move(dependencies), std::move(attributes), std::vector<Property_value>{std::move(value)},
               std::move(value_attributes))
{
}

Property::Property(Message_text display_name, Message_text description, Property_value value,
                   Property_value_range range, Property_dependencies dependencies,
                   Property_attributes attributes, Property_attributes value_attributes,
                   std::int32_t collection_flag)
    : Property(std::move(display_name), std::move(description), collection_flag,
               static_cast<std::int32_t>(value.index()), std::move(range), std::move(dependencies),
               std::move(attributes), std::vector<Property_value>{std::move(value)},
               std::move(value_attributes))
{
}

Property::Property(Message_text display_name, Message_text description, const std::vector<Property_value>& values,
                   Property_value_list valid_values, Property_attributes attributes,
                   Property_dependencies dependencies, Property_attributes value_attributes)
    : Property(std::move(display_name), std::move(description), collection, std::move(valid_values),
               std::move(dependencies), std::move(attributes), values, std::move(value_attributes))
{
}

Property::Property(Message_text display_name, Message_text description, const std::vector<Property_value>& values,
                   Property_value_range range, Property_attributes attributes, Property_dependencies dependencies,
                   Property_attributes value_attributes)
    : Property(std::move(display_name), std::move(description), collection,
               property_value_type::String, std::move(range), std::move(dependencies),
               std::move(attributes), values, std::move(value_attributes))
{
}

Property::~Property() = default;

void Property::check(const Property_value& value) const
{
    for (const auto& validator : validators_)
        if (!validator(value))
            throw Bad_property_value(display_name_.str());
}

void Property::apply_range(Property_value& value) const
{
    try
    {
        range_.apply(value);
    }
    catch (const Bad_property_value&)
    {
        throw Bad_property_value(display_name_.str());
    }
}

std::vector<Property_value> Property::get_values() const
{
    const auto access = read();
    return values_;
}

Property_value Property::get_value() const
{
    const auto access = read();
    if (values_.empty())
        throw std::out_of_range("Property has no value.");
    return values_.front();
}

std::size_t Property::value_count() const
{
    const auto access = read();
    return values_.size();
}

void Property::set_value(Property_value value, std::size_t index)
{
    if (index > 0 && !is_collection())
        throw Bad_property_type();
    check(value);
    apply_range(value);
    const auto access = write(Simple_subject_change_event::Changed);
    if (index >= values_.size())
        values_.resize(index + 1);
    values_[index] = std::move(value);
}

void Property::set_values(std::vector<Property_value> values)
{
    if (values.size() != 1 && !is_collection())
        throw Bad_property_type();
    for (auto& v : values)
    {
        check(v);
        apply_range(v);
    }
    const auto access = write(Simple_subject_change_event::Changed);
    values_ = std::move(values);
}

Property_attributes Property::get_value_attributes() const
{
    const auto access = read();
    return value_attributes_;
}

void Property::set_value_attributes(Property_attributes value_attributes)
{
    const auto access = write(Simple_subject_change_event::Changed);
    value_attributes_ = std::move(value_attributes);
}

void Property::update_value_attributes(const std::function<void(Property_attributes&)>& change)
{
    const auto access = write(Simple_subject_change_event::Changed);
    change(value_attributes_);
}

} // namespace keldo::cmp
