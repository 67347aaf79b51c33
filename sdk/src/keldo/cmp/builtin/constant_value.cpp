/*
 * Sends a configured list of values as one sensor whenever a message triggers it. Initialization
 * loads name, unit, value text and data type from the properties. A message on the clock pipe must
 * carry a non-zero number to trigger, while one on the other input pipe triggers by arriving. The
 * value text is split and converted anew for each trigger, so a text that does not fit the data
 * type shows up as an exception then and not at initialization.
 */
#include "keldo/cmp/builtin/constant_value.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/network_behaviors.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/exception.h"

#include <boost/lexical_cast.hpp>

#include <limits>
#include <vector>

namespace keldo::cmp::builtin
{

namespace
{

const std::string clk_key = "clk";
const std::string input_key = "input";
const std::string output_key = "output";

using pbc::sensors::Sensor;

// Any non-zero first value triggers, so -3 does as well as 1.0. A container without sensors, or
// whose first sensor states no data type or holds text, does not.
bool clock_triggers(const Component::Input_message& message)
{
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    // This read access must outlive the sensor pointer below, which refers into the container.
    const auto container = safe->get_base_type_safe()->read();
    const Sensor* sensor = first_typed_sensor(*container);
    return sensor && numeric_value_is_non_zero(*sensor, 0);
}

// Converts every element before anything is written, so that one bad
// element sends nothing.
template <typename T, typename Add>
void add_converted(const std::vector<std::string>& elements, Sensor_handle sensor, Add add)
{
    // T has to match the list that add writes to. With int32, "1,x" converts 1 and then throws
    // boost::bad_lexical_cast at x, before the second loop has touched the sensor.
    std::vector<T> values;
    values.reserve(elements.size());
    for (const std::string& element : elements)
        values.push_back(boost::lexical_cast<T>(element));
    for (const T& value : values)
        (sensor.*add)(value);
}

} // namespace

const std::string Constant_value::name_key = "name_id";
const std::string Constant_value::units_key = "units_id";
const std::string Constant_value::value_key = "value_id";
const std::string Constant_value::type_key = "type_id";

Constant_value::Constant_value(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(name_key, prop::make_text_property("Name", "The name.", sensor_name_));
    // Unit and type are offered as choices and stored as text, which initialize() turns back into
    // numbers through the same tables.
    add_property(units_key, prop::make_unit_choice_property("Unit", "Unit", unit_));
    add_property(value_key, prop::make_text_property("Value", "The value.", value_text_));
    add_property(type_key, prop::make_enum_choice_property("Type", "Type", sensor_data_types(), data_type_));
}

Constant_value::~Constant_value() = default;

const Component_info& Constant_value::component_info()
{
    // Built on the first call and shared by all instances. The pipe keys must be the same strings
    // that processing compares with and sends to, so both use the constants above.
    static const Component_info info(
        "keldo::cmp::msg::Constant_value",
        make_pipes({{clk_key,
                     {"base_type_safe"},
                     "clock",
                     "Send a sensor message container a double with value 1.0 here to send the constant "
                     "value to the "
                     "output."},
                    {input_key,
                     {"base_type_safe"},
                     "input",
                     "Send any messages here to send the constant value to the output."}}),
        make_pipes({{output_key, {"any"}, "out", "Produces a sensor with the constant value."}}), 1,
        "Constant Value", "Sends a constant value when triggered.", {Component_keyword::control()}, "");
    return info;
}

bool Constant_value::initialize(const Component_context&)
{
    sensor_name_ = prop::read_string(properties(), name_key);
    unit_ = units().value_from_storage_string(prop::read_string(properties(), units_key));
    // The text is kept as entered; splitting and number conversion wait for emit().
    value_text_ = prop::read_string(properties(), value_key);
    data_type_ = sensor_data_types().value_from_storage_string(prop::read_string(properties(), type_key));
    return true;
}

bool Constant_value::process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                               const Delivery_record&)
{
    // The content is examined for the clock pipe only, so a message of another class on the other
    // pipe is not cast here and still triggers. A clock value of 0 returns true and sends nothing.
    if (input_pipe_id == clk_key && !clock_triggers(message))
        return true;
    emit();
    return true;
}

// Needs the members set by initialize(). An exception from here passes through
// process_message_exclusive, and nothing has been sent by then because the send is the last step.
void Constant_value::emit()
{
    Base_type_builder builder{std::string()};
    builder.set_source_id(instance_id());
    const std::vector<std::string> elements = prop::split_comma_list(value_text_);
    // Checked before the cast because the dimension is a 32-bit signed number; a larger count
    // would not survive the conversion.
    if (elements.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();
    const auto count = static_cast<std::int32_t>(elements.size());

    // One element gives a SCALAR of dimension 1, and any other count a VECTOR: "1,2,3" has
    // dimension 3. The dimension is written before the values, so the switch below has to add
    // exactly one value per element.
    const Sensor_handle sensor = builder.add_sensor()
                                     .set_name(sensor_name_)
                                     .set_unit(static_cast<pbc::units::Unit::UnitType>(unit_))
                                     .set_structure(count == 1 ? Sensor::SCALAR : Sensor::VECTOR)
                                     .add_dimension(count);
    // Each case pairs the data type with its C++ type and the matching add method; a new numeric
    // type needs all three. The type decides which texts are accepted: "1.5" works as DOUBLE but
    // throws as INTEGER, and "3000000000" exceeds INTEGER but fits UNSIGNED_INTEGER.
    switch (data_type_)
    {
    case Sensor::INTEGER:
        add_converted<std::int32_t>(elements, sensor, &Sensor_handle::add_int_value);
        break;
    case Sensor::DOUBLE:
        add_converted<double>(elements, sensor, &Sensor_handle::add_double_value);
        break;
    case Sensor::FLOAT:
        add_converted<float>(elements, sensor, &Sensor_handle::add_float_value);
        break;
    case Sensor::LONG:
        add_converted<std::int64_t>(elements, sensor, &Sensor_handle::add_long_value);
        break;
    case Sensor::UNSIGNED_INTEGER:
        add_converted<std::uint32_t>(elements, sensor, &Sensor_handle::add_unsigned_int_value);
        break;
    case Sensor::UNSIGNED_LONG:
        add_converted<std::uint64_t>(elements, sensor, &Sensor_handle::add_unsigned_long_value);
        break;
    default:
        // Every data type without a case above ends here, and its elements are added as text
        // without conversion.
        for (const std::string& element : elements)
            sensor.add_string_value(element);
        break;
    }
    // The triggering message is not handed to the send, unlike in Constant_ascii, which passes it
    // to send_derived.
    send(builder.make_message(), output_key);
}

} // namespace keldo::cmp::builtin
