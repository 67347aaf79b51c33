/*
 * Inverts the truth value of the doubles in a sensor message and sends the result on as a new
 * message. process_message works on its own copy of the container, so the incoming message stays
 * as it was for other readers. Sensors of other data types travel along unchanged, and a message
 * without any doubles is still sent. The only state kept between messages is first_change_, which
 * limits a log line to the first inversion after start.
 */
#include "keldo/cmp/builtin/not_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"

namespace keldo::cmp::builtin
{

namespace
{

using keldo::pb::container::v1::sensors::Sensor;

const std::string control_key = "control";
const std::string output_key = "output";

const char* const not_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="35.0891" height="36.0291" viewBox="0 0 35.0891 36.0291">)svg"
    R"svg(<title>not_component_blue</title>)svg"
    R"svg(<path fill="#1cb8e8" d="M4 0H13.5V2.5H21.6V0H31.1A4 4 0 0 1 35.0891 4V32.0291A4 4 0 0 1 31.1 36.0291H21.6V33.5)svg"
    R"svg(H13.5V36.0291H4A4 4 0 0 1 0 32.0291V4A4 4 0 0 1 4 0Z"/>)svg"
    R"svg(<circle fill="#414042" cx="17.5446" cy="18.0146" r="9"/>)svg"
    R"svg(<rect fill="#1cb8e8" x="18.8" y="15.2" width="5.6" height="5.6"/>)svg"
    R"svg(<circle fill="#1cb8e8" cx="14.4" cy="18.0146" r="1.4"/></svg>)svg";

} // namespace

Not_component::Not_component(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
}

Not_component::~Not_component() = default;

const Component_info& Not_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Not_component",
        make_pipes({{control_key,
                     {"base_type_safe"},
                     "Control",
                     "Message containing a string of values that are to be reversed."}}),
        make_pipes({{output_key, {"base_type_safe"}, "Output", "Message with the reversed string."}}),
        message_processing_policy::Concurrent, "Not",
        "The Not component reads the double values from the input sensor message, and reverses these "
        "values.\n\n"
        "If the sensor message contains a double value that is strictly greater than 0 (which indicates "
        "\u2018true\u2019), it makes it 0 (which means \u2018false\u2019).\n"
        "This also works the other way around, a double value of 0 or less ('false') becomes 1 "
        "(\u2018true\u2019).",
        {Component_keyword::control()}, not_icon);
    return info;
}

// Clearing the flag here lets the log line appear again in each new run.
bool Not_component::start()
{
    first_change_.clear();
    return true;
}

bool Not_component::process_message(const std::string& input_pipe_id, const Input_message& message,
                                    const Delivery_record&)
{
    auto copy = copy_container(message);
    bool changed = false;
    for (Sensor& sensor : *copy->mutable_sensors())
    {
        // An unset protobuf enum field reads as its default value, so has_data is asked before
        // data is compared.
        if (!sensor.has_data() || sensor.data() != Sensor::DOUBLE)
            continue;
        // Only values above 0 are true, so that 0, negative values and NaN become true.
        for (double& value : *sensor.mutable_doublevalue())
            value = value > 0.0 ? 0.0 : 1.0;
        // Each double is rewritten, so a non-empty list is enough to count as a change. For
        // example, 2.5, 0 and -3 become 0, 1 and 1.
        changed = changed || sensor.doublevalue_size() > 0;
    }
    // The order of the two conditions matters: take is reached only after a real change, so
    // messages without doubles do not use up the flag.
    if (changed && first_change_.take())
        log_first_time("Not '%s' has anything done for the first time since start.", instance_id());
    return send_derived(input_pipe_id, message,
                        make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(std::move(copy))),
                        output_key);
}

} // namespace keldo::cmp::builtin
