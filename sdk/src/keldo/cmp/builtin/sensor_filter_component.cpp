#include "keldo/cmp/builtin/sensor_filter_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/builtin/sensor_selection.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::builtin
{

namespace
{

using keldo::pb::container::v1::sensors::Sensor;

} // namespace

const std::string Sensor_filter_component::sensor_name_key = "sensor_name_id";
const std::string Sensor_filter_component::sensor_index_key = "sensor_index_id";

Sensor_filter_component::Sensor_filter_component(const Property_id_to_value_map* values)
    : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(sensor_name_key, make_sensor_name_property());
    add_property(sensor_index_key,
                 prop::make_unsigned_property(
                     "Sensor Index",
                     "Zero-based index of the sensor from the input message that should be outputted.", 0));
}

Sensor_filter_component::~Sensor_filter_component() = default;

const Component_info& Sensor_filter_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Sensor_filter_component",
        sensor_selection_input_pipes(), sensor_selection_output_pipes(),
        message_processing_policy::Concurrent, "Sensor Filter",
        "The Sensor Filter reads an incoming message containing sensors,\n"
        "and passes only the sensor with the specified requierments. When Sensor Name is not empty, the "
        "sensors with "
        "the correct name are let through.\n"
        "Else the sensor at the specified index is let through.\n\n"
        "Helpful in scenarios where only a single sensor is required, such as with the Gate component.",
        {Component_keyword::control(), Component_keyword::sensor()}, "");
    return info;
}

bool Sensor_filter_component::initialize(const Component_context&)
{
    sensor_index_ = static_cast<std::int32_t>(prop::read_unsigned(properties(), sensor_index_key));
    sensor_name_ = prop::read_string(properties(), sensor_name_key);
    return true;
}

bool Sensor_filter_component::start()
{
    first_selection_.clear();
    return true;
}

bool Sensor_filter_component::process_message(const std::string& input_pipe_id, const Input_message& message,
                                              const Delivery_record&)
{
    auto copy = copy_container(message);
    auto& sensors = *copy->mutable_sensors();
    if (sensor_name_.empty())
    {
        if (sensor_index_ < 0 || sensor_index_ >= sensors.size())
            return true;
        if (sensor_index_ > 0)
            sensors.SwapElements(0, sensor_index_);
        sensors.DeleteSubrange(1, sensors.size() - 1);
    }
    else
    {
        // Keeps every sensor of the name, in input order; one without a name never matches.
        int kept = 0;
        for (int i = 0; i < sensors.size(); ++i)
        {
            const Sensor& sensor = sensors.Get(i);
            if (sensor.has_name() && sensor.name() == sensor_name_)
                sensors.SwapElements(kept++, i);
        }
        if (kept == 0)
            return true;
        sensors.DeleteSubrange(kept, sensors.size() - kept);
    }
    if (first_selection_.take())
        log_first_time("Sensor filter '%s' has functioned for the first time since start.", instance_id());
    return send_derived(input_pipe_id, message,
                        make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(std::move(copy))),
                        sensor_output_pipe_key);
}

} // namespace keldo::cmp::builtin
