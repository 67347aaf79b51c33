#include "keldo/cmp/builtin/inverter_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace keldo::cmp::builtin
{

namespace
{

using keldo::pb::container::v1::sensors::Sensor;

const std::string input_key = "input";
const std::string output_key = "output";

const char* const inverter_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="35.0891" height="36.0291" viewBox="0 0 35.0891 36.0291">)svg"
    R"svg(<title>inverter_component_blue</title>)svg"
    R"svg(<path fill="#1cb8e8" d="M4 0H13.5V2.5H21.6V0H31.1A4 4 0 0 1 35.0891 4V32.0291A4 4 0 0 1 31.1 36.0291H21.6V33.5)svg"
    R"svg(H13.5V36.0291H4A4 4 0 0 1 0 32.0291V4A4 4 0 0 1 4 0Z"/>)svg"
    R"svg(<g fill="none" stroke="#414042" stroke-width="2.2" stroke-linecap="round">)svg"
    R"svg(<path d="M8.5 18A9 9 0 0 1 26.5 18"/><path d="M26.5 18A9 9 0 0 1 8.5 18"/></g>)svg"
    R"svg(<path fill="#414042" d="M24 15.5L26.5 19L29 15.5Z"/><path fill="#414042" d="M6 20.5L8.5 17L11 20.5Z"/>)svg"
    R"svg(<circle fill="#414042" cx="17.5446" cy="18.0146" r="1.6"/></svg>)svg";

// Negated and rounded half away from zero in double precision, then clamped
// to the type: no value overflows, and NaN stays NaN.
template <typename T> T inverted(T value)
{
    const double negated = std::round(-static_cast<double>(value));
    if constexpr (std::is_integral_v<T>)
    {
        // 2^63 and 2^31 are exact doubles; the type's maximum may not be.
        constexpr double upper = -static_cast<double>(std::numeric_limits<T>::min());
        if (negated >= upper)
            return std::numeric_limits<T>::max();
        if (negated < static_cast<double>(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        return static_cast<T>(negated);
    }
    else
    {
        constexpr double largest = static_cast<double>(std::numeric_limits<T>::max());
        if (negated > largest)
            return std::numeric_limits<T>::max();
        if (negated < -largest)
            return -std::numeric_limits<T>::max();
        return static_cast<T>(negated);
    }
}

template <typename List> bool invert_list(List& list)
{
    for (auto& value : list)
        value = inverted(value);
    return !list.empty();
}

// Every sensor, with or without a data type; unsigned values and texts stay.
bool invert(Sensor& sensor)
{
    bool changed = invert_list(*sensor.mutable_intvalue());
    changed = invert_list(*sensor.mutable_longvalue()) || changed;
    changed = invert_list(*sensor.mutable_doublevalue()) || changed;
    changed = invert_list(*sensor.mutable_floatvalue()) || changed;
    return changed;
}

} // namespace

Inverter_component::Inverter_component(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
}

Inverter_component::~Inverter_component() = default;

const Component_info& Inverter_component::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Inverter_component",
        make_pipes({{input_key, {"base_type_safe"}, "Input", "Sensor messages."}}),
        make_pipes({{output_key, {"base_type_safe"}, "Output", "The inverted sensor messages."}}),
        message_processing_policy::Concurrent, "Inverter",
        "The Inverter reads all values from sensor messages and inverts them.\n\n"
        "Positive values will become negative and vice-versa.\n"
        "The values 25, -19, 0 will become -25, 19, 0, respectively.",
        {Component_keyword::control()}, inverter_icon);
    return info;
}

bool Inverter_component::start()
{
    first_change_.clear();
    return true;
}

bool Inverter_component::process_message(const std::string& input_pipe_id, const Input_message& message,
                                         const Delivery_record&)
{
    auto copy = copy_container(message);
    bool changed = false;
    for (Sensor& sensor : *copy->mutable_sensors())
        changed = invert(sensor) || changed;
    if (changed && first_change_.take())
        log_first_time("Inverter '%s' has inverted for the first time since start.", instance_id());
    return send_derived(input_pipe_id, message,
                        make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(std::move(copy))),
                        output_key);
}

} // namespace keldo::cmp::builtin
