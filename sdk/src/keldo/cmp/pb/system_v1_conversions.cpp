/*
 * Bridges System V1 grabbers and pipeline components in both directions.
 * make_grabber_component_description turns a grabber plugin into a component plugin, converting
 * its properties one by one and then normalising the result. In the other direction,
 * grabber_definition_from_component builds a grabber from a component definition, and
 * component_type_for_graph resolves a reader component to the type of the grabber it names. The
 * key functions supply the property names on which both directions have to agree.
 */
#include "keldo/cmp/pb/system_v1_conversions.h"

#include "keldo/exception.h"
#include "keldo/ext/jsn/protobuf_json.h"

#include <stdexcept>

namespace keldo::cmp::pb
{

namespace proto = ::keldo::pb::controlmessages::v1;

const std::string& grabber_reader_type()
{
    static const std::string text = "GrabberReader";
    return text;
}

const std::string& grabber_name_key()
{
    static const std::string text = "GrabberName";
    return text;
}

const std::string& stream_index_key()
{
    static const std::string text = "StreamIndex";
    return text;
}

// Valid values are appended, so the definition is expected to be new. Optional fields are copied
// only when present, so that absence carries over; normalising relies on this for the default
// value. The id is left unset until then.
void definition_from_grabber_property(const proto::GrabberPropertyDefinition& grabber,
                                      proto::PipelineComponentPropertyDefinition& definition)
{
    definition.set_name(grabber.name());
    // The two value type enumerations agree on 0 to 12.
    definition.set_valuetype(
        static_cast<proto::PipelineComponentPropertyDefinition::PipelineComponentPropertyValueType>(
            grabber.valuetype()));
    definition.set_required(grabber.required());
    for (const auto& value : grabber.validvalues())
        definition.add_validvalues(value);
    if (grabber.has_description())
        definition.set_description(grabber.description());
    if (grabber.has_iscollectionproperty())
        definition.set_iscollectionproperty(grabber.iscollectionproperty());
    if (grabber.has_defaultvalue())
        definition.set_defaultvalue(grabber.defaultvalue());
}

// Meant to run once per component: a second run would append names and descriptions again, leaving
// 2 values beside 4 names, and would wrap the image a second time.
void normalise_system_v1_component(proto::PipelineComponentPlugin& component)
{
    using Definition = proto::PipelineComponentPropertyDefinition;
    for (auto& property : *component.mutable_supportedproperties())
    {
        // System V1 values come without names, so each value serves as its own name with an empty
        // description. This gives the three lists the equal length that
        // valid_values_from_definition demands.
        for (const auto& value : property.validvalues())
        {
            property.add_validvaluenames(value);
            property.add_validvaluedescriptions(std::string());
        }
        if (property.has_defaultvalue() && property.defaultvalue().empty())
        {
            bool any_empty = false;
            for (const auto& value : property.validvalues())
                any_empty = any_empty || value.empty();
            const bool no_values = property.validvalues_size() == 0;
            // An empty default stays only where it can be a real value: in a list that contains an
            // empty text, or for a STRING without a list. An INTEGER with default "" and no list
            // loses it, as does any type with the list "a", "b".
            if ((!no_values && !any_empty) || (no_values && property.valuetype() != Definition::STRING))
                property.clear_defaultvalue();
        }
        if (property.has_defaultvalue() && property.valuetype() == Definition::BOOLEAN)
        {
            // The comparison is exact; a default in any other spelling passes through unchanged.
            if (property.defaultvalue() == "False")
                property.set_defaultvalue("0");
            else if (property.defaultvalue() == "True")
                property.set_defaultvalue("1");
        }
        // The name doubles as the id and replaces any id already set.
        property.set_id(property.name());
    }
    if (component.has_image())
        component.set_image(grabber_image_to_svg(component.image()));
    // Fills in only a missing description, so the text that make_grabber_component_description
    // sets before calling this is kept.
    if (!component.has_description())
        component.set_description("This is a Keldo System V1 Component.");
}

// Skips values without a text, but an empty text counts as found. Throws Invalid_pipeline when no
// value has one.
std::string first_property_text(const proto::Property& property)
{
    for (const auto& value : property.values())
        if (value.has_stringvalue())
            return value.stringvalue();
    throw keldo::msg::controlmessages::v1::Invalid_pipeline();
}

// Adds to the grabber's properties and stream indices without clearing them, so it expects a new
// message. A component without GrabberName leaves the name unset and does not fail.
void grabber_definition_from_component(const std::string& grabber_type,
                                       const proto::PipelineComponentDefinition& component,
                                       proto::GrabberDefinition& grabber)
{
    grabber.set_grabbertype(grabber_type);
    for (const auto& property : component.properties())
    {
        if (property.key() == grabber_name_key())
        {
            grabber.set_name(first_property_text(property));
            // The name moves into its own field and is not repeated among the properties.
            continue;
        }
        *grabber.add_properties() = property;
        // StreamIndex is used twice: it stays a property, and each of its texts also becomes a
        // stream index, so values "0" and "2" add two entries.
        if (property.key() == stream_index_key())
            for (const auto& value : property.values())
                if (value.has_stringvalue())
                    grabber.add_streamindices(value.stringvalue());
    }
    if (component.has_layout())
        *grabber.mutable_layout() = component.layout();
}

void make_grabber_component_description(const proto::GrabberPlugin& grabber,
                                        proto::PipelineComponentPlugin& component)
{
    component.set_name(grabber.name());
    component.set_displayname(grabber.displayname());
    component.set_isreceiving(grabber.canreceive());
    component.set_issending(true);
    if (grabber.has_image())
        component.set_image(grabber.image());
    // GrabberName does not come from the plugin's own properties, so it is added here, ahead of
    // them, with the plugin's name as its default. It is the property that the functions for the
    // other direction look for.
    auto* name = component.add_supportedproperties();
    name->set_name(grabber_name_key());
    name->set_valuetype(proto::PipelineComponentPropertyDefinition::STRING);
    name->set_required(false);
    name->set_description("Grabber Name");
    name->set_defaultvalue(grabber.name());
    for (const auto& property : grabber.supportedproperties())
        definition_from_grabber_property(property, *component.add_supportedproperties());
    component.set_description("This is a Keldo System V1 Grabber.");
    // Has to come last, since it completes only the properties and the image already present.
    normalise_system_v1_component(component);
}

// Embeds the bytes as a base64 data URI in a 200 by 200 SVG, so the result needs no separate image
// file. They are labelled as PNG without being examined. No image gives an empty text, not an
// empty drawing.
std::string grabber_image_to_svg(const std::string& image)
{
    if (image.empty())
        return std::string();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
           "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" xml:space=\"preserve\" width=\"200px\" "
           "height=\"200px\" "
           "version=\"1.1\" viewBox=\"0 0 200 200\" shape-rendering=\"geometricPrecision\" "
           "text-rendering=\"geometricPrecision\" image-rendering=\"optimizeQuality\" fill-rule=\"evenodd\" "
           "clip-rule=\"evenodd\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
           "<image width=\"200\" height=\"200\" xlink:href=\"data:image/png;base64," +
           ext::jsn::base64_encode(image) + "\" /></svg>";
}

// The map must be keyed by grabber name. With "cam" mapped to a definition of type "X", a
// GrabberReader whose GrabberName is "cam" yields "X"; any other component type is returned as it
// is.
std::string component_type_for_graph(const proto::PipelineComponentDefinition& component,
                                     const std::map<std::string, proto::GrabberDefinition>& grabbers)
{
    if (component.componenttype() != grabber_reader_type())
        return component.componenttype();
    for (const auto& property : component.properties())
    {
        if (property.key() != grabber_name_key())
            continue;
        // The first GrabberName property decides, since every path from here leaves the function.
        // An unknown name throws std::out_of_range, whereas a missing property or one without a
        // text throws Invalid_pipeline.
        const auto found = grabbers.find(first_property_text(property));
        if (found == grabbers.end())
            throw std::out_of_range("invalid map<K, T> key");
        return found->second.grabbertype();
    }
    throw keldo::msg::controlmessages::v1::Invalid_pipeline();
}

} // namespace keldo::cmp::pb
