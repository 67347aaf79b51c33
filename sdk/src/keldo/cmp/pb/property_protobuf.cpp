/*
 * Translates between live properties and their control messages. Outgoing values of a Property go
 * through value_text, which decides whether a secret appears as its text or as the mask; incoming
 * ones go through checked_text, which insists on a text and no blob. Writers clear the repeated
 * fields they fill, so a message can be used again. Readers either collect raw texts for a
 * component still to be created or parse them by the type of an existing property.
 */
#include "keldo/cmp/pb/property_protobuf.h"

#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"

namespace keldo::cmp::pb
{
namespace
{

using Definition = proto::PipelineComponentPropertyDefinition;

// The message type is a parameter because definitions and value attributes use different messages
// with the same setters. It only appends, so callers clear the field first.
template <typename Attribute_message, typename Field>
void append_attributes(const Property_attributes& attributes, Field& field)
{
    for (const auto& [key, texts] : attributes)
    {
        Attribute_message* attribute = field.Add();
        attribute->set_key(key);
        for (const auto& text : texts)
            attribute->add_values(text);
    }
}

// Masking depends on the property being secret, not on the type of the value. Each value gets the
// same fixed mask, so the length of the hidden text does not show.
std::string value_text(const Property& property, const Property_value& value, Secret_values secret_values)
{
    if (secret_values == Secret_values::masked && property.is_secret())
        return secret_value_mask();
    return property_value_to_string(value);
}

// The reference points into the message and must not outlive it.
const std::string& checked_text(const proto::PropertyValue& value)
{
    if (!value.has_stringvalue() || value.has_blobvalue())
        throw Invalid_protobuf_property();
    return value.stringvalue();
}

Property_attributes from_values_attributes(const proto::Property& message)
{
    Property_attributes attributes;
    for (const auto& attribute : message.valuesattributes())
    {
        std::vector<std::string> texts(attribute.values().begin(), attribute.values().end());
        // A repeated key is an error here rather than an overwrite, so no attribute text is lost
        // silently.
        if (!attributes.emplace(attribute.key(), std::move(texts)).second)
            throw cntr::Map_insertion_failure();
    }
    return attributes;
}

} // namespace

const std::string& secret_value_mask()
{
    static const std::string mask = "********";
    return mask;
}

bool is_mask_of_secret(const Property& property, const std::string& text)
{
    return property.is_secret() && text == secret_value_mask();
}

// Several protobuf types have no internal counterpart, so the mapping is not fully reversible: a
// BLOB definition is read as String and written back as STRING.
Definition::PipelineComponentPropertyValueType to_protobuf_value_type(std::int32_t value_type)
{
    namespace t = property_value_type;
    switch (value_type)
    {
    case t::Bool:
        return Definition::BOOLEAN;
    case t::Int:
        return Definition::INTEGER;
    case t::Unsigned_int:
        return Definition::UNSIGNED_INTEGER;
    case t::Double:
        return Definition::DOUBLE;
    case t::File_path:
        return Definition::FILE;
    case t::Directory_path:
        return Definition::DIRECTORY;
    case t::Sensor_configuration:
        return Definition::SENSORCONFIGURATION;
    case t::Key_value:
        return Definition::KVPLIST;
    case t::File_size:
        return Definition::FILESIZE;
    case t::Secret:
        return Definition::SECRET;
    default:
        return Definition::STRING;
    }
}

// Fills the definition from the property's present state, so the default value is whatever the
// property holds now. Masking is the default here, while the property message functions below
// reveal by default; callers of those must ask for masked values when a client will read them.
void to_property_definition(const std::string& id, const Property& property, Definition& definition,
                            Secret_values secret_values)
{
    definition.set_name(property.display_name().str());
    definition.set_valuetype(to_protobuf_value_type(property.value_type()));
    definition.set_required(true);

    // Names and descriptions are matched to values by index, so the three lists are cleared and
    // refilled together.
    definition.clear_validvalues();
    definition.clear_validvaluenames();
    definition.clear_validvaluedescriptions();
    if (const Property_value_list* list = property.valid_values())
    {
        // Texts first, so that a value that cannot be written leaves the three lists parallel.
        std::vector<std::string> texts;
        for (const auto& entry : list->entries())
            texts.push_back(value_text(property, entry.value, secret_values));
        for (std::size_t i = 0; i < texts.size(); ++i)
        {
            definition.add_validvalues(texts[i]);
            definition.add_validvaluenames(list->entries()[i].name.str());
            definition.add_validvaluedescriptions(list->entries()[i].description.str());
        }
    }

    definition.set_description(property.description().str());
    definition.set_iscollectionproperty(property.is_collection());

    definition.clear_defaultvalue();
    const auto values = property.get_values();
    // Leaving the field absent tells a property without values from one whose first value is an
    // empty text. Of several values only the first is carried.
    if (!values.empty())
        definition.set_defaultvalue(value_text(property, values.front(), secret_values));

    definition.set_id(id);

    // These are cleared before the range is looked at, so a bound left from an earlier use of the
    // message cannot survive when this property has none.
    definition.clear_minimumvalue();
    definition.clear_maximumvalue();
    definition.clear_valuestep();
    const auto& range = property.range();
    if (range.minimum())
        definition.set_minimumvalue(property_value_to_string(*range.minimum()));
    if (range.maximum())
        definition.set_maximumvalue(property_value_to_string(*range.maximum()));
    if (range.step())
        definition.set_valuestep(property_value_to_string(*range.step()));

    definition.clear_dependentonids();
    for (const auto& dependency : property.dependencies())
        definition.add_dependentonids(dependency);

    definition.clear_attributes();
    append_attributes<proto::PipelineComponentPropertyAttribute>(property.attributes(),
                                                                 *definition.mutable_attributes());

    definition.clear_defaultvalueattributes();
    append_attributes<proto::PropertyValuesAttribute>(property.get_value_attributes(),
                                                      *definition.mutable_defaultvalueattributes());
}

void to_protobuf_property(const std::string& id, const Property& property, proto::Property& message,
                          Secret_values secret_values)
{
    message.set_key(id);
    to_protobuf_property_values(property, message, secret_values);
}

void to_protobuf_property_values(const Property& property, proto::Property& message,
                                 Secret_values secret_values)
{
    message.clear_values();
    for (const auto& value : property.get_values())
        message.add_values()->set_stringvalue(value_text(property, value, secret_values));
    to_protobuf_values_attributes(property.get_value_attributes(), message);
}

// There is no Property to ask whether the value is secret, so masking plays no part and the
// value's own text is written.
void to_protobuf_property(const std::string& id, const Property_value& value,
                          const Property_attributes& value_attributes, proto::Property& message)
{
    message.set_key(id);
    message.clear_values();
    message.add_values()->set_stringvalue(property_value_to_string(value));
    to_protobuf_values_attributes(value_attributes, message);
}

void to_protobuf_values_attributes(const Property_attributes& value_attributes, proto::Property& message)
{
    message.clear_valuesattributes();
    append_attributes<proto::PropertyValuesAttribute>(value_attributes, *message.mutable_valuesattributes());
}

// Texts stay unparsed because no property, and so no value type, is known yet. The map is not
// cleared first: a key it already holds on entry fails just like one repeated among the messages.
void to_property_id_to_value_map(const google::protobuf::RepeatedPtrField<proto::Property>& properties,
                                 Property_id_to_value_map& values)
{
    for (const auto& message : properties)
    {
        Property_stored_values stored;
        for (const auto& value : message.values())
            stored.values.push_back(checked_text(value));
        // Checked before the entry is inserted, so a property without values never reaches the
        // map.
        if (stored.values.empty())
            throw Invalid_protobuf_property();
        stored.value_attributes = from_values_attributes(message);
        if (!values.emplace(message.key(), std::move(stored)).second)
            throw cntr::Map_insertion_failure();
    }
}

// Parses all values and attributes before touching the property, so a bad text or a repeated
// attribute key leaves it as it was. The attributes are set last and are not changed if set_values
// throws. The mask gets no special treatment here and is parsed like any other text.
void apply_protobuf_property(const proto::Property& message, Property& property)
{
    std::vector<Property_value> values;
    for (const auto& value : message.values())
        values.push_back(property_value_from_string(checked_text(value), property.value_type()));
    auto value_attributes = from_values_attributes(message);
    property.set_values(std::move(values));
    property.set_value_attributes(std::move(value_attributes));
}

} // namespace keldo::cmp::pb
