#include "keldo/cmp/prop/property_definition_record.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <stdexcept>
#include <variant>

namespace keldo::cmp::prop
{

template <typename T>
Property_definition_record<T>::Property_definition_record(std::string id, Message_text display_name,
                                                          Message_text description,
                                                          std::optional<Message_text> extra_text,
                                                          std::optional<T> value, Choices choices)
    : id_(std::move(id)), display_name_(std::move(display_name)), description_(std::move(description)),
      extra_text_(std::move(extra_text)), value_(std::move(value)), choices_(std::move(choices))
{
}

template <typename T> Message_text Property_definition_record<T>::full_description() const
{
    if (!extra_text_)
        return description_;
    // Joined by hand: format() would cut long descriptions short.
    return Message_text(description_.str() + "\n\n" + extra_text_->str(), false);
}

template <typename T>
void Property_definition_record<T>::set_limits(std::optional<T> minimum, std::optional<T> maximum,
                                               std::optional<T> step)
{
    minimum_ = std::move(minimum);
    maximum_ = std::move(maximum);
    step_ = std::move(step);
}

template <typename T>
void Property_definition_record<T>::set_configuration_type(std::string configuration_type)
{
    attributes_.erase(configuration_type_attribute_key());
    attributes_.erase(automatic_support_attribute_key());
    add_configuration_attributes(attributes_, std::move(configuration_type));
}

template <typename T> std::unique_ptr<Property> Property_definition_record<T>::create_property() const
{
    if (!value_)
        return nullptr;
    Property_attributes attributes = default_property_attributes();
    for (const auto& [key, texts] : attributes_)
        attributes[key] = texts;
    if (!choices_.empty())
    {
        Property_value_list valid_values;
        for (const Choice& choice : choices_)
            valid_values.add(Property_value(choice.value), choice.display_text, choice.description);
        return std::make_unique<Property>(display_name_, full_description(), Property_value(*value_),
                                          std::move(valid_values), dependencies_, std::move(attributes),
                                          value_attributes_, Property::single);
    }
    const auto bound = [](const std::optional<T>& v)
    { return v ? std::optional<Property_value>(Property_value(*v)) : std::nullopt; };
    Property_value_range range;
    if (minimum_ || maximum_ || step_)
        range = Property_value_range(bound(minimum_), bound(maximum_), bound(step_));
    return std::make_unique<Property>(display_name_, full_description(), Property_value(*value_),
                                      std::move(range), dependencies_, std::move(attributes),
                                      value_attributes_, Property::single);
}

template <typename T> void Property_definition_record<T>::take_valid_values(const Property& property)
{
    choices_.clear();
    if (const Property_value_list* list = property.valid_values())
        for (const auto& entry : list->entries())
            choices_.push_back(Choice{std::get<T>(entry.value), entry.name, entry.description});
}

template <typename T> void Property_definition_record<T>::read_value(const Property_access& properties)
{
    const auto property = properties.find_property(id_);
    if (!property)
    {
        value_.reset();
        choices_.clear();
        return;
    }
    value_ = std::get<T>(property->get_value());
    take_valid_values(*property);
}

template <typename T>
void Property_definition_record<T>::read_value_and_value_attributes(const Property_access& properties)
{
    const auto property = properties.find_property(id_);
    if (!property)
    {
        value_.reset();
        value_attributes_.clear();
        return;
    }
    const std::vector<Property_value> values = property->get_values();
    if (values.empty())
        throw std::out_of_range("invalid vector<T> subscript");
    T value = std::get<T>(values.front());
    Property_attributes attributes = property->get_value_attributes();
    value_ = std::move(value);
    value_attributes_ = std::move(attributes);
}

template <typename T>
bool Property_definition_record<T>::set_from_rpc(Property_access& properties,
                                                 const keldo::pb::controlmessages::v1::RPCRequest& request,
                                                 const msg::Rpc_call& call)
{
    if (request.args_size() < 1 || request.args(0) != id_)
        return false;
    const auto property = properties.find_property(id_);
    if (!property || !value_ || request.args_size() < 2)
        return true;
    const std::string& text = request.args(1);
    // The mask that a client read in place of a secret stands for the value
    // it hid: the property keeps it.
    if (pb::is_mask_of_secret(*property, text))
        return true;
    Property_value value;
    try
    {
        value = property_value_from_string(text, static_cast<std::int32_t>(Property_value(T{}).index()));
    }
    catch (const Bad_property_value_storage_string& e)
    {
        call.report_exception(format("Cannot parse property value '%s'", text).str(), e);
        return true;
    }
    // A refused value is reported like a text that does not parse: the
    // caller still answers with the value that stays.
    try
    {
        if (!is_valid(std::get<T>(value)))
            throw Bad_property_value(id_);
        property->set_value(std::move(value), 0);
    }
    catch (const Bad_property_value& e)
    {
        call.report_exception(e);
        return true;
    }
    value_ = std::get<T>(property->get_value());
    take_valid_values(*property);
    return true;
}

template class Property_definition_record<std::uint32_t>;
template class Property_definition_record<double>;
template class Property_definition_record<std::string>;
template class Property_definition_record<Directory_path>;
template class Property_definition_record<File_size>;

std::vector<std::string> split_comma_list(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;)
    {
        const auto comma = text.find(',', begin);
        if (comma == std::string::npos)
        {
            parts.push_back(text.substr(begin));
            return parts;
        }
        parts.push_back(text.substr(begin, comma - begin));
        begin = comma + 1;
    }
}

} // namespace keldo::cmp::prop
