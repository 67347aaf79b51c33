#include "keldo/cmp/builtin/gate_component.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/builtin/control_data_inputs.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::builtin
{

namespace
{

const char* const gate_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="33.952" height="40.1211" viewBox="0 0 33.952 40.1211">)svg"
    R"svg(<title>gate_icon_1</title><defs>)svg"
    R"svg(<linearGradient id="gate_post" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#d9d9d9"/><stop offset="1" stop-color="#a6a6a6"/></linearGradient>)svg"
    R"svg(<linearGradient id="gate_leaf" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#e6e6e6"/><stop offset="1" stop-color="#b3b3b3"/></linearGradient>)svg"
    R"svg(</defs>)svg"
    R"svg(<rect x="0.5" y="0.5" width="32.952" height="4" fill="#808080"/>)svg"
    R"svg(<rect x="1.5" y="4.5" width="4" height="35.1211" fill="url(#gate_post)"/>)svg"
    R"svg(<rect x="28.452" y="4.5" width="4" height="35.1211" fill="url(#gate_post)"/>)svg"
    R"svg(<path d="M28.452 6.5 L33.452 9.5 V37.6 L28.452 38.6 Z" fill="url(#gate_leaf)" stroke="#8c8c8c" stroke-width="0.5"/>)svg"
    R"svg(<path d="M29.452 10 L32.452 11.6 V21.5 L29.452 21.8 Z M29.452 24 L32.452 23.8 V35.8 L29.452 36.6 Z" fill="#999999"/>)svg"
    R"svg(</svg>)svg";

} // namespace

const std::string Gate_component::element_index_key = "element_index_id";
const std::string Gate_component::open_on_start_key = "open_on_start_id";
const std::string Gate_component::single_pass_key = "single_pass";

Gate_component::Gate_component(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(element_index_key, make_control_element_index_property(element_index_));
    add_property(open_on_start_key,
                 prop::make_bool_property(
                     "Open On Start", "If true, the gate is open on start, if false it is closed on startup.",
                     open_on_start_));
    add_property(single_pass_key,
                 prop::make_bool_property(
                     "Single Pass",
                     "If true, an open gate will close as soon as a single data message has passed.",
                     single_pass_));
}

Gate_component::~Gate_component() = default;

const Component_info& Gate_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Gate_component",
        control_data_input_pipes("Input message with the sensor value that can open or close the Gate.",
                                 "The input message that goes through the Gate when opened."),
        control_data_output_pipes("The message from the 'Data' input pipe if the Gate was opened."),
        1, "Gate",
        "The Gate can block incoming messages, or let them pass through.\n\n"
        "The Gate has two input pipes.\n"
        "The \u2018Control\u2019 input pipe is used to determine whether to open or close the Gate.\n"
        "The input should be a sensor type message containing a value. If this value is strictly greater "
        "than 0, the "
        "Gate will open. If the value is 0 or less, it will close.\n"
        "The \u2018Data\u2019 input pipe is for the message that will be going through the Gate when opened.",
        {Component_keyword::control()}, gate_icon);
    return info;
}

bool Gate_component::initialize(const Component_context&)
{
    element_index_ = prop::read_unsigned(properties(), element_index_key);
    open_on_start_ = prop::read_bool(properties(), open_on_start_key);
    single_pass_ = prop::read_bool(properties(), single_pass_key);
    return true;
}

bool Gate_component::start()
{
    open_ = open_on_start_;
    switched_since_start_ = false;
    return true;
}

bool Gate_component::process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                               const Delivery_record&)
{
    if (input_pipe_id == control_pipe_key)
    {
        control(message);
        return true;
    }
    if (!open_)
        return true;
    if (single_pass_)
        open_ = false;
    return forward(input_pipe_id, message, message, output_pipe_key);
}

void Gate_component::control(const Input_message& message)
{
    if (message->get_type() != message_type::base_type_safe())
        return;
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    bool open = false;
    {
        const auto container = safe->get_base_type_safe()->read();
        const pbc::sensors::Sensor* sensor = first_typed_sensor(*container);
        if (!sensor || sensor->data() != pbc::sensors::Sensor::DOUBLE)
            return;
        const std::int32_t index = to_int32(element_index_);
        if (index >= sensor->doublevalue_size())
            return;
        open = sensor->doublevalue(index) > 0.0;
    }
    if (open == open_)
        return;
    if (!switched_since_start_)
    {
        log_first_time("Gate '%s' has been switched for the first time since start.", instance_id());
        switched_since_start_ = true;
    }
    open_ = open;
}

} // namespace keldo::cmp::builtin
