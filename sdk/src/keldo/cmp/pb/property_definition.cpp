/*
 * Rebuilds live properties from property definition messages. visit_property_definitions drives
 * property_from_definition, which maps the message's value type to the internal one and then uses
 * that type to parse every value text: the default, the valid values and the range bounds. A
 * property gets either a list of valid values or a range, never both. apply_property_values is the
 * separate second step that writes stored values into properties that already exist.
 */
#include "keldo/cmp/pb/property_definition.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"

#include <optional>

namespace keldo::cmp::pb
{
namespace
{

using Definition = proto::PipelineComponentPropertyDefinition;

// Serves both attribute message types, which share the same accessors. An attribute without a key
// is dropped, and for a repeated key the last one wins.
template <typename Attributes> Property_attributes to_attributes(const Attributes& attributes)
{
    Property_attributes map;
    for (const auto& attribute : attributes)
        if (attribute.has_key())
            map[attribute.key()] =
                std::vector<std::string>(attribute.values().begin(), attribute.values().end());
    return map;
}

// Keeps a missing bound apart from an empty one: an absent field means no bound, while a present
// field is parsed even if its text is empty.
std::optional<Property_value> optional_value(bool present, const std::string& text, std::int32_t value_type)
{
    if (!present)
        return std::nullopt;
    return property_value_from_string(text, value_type);
}

} // namespace

std::int32_t value_type_from_protobuf(std::int32_t protobuf_value_type)
{
    namespace t = property_value_type;
    switch (protobuf_value_type)
    {
    case Definition::BOOLEAN:
        return t::Bool;
    case Definition::INTEGER:
        return t::Int;
    case Definition::UNSIGNED_INTEGER:
        return t::Unsigned_int;
    case Definition::DOUBLE:
        return t::Double;
    case Definition::FILE:
        return t::File_path;
    case Definition::DIRECTORY:
        return t::Directory_path;
    case Definition::SENSORCONFIGURATION:
        return t::Sensor_configuration;
    case Definition::KVPLIST:
        return t::Key_value;
    case Definition::FILESIZE:
        return t::File_size;
    case Definition::SECRET:
        return t::Secret;
    // STRING and every number without a case of its own end here, so a definition with an
    // unfamiliar type can still be read as text.
    default:
        return t::String;
    }
}

// The alternative put into the Property_value matters as much as its content: Unsigned_int needs
// std::uint32_t{0}, not a plain 0, which would be a signed integer. Bool has no case of its own
// and is covered by the default.
Property_value default_property_value(std::int32_t value_type)
{
    namespace t = property_value_type;
    switch (value_type)
    {
    case t::Int:
        return std::int32_t{0};
    case t::Unsigned_int:
        return std::uint32_t{0};
    case t::Double:
        return 0.0;
    case t::String:
        return std::string();
    case t::File_path:
        return File_path{};
    case t::Directory_path:
        return Directory_path{};
    case t::Sensor_configuration:
        return Sensor_configuration{};
    case t::Key_value:
        return Key_value{};
    case t::File_size:
        return File_size{};
    case t::Secret:
        return keldo::auth::Secret();
    default:
        return false;
    }
}

// Joins three parallel lists by index and parses each value as the given type. The definition must
// supply a name and a description for every value, even if they are empty texts.
Property_value_list valid_values_from_definition(const Definition& definition, std::int32_t value_type)
{
    Property_value_list list;
    const int values = definition.validvalues_size();
    const int names = definition.validvaluenames_size();
    const int descriptions = definition.validvaluedescriptions_size();
    int i = 0;
    for (; i < values && i < names && i < descriptions; ++i)
        list.add(property_value_from_string(definition.validvalues(i), value_type),
                 Message_text(definition.validvaluenames(i), false),
                 Message_text(definition.validvaluedescriptions(i), false));
    // i stops at the shortest list, so it equals all three sizes only when they agree. With 3
    // values, 2 names and 3 descriptions the loop ends at i = 2, and 2 != 3 throws.
    if (list.empty() || i != values || i != names || i != descriptions)
        throw Bad_property_value_list();
    return list;
}

std::unique_ptr<Property> property_from_definition(const Definition& definition)
{
    Message_text name(definition.name(), false);
    Message_text description(definition.description(), false);
    const std::int32_t value_type = value_type_from_protobuf(definition.valuetype());
    // Starts from the type's empty value, so that a definition with neither a default nor valid
    // values still yields a value. A default that is present is used even when its text is empty;
    // validvalues(0) is read only after the size check.
    Property_value value = default_property_value(value_type);
    if (definition.has_defaultvalue())
        value = property_value_from_string(definition.defaultvalue(), value_type);
    else if (definition.validvalues_size() > 0)
        value = property_value_from_string(definition.validvalues(0), value_type);
    Property_dependencies dependencies(definition.dependentonids().begin(),
                                       definition.dependentonids().end());
    auto attributes = to_attributes(definition.attributes());
    auto value_attributes = to_attributes(definition.defaultvalueattributes());
    // An absent flag counts as single.
    const std::int32_t collection_flag =
        definition.has_iscollectionproperty() && definition.iscollectionproperty() ? Property::collection
                                                                                   : Property::single;
    // The presence of valid values selects the constructor. When there are any, minimum, maximum
    // and step are not even parsed, so a malformed bound does no harm beside a list.
    if (definition.validvalues_size() == 0)
    {
        Property_value_range range(
            optional_value(definition.has_minimumvalue(), definition.minimumvalue(), value_type),
            optional_value(definition.has_maximumvalue(), definition.maximumvalue(), value_type),
            optional_value(definition.has_valuestep(), definition.valuestep(), value_type));
        return std::make_unique<Property>(std::move(name), std::move(description), std::move(value),
                                          std::move(range), std::move(dependencies), std::move(attributes),
                                          std::move(value_attributes), collection_flag);
    }
    // valid_values_from_definition may run before or after the other arguments are evaluated; it
    // reads only the definition and the value type, neither of which is moved from.
    return std::make_unique<Property>(std::move(name), std::move(description), std::move(value),
                                      valid_values_from_definition(definition, value_type),
                                      std::move(dependencies), std::move(attributes),
                                      std::move(value_attributes), collection_flag);
}

// Each property is built just before its visit and handed over with its ownership. When a later
// definition fails, the visitor has already received the earlier ones, so a caller that wants all
// or nothing has to collect them first.
void visit_property_definitions(const google::protobuf::RepeatedPtrField<Definition>& definitions,
                                const Property_definition_visitor& visitor)
{
    for (const auto& definition : definitions)
        visitor(definition.id(), property_from_definition(definition));
}

void apply_property_values(const google::protobuf::RepeatedPtrField<proto::Property>& properties,
                           Property_access& container)
{
    // Messages are applied one after another. If one throws, the properties set before it keep
    // their new values and the later messages are not reached.
    for (const auto& message : properties)
        if (const auto property = container.find_property(message.key()))
            apply_protobuf_property(message, *property);
}

} // namespace keldo::cmp::pb
