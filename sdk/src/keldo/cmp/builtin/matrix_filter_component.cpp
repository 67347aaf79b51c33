#include "keldo/cmp/builtin/matrix_filter_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/builtin/sensor_selection.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <iostream>

namespace keldo::cmp::builtin
{

namespace
{

using keldo::pb::container::v1::sensors::Sensor;
using Window = Matrix_filter_component::Window;

// End minus start as a 32-bit signed difference.
std::int32_t extent(std::uint32_t start, std::uint32_t end)
{
    return static_cast<std::int32_t>(end - start);
}

// The window of the sensor's value list. A scalar keeps its first value; a
// vector is one row of Dimension[0] elements; anything else a row-major matrix
// of Dimension[0] x Dimension[1]. The window is clipped to the declared size,
// and declared elements that the list does not hold read as 0, so that no
// index reaches beyond the list. The declared size is outside input too, and
// is bounded by the values the list holds: a vector ends with its last value,
// and a matrix with the last row that holds one (a row the values fill only
// in part is padded), so that a message cannot claim a size that makes the
// output far larger than itself.
template <typename List> List filter_values(const Sensor& sensor, const List& values, const Window& window)
{
    List result;
    const std::int64_t count = values.size();
    using Value = typename List::value_type;
    const auto value_at = [&](std::int64_t index) { return index < count ? values.Get(index) : Value(0); };
    if (sensor.structure() == Sensor::SCALAR && count > 0)
    {
        result.Add(values.Get(0));
    }
    else if (sensor.structure() == Sensor::VECTOR && sensor.dimension_size() >= 1)
    {
        const std::int64_t length = std::min<std::int64_t>(sensor.dimension(0), count);
        const std::int64_t first = to_int32(window.column_start);
        const std::int64_t end = std::min<std::int64_t>(length, to_int32(window.column_end));
        for (std::int64_t i = first; i < end; ++i)
            result.Add(value_at(i));
    }
    else if (sensor.dimension_size() >= 2)
    {
        const std::int64_t columns = sensor.dimension(1);
        // Rows that hold at least one value, and columns that can.
        const std::int64_t filled_rows = columns > 0 ? (count + columns - 1) / columns : 0;
        const std::int64_t rows = std::min<std::int64_t>(sensor.dimension(0), filled_rows);
        const std::int64_t row_first = to_int32(window.row_start);
        const std::int64_t row_end = std::min<std::int64_t>(rows, to_int32(window.row_end));
        const std::int64_t column_first = to_int32(window.column_start);
        const std::int64_t column_end =
            std::min({columns, count, static_cast<std::int64_t>(to_int32(window.column_end))});
        for (std::int64_t i = row_first; i < row_end; ++i)
            for (std::int64_t j = column_first; j < column_end; ++j)
                result.Add(value_at(i * columns + j));
    }
    return result;
}

// Copies the window of the input's list into the output's; false for a data
// type without a numeric list.
bool window_values(const Sensor& input, Sensor& output, const Window& window)
{
    switch (input.data())
    {
    case Sensor::INTEGER:
        *output.mutable_intvalue() = filter_values(input, input.intvalue(), window);
        break;
    case Sensor::DOUBLE:
        *output.mutable_doublevalue() = filter_values(input, input.doublevalue(), window);
        break;
    case Sensor::FLOAT:
        *output.mutable_floatvalue() = filter_values(input, input.floatvalue(), window);
        break;
    case Sensor::LONG:
        *output.mutable_longvalue() = filter_values(input, input.longvalue(), window);
        break;
    case Sensor::UNSIGNED_INTEGER:
        *output.mutable_unsignedintvalue() = filter_values(input, input.unsignedintvalue(), window);
        break;
    case Sensor::UNSIGNED_LONG:
        *output.mutable_unsignedlongvalue() = filter_values(input, input.unsignedlongvalue(), window);
        break;
    default:
        return false;
    }
    output.set_data(input.data());
    return true;
}

// Follows the configured window, not the number of values taken.
void set_shape(Sensor& output, const Window& window)
{
    const std::int64_t rows = extent(window.row_start, window.row_end);
    const std::int64_t columns = extent(window.column_start, window.column_end);
    const std::int64_t count = rows * columns;
    if (count == 1)
    {
        output.set_structure(Sensor::SCALAR);
        output.add_dimension(1);
    }
    else if (count == rows || count == columns)
    {
        output.set_structure(Sensor::VECTOR);
        output.add_dimension(static_cast<std::int32_t>(columns));
    }
    else
    {
        output.set_structure(Sensor::MATRIX);
        output.add_dimension(static_cast<std::int32_t>(rows));
        output.add_dimension(static_cast<std::int32_t>(columns));
    }
}

} // namespace

const std::string Matrix_filter_component::sensor_name_key = "sensor_name_id";
const std::string Matrix_filter_component::sensor_index_key = "sensor_index_id";
const std::string Matrix_filter_component::row_start_key = "row_start_id";
const std::string Matrix_filter_component::row_end_key = "row_end_id";
const std::string Matrix_filter_component::column_start_key = "column_start_id";
const std::string Matrix_filter_component::column_end_key = "column_end_id";

Matrix_filter_component::Matrix_filter_component(const Property_id_to_value_map* values)
    : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(sensor_name_key, make_sensor_name_property());
    add_property(
        sensor_index_key,
        prop::make_text_property(
            "Sensor Index",
            "Optional index of the filtered sensor message that should be allowed through the filter.", ""));
    add_property(row_start_key,
                 prop::make_unsigned_property("Row Start Index",
                                              "Start index of the matrix row that should be filtered", 0));
    add_property(row_end_key, prop::make_unsigned_property(
                                  "Row End Index", "End index of the matrix row that should be filtered", 1));
    add_property(column_start_key,
                 prop::make_unsigned_property("Column Start Index",
                                              "Start index of the matrix column that should be filtered", 0));
    add_property(column_end_key,
                 prop::make_unsigned_property("Column End Index",
                                              "End index of the matrix column that should be filtered", 1));
}

Matrix_filter_component::~Matrix_filter_component() = default;

const Component_info& Matrix_filter_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Matrix_filter_component",
        sensor_selection_input_pipes(), sensor_selection_output_pipes(),
        message_processing_policy::Concurrent, "Matrix Filter",
        "The Matrix Filter reads an incoming message containing sensors,\n"
        "and passes only the sensor with the specified requierments. When Sensor Name is not empty, the "
        "sensors with "
        "the correct name are let through.\n"
        "Else the sensor at the specified index is let through. The matrix in the sensor is filtered based "
        "in the "
        "given indices.\n\n"
        "Helpful in scenarios where only a single complex sensor is required.",
        {Component_keyword::control()}, "");
    return info;
}

bool Matrix_filter_component::initialize(const Component_context&)
{
    sensor_name_ = prop::read_string(properties(), sensor_name_key);
    const std::string index_text = prop::read_string(properties(), sensor_index_key);
    sensor_index_.reset();
    if (!index_text.empty())
    {
        // Parsed as an unsigned 32-bit number (a "-" negates modulo 2^32), so
        // that a text above 2^31 - 1 gives a negative index, which matches no position.
        try
        {
            sensor_index_ = static_cast<std::int32_t>(boost::lexical_cast<std::uint32_t>(index_text));
        }
        catch (const boost::bad_lexical_cast&)
        {
            KELDO_LOG(Warning, "Invalid sensor index: Should be a valid integer");
        }
    }
    window_.row_start = prop::read_unsigned(properties(), row_start_key);
    window_.row_end = prop::read_unsigned(properties(), row_end_key);
    window_.column_start = prop::read_unsigned(properties(), column_start_key);
    window_.column_end = prop::read_unsigned(properties(), column_end_key);
    if (extent(window_.row_start, window_.row_end) < 0)
    {
        KELDO_LOG(Error, "Invalid indiced: Row start cannot be higher then end.");
        return false;
    }
    if (extent(window_.column_start, window_.column_end) < 0)
    {
        KELDO_LOG(Error, "Invalid indiced: Column start cannot be higher then end.");
        return false;
    }
    return true;
}

bool Matrix_filter_component::start()
{
    first_selection_.clear();
    return true;
}

bool Matrix_filter_component::process_message(const std::string& input_pipe_id, const Input_message& message,
                                              const Delivery_record&)
{
    auto copy = copy_container(message);
    if (sensor_name_.empty() || copy->sensors_size() == 0)
        return true;
    google::protobuf::RepeatedPtrField<Sensor> inputs;
    inputs.Swap(copy->mutable_sensors());
    for (int position = 0; position < inputs.size(); ++position)
    {
        const Sensor& input = inputs.Get(position);
        if (!input.has_name() || input.name() != sensor_name_ ||
            (sensor_index_ && *sensor_index_ != position))
            continue;
        Sensor& output = *copy->add_sensors();
        output.set_name(sensor_name_);
        set_shape(output, window_);
        if (input.data() == Sensor::STRING)
        {
            KELDO_LOG(Warning, "DataType String not implemented, ignoring");
            return true;
        }
        if (!window_values(input, output, window_))
        {
            KELDO_LOG(Warning, "Message had unknown unit type, ignoring");
            return true;
        }
    }
    if (copy->sensors_size() == 0)
        return true;
    if (first_selection_.take())
        log_first_time("Matrix filter '%s' has functioned for the first time since start.", instance_id());
    return send_derived(input_pipe_id, message,
                        make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(std::move(copy))),
                        sensor_output_pipe_key);
}

} // namespace keldo::cmp::builtin
