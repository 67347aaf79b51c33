/*
 * Implements three components that look at one sensor of a container message and then route,
 * rename or filter. They share one pattern: the constructor lets the selection publish its
 * properties, initialize loads the configured values back into it, and process_message_exclusive
 * finds the sensor and decides what to forward. The container is opened in an inner block, so
 * access to it ends before the message is passed on. High/low and rename keep nothing from one
 * message to the next, while the state sensor remembers the last value it forwarded.
 */
#include "sensor_components.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/msg/own_container.h"
#include "keldo/cmp/prop/property_makers.h"

#include <cmath>

namespace keldo::xtn::core
{

namespace
{
const double reference_level = 0.5;
// Shared by high/low, as the band around the reference level, and by the state sensor, as the
// smallest change that counts; a new value here alters both.
const double tolerance = 0.001;
// Holds the new name, not an id of the sensor to rename; that sensor comes from the selection.
const std::string new_name_key = "sensor-id-property";

std::shared_ptr<const cmp::msg::Base_type_safe_message>
safe_message(const cmp::Component::Input_message& message)
{
    return cmp::message_cast<cmp::msg::Base_type_safe_message>(message);
}

cmp::Component_pipes input_pipe()
{
    return cmp::builtin::make_pipes({{"input", {"base_type_safe"}, "Input", "Input."}});
}

cmp::Component_pipes output_pipe()
{
    return cmp::builtin::make_pipes({{"output", {"base_type_safe"}, "Output", "Output."}});
}

const char* const high_low_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)svg"
    R"svg(<path d="M1 8h5l3-5h6M9 8l0 0M6 8l3 5h6" fill="none" stroke="#ffffff" stroke-width="1.5"/></svg>)svg";
const char* const rename_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)svg"
    R"svg(<rect x="10" y="30" width="60" height="40" rx="4" fill="none" stroke="#ffffff" stroke-width="6"/>)svg"
    R"svg(<path d="M80 20v60M72 20h16M72 80h16" stroke="#ffffff" stroke-width="6"/></svg>)svg";
const char* const state_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)svg"
    R"svg(<path d="M2 18h6V6h8v12h6" fill="none" stroke="#ffffff" stroke-width="2"/></svg>)svg";
} // namespace

const cmp::Component_info& Core_dataflow_sensor_high_low_component::static_component_info()
{
    static const cmp::Component_info info(
        "keldo::xtn::core::Core_dataflow_sensor_high_low_component", input_pipe(),
        cmp::builtin::make_pipes(
            {{"high", {"base_type_safe"}, "High", "High."}, {"low", {"base_type_safe"}, "Low", "Low."}}),
        cmp::message_processing_policy::Exclusive, "Sensor high/low",
        "Routes a message over the high or low pipe. The choice of route is based on sensor values.",
        {cmp::Component_keyword::control(), cmp::Component_keyword::sensor()}, high_low_icon);
    return info;
}

Core_dataflow_sensor_high_low_component::Core_dataflow_sensor_high_low_component(
    const cmp::Property_id_to_value_map* values)
    : Component(values)
{
    // Stored values go into the selection first and then serve as defaults of the properties it
    // adds, so initialize can read them back through properties().
    selection_.set_up(values, *this);
}

bool Core_dataflow_sensor_high_low_component::initialize(const cmp::Component_context&)
{
    selection_.load(properties());
    return true;
}

bool Core_dataflow_sensor_high_low_component::process_message_exclusive(const std::string& input_pipe_id,
                                                                        const Input_message& message,
                                                                        const cmp::Delivery_record&)
{
    const auto safe = safe_message(message);
    std::optional<int> result;
    {
        const auto container = safe->get_base_type_safe()->read();
        // Unlike select_sensor, this falls back to the index when the named sensor is absent or
        // has no numeric value. The comparison stays inside the block because the sensor pointer
        // refers into the container.
        if (!selection_.sensor_name.empty())
            if (const Sensor* sensor = find_sensor_by_name(*container, selection_.sensor_name))
                result = compare_sensor_value(*sensor, reference_level, tolerance);
        if (!result)
            if (const Sensor* sensor = find_sensor_by_index(*container, selection_.sensor_index))
                result = compare_sensor_value(*sensor, reference_level, tolerance);
    }
    // Equal within the tolerance counts as low: 0.5005 differs from 0.5 by 0.0005 and gives 0, so
    // it goes to "low", as does 0.498 with -1, while 0.502 gives 1 and goes to "high".
    if (result)
        forward(input_pipe_id, message, message, *result > 0 ? "high" : "low");
    // A message without a usable sensor value is reported as processed though it is sent nowhere.
    return true;
}

const cmp::Component_info& Core_sensor_rename_component::static_component_info()
{
    static const cmp::Component_info info(
        "keldo::xtn::core::Core_sensor_rename_component", input_pipe(), output_pipe(),
        cmp::message_processing_policy::Exclusive, "Sensor rename", "Gives a new name for a specific sensor.",
        {cmp::Component_keyword::control(), cmp::Component_keyword::sensor()}, rename_icon);
    return info;
}

Core_sensor_rename_component::Core_sensor_rename_component(const cmp::Property_id_to_value_map* values)
    : Component(values)
{
    selection_.set_up(values, *this);
    add_property(new_name_key, cmp::prop::make_text_property("New sensor name",
                                                             "The new name for the sensor.", std::string()));
}

bool Core_sensor_rename_component::initialize(const cmp::Component_context&)
{
    selection_.load(properties());
    // Read once here; the messages that follow are renamed with this copy.
    new_name_ = cmp::prop::read_string(properties(), new_name_key);
    return true;
}

bool Core_sensor_rename_component::process_message_exclusive(const std::string& input_pipe_id,
                                                             const Input_message& message,
                                                             const cmp::Delivery_record&)
{
    const cmp::msg::Own_container own(message);
    {
        const auto container = own.write();
        // Finding no sensor is not an error: the message is then forwarded with its names as they
        // were.
        if (Sensor* sensor = select_sensor(*container, selection_))
            sensor->set_name(new_name_);
    }
    return forward(input_pipe_id, message, own.message(), "output");
}

const cmp::Component_info& Core_state_sensor_changed_component::static_component_info()
{
    // Has to be initialized before info, whose description text is put together from it on the
    // first call.
    static const std::string separator = "\"\n          \"";
    static const cmp::Component_info info(
        "keldo::xtn::core::Core_state_sensor_changed_component", input_pipe(), output_pipe(),
        cmp::message_processing_policy::Exclusive, "State sensor",
        Message_text("The state sensor will output a message containing the new sensor state." + separator +
                         "The State sensor component will only work on scaler or the first element of a "
                         "vector." +
                         separator +
                         "The state sensor will only look at the values, if only certain sensors should "
                         "influence this state then the 'sensor filter' " +
                         separator + "can be placed infront to ensure that only a particular sensor is used.",
                     true),
        {cmp::Component_keyword::sensor()}, state_icon);
    return info;
}

Core_state_sensor_changed_component::Core_state_sensor_changed_component(
    const cmp::Property_id_to_value_map* values)
    : Component(values)
{
    selection_.set_up(values, *this);
}

bool Core_state_sensor_changed_component::initialize(const cmp::Component_context&)
{
    selection_.load(properties());
    // Makes the first usable value after each initialize pass whatever it is, so last_state_value_
    // needs no reset: it is not consulted while the flag is set.
    is_first_state_ = true;
    return true;
}

bool Core_state_sensor_changed_component::process_message_exclusive(const std::string& input_pipe_id,
                                                                    const Input_message& message,
                                                                    const cmp::Delivery_record&)
{
    const auto safe = safe_message(message);
    {
        const auto container = safe->get_base_type_safe()->read();
        const Sensor* sensor = select_sensor(*container, selection_);
        // Returning true without forwarding marks the message as handled; a missing sensor and an
        // unchanged value are normal outcomes of the filter.
        if (!sensor)
            return true;
        const auto value = sensor_value_as_double(*sensor);
        // The flag is tested first, so the initial 0.0 in last_state_value_ is not taken for a
        // real earlier state. A difference of exactly the tolerance counts as unchanged.
        if (!value || !(is_first_state_ || std::fabs(*value - last_state_value_) > tolerance))
            return true;
        is_first_state_ = false;
        // Updated only when a message passes, so slow drift adds up: after 1.0 is forwarded,
        // 1.0006 is held back, and 1.0012 passes because it is compared with 1.0 and not with
        // 1.0006.
        last_state_value_ = *value;
    }
    return forward(input_pipe_id, message, message, "output");
}

} // namespace keldo::xtn::core
