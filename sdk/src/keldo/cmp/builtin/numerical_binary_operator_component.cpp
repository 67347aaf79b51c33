/*
 * Combines one value from input A with one from input B whenever a control message arrives.
 * Messages on A and B only update the stored operands a_ and b_; nothing is sent until control
 * calls apply. Operands are not used up by apply, so repeated control messages compute again from
 * the same values until an input replaces them. initialize fills in the settings, and start marks
 * both operands as unset, so each run needs a value from both inputs before it can give a result.
 */
#include "keldo/cmp/builtin/numerical_binary_operator_component.h"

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

const std::string control_key = "control_pipe";
const std::string input_a_key = "inputA";
const std::string input_b_key = "inputB";
const std::string output_key = "output";

const char* const index_description =
    "Zero-based index of the sensor from the input message that should be outputted.";

} // namespace

const std::string Numerical_binary_operator_component::sensor_index_a_key = "sensor_index_id_A";
const std::string Numerical_binary_operator_component::sensor_index_b_key = "sensor_index_id_B";
const std::string Numerical_binary_operator_component::operation_key = "operation_id";
const std::string Numerical_binary_operator_component::units_key = "units_id";

Numerical_binary_operator_component::Numerical_binary_operator_component(
    const Property_id_to_value_map* values)
    : Other_component(values), error_throttle_(boost::posix_time::microseconds(10'000'000))
{
    // The throttle built above gets 10,000,000 microseconds, which is 10 seconds. It serves the
    // error in apply, which would otherwise be logged for each control message that arrives while
    // an operand is missing.
    refuse_stored_values(values, component_info());
    add_property(sensor_index_a_key, prop::make_unsigned_property("Sensor Index A", index_description, 0));
    add_property(sensor_index_b_key, prop::make_unsigned_property("Sensor Index B", index_description, 0));
    add_property(operation_key, prop::make_enum_choice_property(
                                    "Operation", "Binary operation to use.", binary_operation_info(),
                                    static_cast<Enum_info::value_type>(Binary_operation::ADD)));
    add_property(units_key,
                 prop::make_unit_choice_property("Output units", "Output units", pbc::units::Unit::Unknown));
}

Numerical_binary_operator_component::~Numerical_binary_operator_component() = default;

const Component_info& Numerical_binary_operator_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Numerical_binary_operator_component",
        make_pipes({{control_key, {"base_type_safe"}, "control", "Any base type safe message."},
                    {input_a_key, {"base_type_safe"}, "input A", "Message containing sensors."},
                    {input_b_key, {"base_type_safe"}, "input B", "Message containing sensors."}}),
        make_pipes({{output_key,
                     {"base_type_safe"},
                     "output",
                     "Message container the result as a sensor message."}}),
        message_processing_policy::Exclusive, "Numerical Binary Operator",
        "The Numerical binary operator takes sensor messages on two input pipes (\"A\" and \"B\"). When any "
        "message "
        "is send to the \"control\" input pipe, the chosen binary operator is applied to the input.",
        {Component_keyword::control()}, "");
    return info;
}

bool Numerical_binary_operator_component::initialize(const Component_context&)
{
    a_.sensor_index = prop::read_unsigned(properties(), sensor_index_a_key);
    b_.sensor_index = prop::read_unsigned(properties(), sensor_index_b_key);
    // The operation and the unit are read as strings in their storage form and turned back into
    // enum values here, although the constructor gives their defaults as enum values.
    operation_ = binary_operation_info().enum_from_storage_string<Binary_operation>(
        prop::read_string(properties(), operation_key));
    unit_ = static_cast<pbc::units::Unit::UnitType>(
        units().value_from_storage_string(prop::read_string(properties(), units_key)));
    return true;
}

bool Numerical_binary_operator_component::start()
{
    // Only the flags are reset. The old values stay in the operands, but apply checks both flags
    // before it reads them.
    a_.set = false;
    b_.set = false;
    return true;
}

bool Numerical_binary_operator_component::process_message_exclusive(const std::string& input_pipe_id,
                                                                    const Input_message& message,
                                                                    const Delivery_record&)
{
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    const auto base_type = safe->get_base_type_safe()->read();
    // Every input, the control input too, needs a first sensor with a data type.
    const pbc::sensors::Sensor* sensor = first_typed_sensor(*base_type);
    // A message without such a sensor counts as handled: it stores nothing, and on the control
    // input it does not start a calculation.
    if (!sensor)
        return true;
    if (input_pipe_id == input_a_key)
        store_input_value(a_, *sensor);
    else if (input_pipe_id == input_b_key)
        store_input_value(b_, *sensor);
    else if (input_pipe_id == control_key)
        apply();
    return true;
}

// When no value is found at the index, the operand keeps its earlier value and flag, so the next
// control message computes with the older value.
void Numerical_binary_operator_component::store_input_value(Operand& operand,
                                                            const pbc::sensors::Sensor& sensor)
{
    const std::int32_t index = to_int32(operand.sensor_index);
    if (auto value = sensor_value_at(sensor, index))
    {
        operand.value = std::move(*value);
        operand.set = true;
    }
}

// Example: A delivers 3, B delivers 4, and control computes with 3 and 4. If A then delivers 5,
// nothing is sent until the next control message, which computes with 5 and 4.
void Numerical_binary_operator_component::apply()
{
    if (!a_.set || !b_.set)
    {
        // A missing operand shows only in this log line. The caller gets no failure, and
        // process_message_exclusive still returns true.
        log::Log_record_header header(log::Severity::Error);
        log::apply_log_throttle(header, error_throttle_);
        log::log_message(header, "Could not apply binary operator: at least one of the values is not set.");
        return;
    }
    // A is passed as the first operand and B as the second, which matters for operations that are
    // not commutative.
    Sensor_value result = apply_binary_operation(operation_, a_.value, b_.value);
    Base_type_builder builder{std::string()};
    add_binary_operator_output(builder, std::move(result), unit_);
    send(builder.make_message(), output_key);
}

} // namespace keldo::cmp::builtin
