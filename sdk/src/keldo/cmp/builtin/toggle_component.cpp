/*
 * Flips a state on each accepted input message and sends the new state, as a sensor value of 1 or
 * 0, on "both" and on either "high" or "low". The input itself is not passed on; it only triggers
 * the flip and gives its timestamp to the two outputs through Component::send_derived. start sets
 * the state from the property, so each run begins from the same side. Component::receive holds the
 * processing lock for writing during process_message_exclusive, which is why the state needs no
 * lock of its own.
 */
#include "keldo/cmp/builtin/toggle_component.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::builtin
{

namespace
{

// The pipe ids serve both the declaration in component_info and the sends; an id unknown to the
// component would make send_derived drop the message.
const std::string control_key = "control";
const std::string both_key = "both";
const std::string high_key = "high";
const std::string low_key = "low";

} // namespace

const std::string Toggle_component::start_with_high_key = "start_with_toggle_to_high_id";

Toggle_component::Toggle_component(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(start_with_high_key,
                 prop::make_bool_property(
                     "Start With High",
                     "If true, Toggle will start on High. If false, Toggle will start on Low.", true));
}

Toggle_component::~Toggle_component() = default;

const Component_info& Toggle_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Toggle_component",
        make_pipes({{control_key, {"any"}, "Input", "Any type of message."}}),
        make_pipes({{both_key,
                     {"base_type_safe"},
                     "Both",
                     "This output pipe will send the input message regardless of the Toggle's state."},
                    {high_key,
                     {"base_type_safe"},
                     "High",
                     "This output pipe will only send messages, when in the High state."},
                    {low_key,
                     {"base_type_safe"},
                     "Low",
                     "This output pipe will only send messages, when in the Low state."}}),
        1, "Toggle",
        "The Toggle component changes the used output pipe on each input message.\n\n"
        "The Toggle component alternates between a \u2018High\u2019 and \u2018Low\u2019 state every time it "
        "receives "
        "an input message.\n"
        "The state off the component determines which output pipe sends the message. If it has a "
        "\u2018High\u2019 "
        "state it will send\n"
        "the message through the High output pipe, and similarly for the Low state.\n"
        "The \u2018Both\u2019 output pipe will always send the message regardless of the Toggle's state.",
        {Component_keyword::control()}, "");
    return info;
}

// The state is read here and again in start, since a component can be stopped and started without
// being initialized again.
bool Toggle_component::initialize(const Component_context&)
{
    state_ = prop::read_bool(properties(), start_with_high_key);
    return true;
}

// Forgets the flips of the previous run and lets the first switch of this run be logged again.
bool Toggle_component::start()
{
    state_ = prop::read_bool(properties(), start_with_high_key);
    switched_since_start_ = false;
    return true;
}

bool Toggle_component::process_message_exclusive(const std::string& input_pipe_id,
                                                 const Input_message& message, const Delivery_record&)
{
    if (!switched_since_start_)
    {
        log_first_time("Toggle '%s' has been switched for the first time since start.", instance_id());
        switched_since_start_ = true;
    }
    // The flip comes before the send. Started with the property true, the first message therefore
    // goes out as 0.0 on "low", the second as 1.0 on "high".
    state_ = !state_;

    Base_type_builder builder{std::string()};
    builder.set_source_id(instance_id());
    builder.add_sensor()
        .set_name(instance_id())
        .set_unit(pbc::units::Unit::Normalized)
        .set_structure(pbc::sensors::Sensor::SCALAR)
        .add_double_value(state_ ? 1.0 : 0.0)
        .add_dimension(1);
    // The two messages share one container, but each needs a message object of its own:
    // send_derived refuses a message with more than one owner or with a source id already set, so
    // the same object could not be sent twice.
    const auto container = std::make_shared<msg::Base_type_safe>(builder.take_container());
    const bool both = send_derived(input_pipe_id, message, make_base_type_safe_message(container), both_key);
    const bool own = send_derived(input_pipe_id, message, make_base_type_safe_message(container),
                                  state_ ? high_key : low_key);
    // Both results are computed beforehand, so a false from the first send could not skip the
    // second.
    return both && own;
}

} // namespace keldo::cmp::builtin
