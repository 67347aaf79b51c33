/*
 * Takes one value from each sensor message, applies the configured operation and sends the result
 * at once, with no separate control input. process_message_exclusive first updates value_ and then
 * computes from it, so the stored value outlives the message that brought it. initialize reads the
 * index, operation and unit from the properties, and start clears value_set_ so that a value from
 * an earlier run is not used.
 */
#include "keldo/cmp/builtin/numerical_unary_operator_component.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/network_behaviors.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace keldo::cmp::builtin
{

namespace
{

const std::string input_key = "input";
const std::string output_key = "output";

} // namespace

const std::string Numerical_unary_operator_component::sensor_index_key = "sensor_index_id";
const std::string Numerical_unary_operator_component::operation_key = "operation_id";
const std::string Numerical_unary_operator_component::units_key = "units_id";

Numerical_unary_operator_component::Numerical_unary_operator_component(const Property_id_to_value_map* values)
    : Other_component(values), error_throttle_(boost::posix_time::microseconds(10'000'000))
{
    // The throttle built above gets 10 seconds, given in microseconds. It limits the error logged
    // while messages arrive and no value has been stored.
    refuse_stored_values(values, component_info());
    add_property(sensor_index_key,
                 prop::make_unsigned_property(
                     "Sensor Index",
                     "Zero-based index of the sensor from the input message that should be outputted.", 0));
    add_property(operation_key, prop::make_enum_choice_property(
                                    "Operation", "Unary operation to use.", unary_operation_info(),
                                    static_cast<Enum_info::value_type>(Unary_operation::ABS)));
    add_property(units_key,
                 prop::make_unit_choice_property("Output units", "Output units", pbc::units::Unit::Unknown));
}

Numerical_unary_operator_component::~Numerical_unary_operator_component() = default;

const Component_info& Numerical_unary_operator_component::component_info()
{
    static const Component_info info("keldo::cmp::msg::Numerical_unary_operator_component",
                                     make_pipes({{input_key, {"base_type_safe"}, "input", "TODO"}}),
                                     make_pipes({{output_key, {"base_type_safe"}, "output", "TODO"}}),
                                     message_processing_policy::Exclusive, "Numerical Unary Operator", "TODO",
                                     {Component_keyword::control()}, "");
    return info;
}

bool Numerical_unary_operator_component::initialize(const Component_context&)
{
    sensor_index_ = prop::read_unsigned(properties(), sensor_index_key);
    // The operation and the unit are held as storage strings in the properties, so both are
    // converted to their enums before messages are processed.
    operation_ = unary_operation_info().enum_from_storage_string<Unary_operation>(
        prop::read_string(properties(), operation_key));
    unit_ = static_cast<pbc::units::Unit::UnitType>(
        units().value_from_storage_string(prop::read_string(properties(), units_key)));
    return true;
}

bool Numerical_unary_operator_component::start()
{
    value_set_ = false;
    return true;
}

// The pipe id is left unnamed because the component declares a single input pipe.
bool Numerical_unary_operator_component::process_message_exclusive(const std::string&,
                                                                   const Input_message& message,
                                                                   const Delivery_record&)
{
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    const auto base_type = safe->get_base_type_safe()->read();
    const pbc::sensors::Sensor* sensor = first_typed_sensor(*base_type);
    // Without a typed sensor nothing is sent, even if a value is stored from before.
    if (!sensor)
        return true;

    // If no value is found at the index, value_ keeps its earlier content and the calculation
    // below runs on that. With ABS and index 1, a message holding 4 and -5 stores -5 and sends 5;
    // a following message with no value at index 1 sends 5 again.
    if (auto value = sensor_value_at(*sensor, to_int32(sensor_index_)))
    {
        value_ = std::move(*value);
        value_set_ = true;
    }
    // Reached with the flag still false only when no message since start has supplied a value. The
    // message then counts as handled and only the log shows the problem.
    if (!value_set_)
    {
        log::Log_record_header header(log::Severity::Error);
        log::apply_log_throttle(header, error_throttle_);
        log::log_message(header, "Could not apply unary operator: value is not set");
        return true;
    }

    Sensor_value result = apply_unary_operation(operation_, value_);
    Base_type_builder builder{std::string()};
    add_scalar_sensor(builder, "unary operator output", std::move(result), unit_);
    send(builder.make_message(), output_key);
    return true;
}

} // namespace keldo::cmp::builtin
