
/*
 * Writes the contents of the GStreamer registry as text, in a short or a detailed form. Without
 * names, print_registry() lists each feature of each plugin on a line. With names, it first looks
 * for a matching feature and prints its details, and for an element also the pads and properties
 * of an instance created for the purpose; only if no name matches a feature does it take the names
 * as plugin names. The other methods each print one block and are nested from feature to plugin
 * and from element to pad template and property.
 */
#include "keldo/log/log_stream.h"
#include "inspection_printer.h"

#include <iostream>

namespace keldo::xtn::gstreamer
{
namespace
{

// A detail line: the label padded to 27 characters, the value.
void detail(std::ostream& out, const char* label, const std::string& value)
{
    std::string padded = std::string("  ") + label;
    // Resizing cuts as well as pads: a label of more than 25 characters would lose its end.
    // "Source release date" takes 21 with its indent and gets 6 spaces.
    padded.resize(27, ' ');
    out << padded << value << '\n';
}

const char* direction_text(int direction)
{
    switch (direction)
    {
    case core::Pad_template::src:
        return "SRC";
    case core::Pad_template::sink:
        return "SINK";
    default:
        return "UNKNOWN";
    }
}

const char* presence_text(int presence)
{
    switch (presence)
    {
    case core::Pad_template::always:
        return " Always";
    case core::Pad_template::sometimes:
        return " Sometimes";
    case core::Pad_template::request:
        return " Request";
    default:
        // Tells the caller to print no presence at all.
        return nullptr;
    }
}

// An element factory whose long name contains the text (an empty text
// matches every factory), or a feature of exactly that name.
bool selects(const core::Plugin_feature& feature, const std::string& name)
{
    // The exact name comes first because it also covers features that are not elements, which have
    // no factory and so no long name.
    if (feature.name() == name)
        return true;
    GstElementFactory* factory = feature.factory();
    // A part of the long name is enough, and case counts: "Video test source" is selected by
    // "test" but not by "Test".
    return factory && core::Element_factory(factory).long_name().find(name) != std::string::npos;
}

} // namespace

void Inspection_printer::print_registry(std::ostream& out, const std::vector<std::string>& names)
{
    if (names.empty())
    {
        const core::Plugin_list list;
        for (GstPlugin* p : list.plugins())
        {
            const core::Plugin plugin(p);
            for (const auto& feature : plugin.features())
            {
                out << plugin.name() << ": " << feature.name();
                if (GstElementFactory* factory = feature.factory())
                    out << " : " << core::Element_factory(factory).long_name();
                out << '\n';
            }
        }
        return;
    }
    {
        const core::Plugin_list list;
        // Names are the outer loop, so the order of the names decides before the order of the
        // registry.
        for (const auto& name : names)
            for (GstPlugin* p : list.plugins())
            {
                const core::Plugin plugin(p);
                for (const auto& feature : plugin.features())
                {
                    if (!selects(feature, name))
                        continue;
                    print_feature_details(out, feature);
                    out << '\n';
                    // A feature that is not an element has only the details printed above.
                    if (GstElementFactory* factory = feature.factory())
                    {
                        print_element_details(out, core::Element_factory(factory));
                        out << '\n';
                    }
                    // The first match ends the whole call, plugin search included. With names "a"
                    // and "b", "b" is tried only when "a" selects no feature.
                    return;
                }
            }
    }
    // Reached only when none of the names selected a feature.
    const core::Plugin_list list;
    for (const auto& name : names)
        for (GstPlugin* p : list.plugins())
        {
            const core::Plugin plugin(p);
            if (plugin.name() != name)
                continue;
            print_plugin_details(out, plugin);
            out << '\n';
            for (const auto& feature : plugin.features())
                if (GstElementFactory* factory = feature.factory())
                    out << "  " << feature.name() << ": " << core::Element_factory(factory).long_name()
                        << '\n';
            // Leaves only the loop over plugins, so unlike the feature search each name gets its
            // plugin printed. A name that no plugin has prints nothing.
            break;
        }
}

void Inspection_printer::print_feature_details(std::ostream& out, const core::Plugin_feature& feature)
{
    if (GstElementFactory* f = feature.factory())
    {
        const core::Element_factory factory(f);
        out << "\n\nFactory Details:\n";
        detail(out, "Rank", std::to_string(feature.rank()));
        detail(out, "Long-name", factory.long_name());
        detail(out, "Klass", factory.klass());
        detail(out, "Description", factory.description());
        detail(out, "Author", factory.author());
        out << '\n';
    }
    // Independent of the factory block above: a feature that is not an element still gets the
    // details of its plugin, if it has one.
    if (GstPlugin* plugin = feature.plugin())
        print_plugin_details(out, core::Plugin(plugin));
    out << '\n';
}

void Inspection_printer::print_plugin_details(std::ostream& out, const core::Plugin& plugin)
{
    out << "\n\nPlugin Details:\n";
    detail(out, "Name", plugin.name());
    detail(out, "Description", plugin.description());
    detail(out, "Filename", plugin.filename());
    detail(out, "Version", plugin.version());
    detail(out, "License", plugin.license());
    detail(out, "Source module", plugin.source_module());
    detail(out, "Source release date", plugin.release_date());
    detail(out, "Binary package", plugin.package());
    detail(out, "Origin URL", plugin.origin());
    out << '\n';
}

void Inspection_printer::print_element_block(std::ostream& out, const core::pipeline::Element_info& element)
{
    out << "Pad Templates:\n";
    for (GstPadTemplate* t : element.pad_templates())
    {
        print_pad_template(out, core::Pad_template(t));
        out << '\n';
    }
    out << "\nPads:\n";
    for (const auto& p : element.pads())
    {
        if (!p)
        {
            KELDO_LOG_STREAM(Debug) << "Pad handle null @" << std::endl;
            continue;
        }
        const core::Pad pad(p.get());
        // A pad without a template is left out of the list.
        if (GstPadTemplate* t = pad.pad_template())
            out << "  name: " << pad.name() << "\n  template name: " << core::Pad_template(t).name()
                << "\n  type: " << direction_text(pad.direction()) << '\n';
    }
    // Counts all properties, while the loop skips those that cannot be read, so the number can be
    // higher than the entries below it.
    out << "\nElement Properties[" << element.properties().size() << "]:\n";
    for (GParamSpec* spec : element.properties())
    {
        core::properties::Property_record property(spec);
        if (!property.readable())
            continue;
        // Must come before print_property(), which prints the value stored in the record and does
        // not ask the element itself.
        property.read_from(G_OBJECT(element.element()));
        print_property(out, property);
        out << '\n';
    }
}

void Inspection_printer::print_element_details(std::ostream& out, const core::Element_factory& factory)
{
    // Pads and property values belong to an instance, not to the factory, so an element is created
    // just to be read. If that fails, nothing is printed.
    auto element = factory.create("myElement");
    if (!element)
        return;
    const core::pipeline::Element_info record(std::move(element));
    print_element_block(out, record);
}

void Inspection_printer::print_pad_template(std::ostream& out, const core::Pad_template& pad_template)
{
    out << "  " << direction_text(pad_template.direction()) << " template: '" << pad_template.name()
        << "'\n     Availability:";
    // Each text brings its own leading space, since the label ends at the colon. For an unknown
    // presence the line break is left out too, and the one print_element_block() writes ends the
    // line.
    if (const char* presence = presence_text(pad_template.presence()))
        out << presence << '\n';
}

// Chooses the form by the declared value type: boolean, unsigned integer and enumeration are
// written out, and other types give only their type number. What follows "Default:" is the value
// held by the record, which for a newly created element is the one it starts with.
void Inspection_printer::print_property(std::ostream& out, const core::properties::Property_record& property)
{
    out << property.name() << ": " << property.description() << '\n';
    GParamSpec* spec = property.param_spec();
    const GValue* value = property.value();
    const GType type = G_PARAM_SPEC_VALUE_TYPE(spec);
    if (type == G_TYPE_BOOLEAN)
    {
        out << "Boolean. Default: ";
        // The getter is valid only for a value of this type, so a record holding something else
        // prints "null".
        if (G_VALUE_HOLDS_BOOLEAN(value))
            out << (g_value_get_boolean(value) ? "true" : "false");
        else
            out << "null";
        out << '\n';
    }
    else if (type == G_TYPE_UINT)
    {
        out << "Unsigned Integer. ";
        if (G_VALUE_HOLDS_UINT(value))
        {
            // The limits come from the specification and the number after them from the value, as
            // in "Range 0 - 10 Default: 3".
            const auto* range = G_PARAM_SPEC_UINT(spec);
            out << "Range " << range->minimum << " - " << range->maximum
                << " Default: " << g_value_get_uint(value);
        }
        else
            out << "null";
        out << '\n';
    }
    else if (G_IS_PARAM_SPEC_ENUM(spec))
    {
        // Every enumeration has a GType of its own, so this case tests the kind of specification
        // instead of comparing the type. Without an enumeration value only the name and
        // description appear.
        if (!G_VALUE_HOLDS_ENUM(value))
            return;
        const GEnumClass* enum_class = G_PARAM_SPEC_ENUM(spec)->enum_class;
        for (guint i = 0; i < enum_class->n_values; ++i)
        {
            const GEnumValue& entry = enum_class->values[i];
            // Value 2 with nick "fast" and name "Fast mode" gives "(2): fast    Fast mode". The
            // null checks matter because a null character pointer must not be streamed.
            out << "(" << entry.value << "): " << (entry.value_nick ? entry.value_nick : "") << "    "
                << (entry.value_name ? entry.value_name : "") << '\n';
        }
    }
    else
        out << " ** Not supported ** " << static_cast<unsigned long>(type) << '\n';
}

} // namespace keldo::xtn::gstreamer
