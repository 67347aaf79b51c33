#include "keldo/cmp/builtin/real_to_logical_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::builtin
{

namespace
{

using keldo::pb::container::v1::sensors::Sensor;

const std::string input_key = "input";
const std::string output_key = "output";

// Comparisons are strict, so that a value equal to the threshold, and NaN, give 0.0.
double logical(double value, double threshold)
{
    return value > threshold ? 1.0 : 0.0;
}

// Appends the logical values of the list to DoubleValue and empties the list;
// true when it held values.
template <typename List> bool convert_list(List& list, Sensor& sensor, double threshold)
{
    if (list.empty())
        return false;
    for (const auto value : list)
        sensor.add_doublevalue(logical(static_cast<double>(value), threshold));
    list.Clear();
    return true;
}

bool convert(Sensor& sensor, double threshold)
{
    if (!sensor.has_data())
        return false;
    bool converted = false;
    switch (sensor.data())
    {
    case Sensor::DOUBLE:
        for (double& value : *sensor.mutable_doublevalue())
            value = logical(value, threshold);
        converted = sensor.doublevalue_size() > 0;
        break;
    case Sensor::INTEGER:
        converted = convert_list(*sensor.mutable_intvalue(), sensor, threshold);
        break;
    case Sensor::FLOAT:
        converted = convert_list(*sensor.mutable_floatvalue(), sensor, threshold);
        break;
    case Sensor::LONG:
        converted = convert_list(*sensor.mutable_longvalue(), sensor, threshold);
        break;
    case Sensor::UNSIGNED_INTEGER:
        converted = convert_list(*sensor.mutable_unsignedintvalue(), sensor, threshold);
        break;
    case Sensor::UNSIGNED_LONG:
        converted = convert_list(*sensor.mutable_unsignedlongvalue(), sensor, threshold);
        break;
    default:
        return false;
    }
    if (converted)
    {
        sensor.set_data(Sensor::DOUBLE);
        sensor.mutable_units()->set_unitvalue(keldo::pb::container::v1::units::Unit::Normalized);
    }
    return converted;
}

} // namespace

const std::string Real_to_logical_component::threshold_key = "threshold_id";

Real_to_logical_component::Real_to_logical_component(const Property_id_to_value_map* values)
    : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(
        threshold_key,
        prop::make_double_property("Threshold", "The threshold value to compare the sensor values to.", 0.5));
}

Real_to_logical_component::~Real_to_logical_component() = default;

const Component_info& Real_to_logical_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Real_to_logical_component",
        make_pipes({{input_key, {"base_type_safe"}, "Input", "Sensor message."}}),
        make_pipes({{output_key, {"base_type_safe"}, "Output", "Sensor message with the converted values."}}),
        message_processing_policy::Concurrent, "Real To Logical",
        "The Real To Logical component reads incoming sensor messages and converts the sensor values into\n"
        "logical values by comparing them to a specified threshold value.\n\n"
        "If the sensor values are higher than the threshold they will be converted to 1. If the sensor value "
        "is\n"
        "the same or lower than the threshold,  it will become 0.",
        {Component_keyword::control()}, "");
    return info;
}

bool Real_to_logical_component::initialize(const Component_context&)
{
    threshold_ = prop::read_double(properties(), threshold_key);
    return true;
}

bool Real_to_logical_component::start()
{
    first_conversion_.clear();
    return true;
}

bool Real_to_logical_component::process_message(const std::string& input_pipe_id,
                                                const Input_message& message, const Delivery_record&)
{
    auto copy = copy_container(message);
    bool converted = false;
    for (Sensor& sensor : *copy->mutable_sensors())
        converted = convert(sensor, threshold_) || converted;
    if (converted && first_conversion_.take())
        log_first_time("Real_to_logical '%s' has functioned for the first time since start.", instance_id());
    return send_derived(input_pipe_id, message,
                        make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(std::move(copy))),
                        output_key);
}

} // namespace keldo::cmp::builtin
