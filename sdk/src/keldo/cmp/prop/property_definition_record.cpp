#include "keldo/cmp/prop/property_definition_record.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <stdexcept>
#include <variant>

namespace keldo::cmp::prop
{

namespace
{

template <typename T> std::int32_t value_type_of()
{
    return static_cast<std::int32_t>(Property_value(T{}).index());
}

template <typename T> T value_from_text(const std::string& text)
{
    return std::get<T>(property_value_from_string(text, value_type_of<T>()));
}

std::optional<Property_value> parse_rpc_value(const msg::Rpc_call& call, int index, std::int32_t value_type)
{
    const std::string* text = call.get_argument(index);
    if (!text)
        return std::nullopt;
    try
    {
        return property_value_from_string(*text, value_type);
    }
    catch (const Bad_property_value_storage_string& e)
    {
        call.report_exception(format("Cannot parse property value '%s'", *text).str(), e);
        return std::nullopt;
    }
}

template <typename T> bool parse_rpc_argument(const msg::Rpc_call& call, int index, T& value)
{
    auto parsed = parse_rpc_value(call, index, value_type_of<T>());
    if (!parsed)
        return false;
    value = std::get<T>(std::move(*parsed));
    return true;
}

} // namespace

bool parse_rpc_unsigned_argument(const msg::Rpc_call& call, int index, std::uint32_t& value)
{
    return parse_rpc_argument(call, index, value);
}

bool parse_rpc_real_argument(const msg::Rpc_call& call, int index, double& value)
{
    return parse_rpc_argument(call, index, value);
}

bool parse_rpc_text_argument(const msg::Rpc_call& call, int index, std::string& value)
{
    return parse_rpc_argument(call, index, value);
}

bool set_property_from_rpc_argument(Property& property, const msg::Rpc_call& call, int index)
{
    const std::string* text = call.get_argument(index);
    if (!text || pb::is_mask_of_secret(property, *text))
        return false;
    auto value = parse_rpc_value(call, index, property.value_type());
    if (!value)
        return false;
    try
    {
        property.set_value(std::move(*value), 0);
        return true;
    }
    catch (const Bad_property_value& e)
    {
        call.report_exception(e);
        return false;
    }
}

void copy_property_if_present(const std::string& id, Property_access& source, Property_owner_new& target)
{
    if (auto property = source.find_property(id))
        target.add_property(id, std::move(property));
}

template <typename T>
Property_definition_record<T>::Property_definition_record(std::string id, Message_text display_name,
                                                          Message_text description,
                                                          std::optional<Message_text> extra_text,
                                                          std::optional<T> value, Choices choices)
    : id_(std::move(id)), display_name_(std::move(display_name)), description_(std::move(description)),
      extra_text_(std::move(extra_text)), value_(std::move(value)), choices_(std::move(choices)),
      value_attributes_(default_property_attributes())
{
}

template <typename T>
void Property_definition_record<T>::set_value_and_choices(std::optional<T> value, Choices choices)
{
    value_ = std::move(value);
    choices_ = std::move(choices);
    set_limits(std::nullopt, std::nullopt, std::nullopt);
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

template <typename T> void Property_definition_record<T>::take_value(const Property& property)
{
    // Both are taken before either is kept: a value of another kind changes nothing.
    T value = std::get<T>(property.get_value());
    value_attributes_ = property.get_value_attributes();
    value_ = std::move(value);
}

template <typename T>
void Property_definition_record<T>::read_stored_value(const Property_id_to_value_map& values)
{
    const auto found = values.find(id_);
    if (found == values.end())
    {
        value_.reset();
        value_attributes_.clear();
        return;
    }
    T value = value_from_text<T>(first_stored_text(values, id_, display_name_.str()));
    value_ = std::move(value);
    value_attributes_ = found->second.value_attributes;
}

template <typename T> void Property_definition_record<T>::read_value(const Property_access& properties)
{
    const auto property = properties.find_property(id_);
    if (!property)
    {
        value_.reset();
        value_attributes_.clear();
        choices_.clear();
        return;
    }
    take_value(*property);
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
                                                 const msg::Rpc_call& call, Rpc_property_reclaimer* reclaimer)
{
    if (request.args_size() < 1 || request.args(0) != id_)
        return false;
    const auto property = properties.find_property(id_);
    if (!property || !value_)
        return true;
    // The mask that a client read in place of a secret stands for the value
    // it hid: the property keeps it.
    if (request.args_size() >= 2 && pb::is_mask_of_secret(*property, request.args(1)))
        return true;
    T value{};
    if (!parse_rpc_argument(call, 1, value))
        return true;
    // A refused value is reported like a text that does not parse: the
    // caller still answers with the value that stays.
    try
    {
        if (!is_valid(value))
            throw Bad_property_value(id_);
        const Property_attributes value_attributes = property->get_value_attributes();
        const auto configurator = value_attributes.find(configurator_attribute_key());
        if (reclaimer && configurator != value_attributes.end() && !configurator->second.empty())
        {
            // The configurator owns the value: it gets the change as a
            // property of its own, with the value attributes that stand.
            Property_definition_record requested(*this);
            requested.value_ = value;
            requested.value_attributes_ = value_attributes;
            const Requested_properties change{{id_, std::shared_ptr<Property>(requested.create_property())}};
            reclaimer->reclaim_for_rpc(configurator->second.front(), change, properties, call);
        }
        else
            property->set_value(Property_value(std::move(value)), 0);
    }
    catch (const Bad_property_value& e)
    {
        call.report_exception(e);
        return true;
    }
    take_value(*property);
    take_valid_values(*property);
    return true;
}

template class Property_definition_record<std::int32_t>;
template class Property_definition_record<std::uint32_t>;
template class Property_definition_record<double>;
template class Property_definition_record<std::string>;
template class Property_definition_record<Directory_path>;
template class Property_definition_record<File_path>;
template class Property_definition_record<File_size>;
template class Property_definition_record<bool>;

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
