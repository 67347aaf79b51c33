#include "keldo/cmp/builtin/selector_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/compound_message.h"
#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::builtin
{

namespace
{

const std::string input_key = "input";
const std::string output_key = "output";

const char* const selector_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="35.0891" height="36.0291" viewBox="0 0 35.0891 36.0291">)svg"
    R"svg(<title>selector</title>)svg"
    R"svg(<path fill="#ffffff" fill-opacity="0.36" d="M4 0.5 H14.5 V3 H20.5 V0.5 H31.0891 A3.5 3.5 0 0 1 34.5891 4 V32.0291 A3.5 3.5 0 0 1 31.0891 35.5291 H20.5 V33 H14.5 V35.5291 H4 A3.5 3.5 0 0 1 0.5 32.0291 V4 A3.5 3.5 0 0 1 4 0.5 Z"/>)svg"
    R"svg(<path fill="#414042" fill-rule="evenodd" d="M17.5446 6.5146 A11.5 11.5 0 1 1 17.5445 6.5146 Z )svg"
    R"svg(M11 12 H19 V14 H11 Z M11 16 H19 V18 H11 Z M11 20 H19 V22 H11 Z )svg"
    R"svg(M21.5 13 A6 6 0 0 1 21.5 24 L21.5 26 L18.5 22.5 L21.5 19 L21.5 21 A3 3 0 0 0 21.5 16 Z"/>)svg"
    R"svg(</svg>)svg";

} // namespace

const std::string& Selector_component::message_key()
{
    static const std::string key = "message_key";
    return key;
}

Selector_component::Selector_component(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(
        message_key(),
        prop::make_text_property("Key",
                                 "The key of the submessage to select.\n\n"
                                 "In the case of compound messages produced by the Synchronizer component, "
                                 "this is the ID of the component instance that sent the submessage to the "
                                 "Synchronizer component.",
                                 ""));
}

Selector_component::~Selector_component() = default;

const Component_info& Selector_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::Selector_component",
        make_pipes({{input_key, {"compound"}, "Input", "Compound messages."}}),
        make_pipes({{output_key, {"any"}, "Output", "A submessage taken from the compound input message."}}),
        0, "Selector",
        "Select a submessage.\n\n"
        "Select the submessage with the key indicated by the 'Key' property from an input compound message "
        "and send "
        "it as output message.\n\n"
        "The Synchronizer component produces compound messages.",
        {Component_keyword::control()}, selector_icon);
    return info;
}

bool Selector_component::initialize(const Component_context&)
{
    key_ = prop::read_string(properties(), message_key());
    return true;
}

bool Selector_component::process_message(const std::string& input_pipe_id, const Input_message& message,
                                         const Delivery_record&)
{
    const auto compound = message_cast<Compound_message>(message);
    return forward(input_pipe_id, message, compound->get(key_), output_key);
}

} // namespace keldo::cmp::builtin
