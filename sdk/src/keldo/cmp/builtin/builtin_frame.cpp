/*
 * Supplies the helpers that builtin components share while they are constructed and while they
 * process messages. Adding and reading property groups both go through one guard that turns an
 * exception into an Error log line, so the caller carries on with its next group. The sensor
 * helpers work as a chain: one finds the first typed sensor, the next tests a value in the list
 * its data type names, and a checked index conversion protects that access.
 */
#include "keldo/cmp/builtin/builtin_frame.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"

#include <limits>

namespace keldo::cmp::builtin
{

std::string property_group_type_name(const std::string& qualified_name)
{
    return "class " + qualified_name;
}

namespace
{

// The pattern needs two "%s": the first takes the group's type name, the second the exception
// text. Only exceptions derived from std::exception stop here; anything else thrown by run reaches
// the caller.
void run_guarded(const char* pattern, const std::string& qualified_name, const std::function<void()>& run,
                 const std::string& log_prefix)
{
    try
    {
        // Work that run finished before it threw is not undone here.
        run();
    }
    catch (const std::exception& e)
    {
        const std::string text = format(pattern, property_group_type_name(qualified_name), e.what()).str();
        KELDO_LOG(Error, log_prefix.empty() ? text : log::join_with_colon(log_prefix, text).str());
    }
}

} // namespace

void add_named_property_group(const std::string& qualified_name, const std::function<void()>& add,
                              const std::string& log_prefix)
{
    run_guarded("Could not create properties for '%s': %s", qualified_name, add, log_prefix);
}

void read_named_property_group(const std::string& qualified_name, const std::function<void()>& read,
                               const std::string& log_prefix)
{
    run_guarded("Could not get property values for '%s': %s", qualified_name, read, log_prefix);
}

void log_first_time(const char* text, const std::string& instance_id)
{
    // This logs on every call. The once-per-start rule comes from the caller, which asks
    // First_time_flag::take() first.
    KELDO_LOG(Debug, format(text, instance_id));
}

std::int32_t to_int32(std::uint32_t value)
{
    // 2147483647 passes and 2147483648 throws. Without the check the larger value would turn
    // negative and slip past an upper bound test such as the one in non_zero_at.
    if (value > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();
    return static_cast<std::int32_t>(value);
}

const pbc::sensors::Sensor* first_typed_sensor(const pbc::BaseType& base_type)
{
    // Only sensor 0 counts: if it states no data type the result is null, even when a later sensor
    // does.
    if (base_type.sensors_size() == 0 || !base_type.sensors(0).has_data())
        return nullptr;
    // The pointer refers into the container, so the caller has to keep the container alive, and
    // locked if it is shared, while using it.
    return &base_type.sensors(0);
}

namespace
{
template <typename List> bool non_zero_at(const List& list, std::uint32_t index)
{
    // The conversion comes before the size test, so an index of 2^31 or more throws even for an
    // empty list.
    const std::int32_t i = to_int32(index);
    // For a list of two values, index 1 is read and index 2 gives false without touching the list.
    return i < list.size() && list.Get(i) != 0;
}
} // namespace

bool numeric_value_is_non_zero(const pbc::sensors::Sensor& sensor, std::uint32_t index)
{
    using pbc::sensors::Sensor;
    // The stated data type alone picks the list. A sensor marked INTEGER that holds only double
    // values therefore gives false.
    switch (sensor.data())
    {
    case Sensor::INTEGER:
        return non_zero_at(sensor.intvalue(), index);
    case Sensor::DOUBLE:
        return non_zero_at(sensor.doublevalue(), index);
    case Sensor::FLOAT:
        return non_zero_at(sensor.floatvalue(), index);
    case Sensor::LONG:
        return non_zero_at(sensor.longvalue(), index);
    case Sensor::UNSIGNED_INTEGER:
        return non_zero_at(sensor.unsignedintvalue(), index);
    case Sensor::UNSIGNED_LONG:
        return non_zero_at(sensor.unsignedlongvalue(), index);
    default:
        return false;
    }
}

std::shared_ptr<pbc::BaseType> copy_container(const Component::Input_message& message)
{
    const auto safe = message_cast<msg::Base_type_safe_message>(message);
    const auto container = safe->get_base_type_safe()->read();
    // The copy is made while the read access above is still held; it ends on return, and the
    // caller owns a container it can change without affecting the message.
    return std::make_shared<pbc::BaseType>(*container);
}

Component_pipes make_pipes(const std::vector<Pipe_declaration>& declarations)
{
    // The table is local, so a type list that throws leaves the caller with no partly filled
    // table.
    Component_pipes pipes;
    for (const Pipe_declaration& d : declarations)
        pipes.emplace(d.key,
                      Component_pipe(Message_type_set(d.message_types), d.display_name, d.description));
    return pipes;
}

} // namespace keldo::cmp::builtin
