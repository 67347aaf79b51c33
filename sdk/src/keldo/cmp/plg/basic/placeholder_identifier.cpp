#include "keldo/cmp/plg/basic/placeholder_identifier.h"

#include <optional>

namespace keldo::cmp::plg::basic::placeholder
{

const std::string& output_placeholder_type()
{
    static const std::string type = "keldo::cmp::plg::basic::placeholder::output::Output_placeholder";
    return type;
}

const std::string& input_placeholder_type()
{
    static const std::string type = "keldo::cmp::plg::basic::placeholder::input::Input_placeholder";
    return type;
}

prop::Text_property_definition_record placeholder_identifier_definition()
{
    return prop::Text_property_definition_record("placeholder_identifier", "Identifier",
                                                 "Identifier used to match Input and Output Placeholders.",
                                                 std::nullopt, std::string("0"));
}

const std::string& placeholder_icon_svg()
{
    static const std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">"
        "<rect x=\"6\" y=\"6\" width=\"52\" height=\"52\" rx=\"8\" fill=\"none\" stroke=\"#4a4a4a\" "
        "stroke-width=\"4\" stroke-dasharray=\"8 6\"/>"
        "<path d=\"M20 32h24M36 24l8 8-8 8\" fill=\"none\" stroke=\"#2f6fb0\" stroke-width=\"4\"/></svg>";
    return svg;
}

std::vector<std::shared_ptr<Component>> matching_placeholders(const Connection_information& connections,
                                                              const std::string& type,
                                                              const std::string& identifier)
{
    std::vector<std::shared_ptr<Component>> matches;
    for (const auto& component : connections.components())
    {
        if (!component || component->get_component_info().type_name() != type)
            continue;
        auto record = placeholder_identifier_definition();
        record.read_value(component->properties());
        if (record.value().value() == identifier)
            matches.push_back(component);
    }
    return matches;
}

} // namespace keldo::cmp::plg::basic::placeholder
