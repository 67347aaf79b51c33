#include "keldo/cmp/pipe_connection_check.h"

#include "keldo/cmp/component.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <any>
#include <variant>

namespace keldo::cmp
{
namespace
{
using Information_pointer = std::shared_ptr<const Connection_information>;

// The engine stores its scheduler data as a plain pointer; shared pointers are taken too.
Information_pointer from_any(const std::any& value)
{
    const auto unowned = [](const Connection_information* pointer)
    { return pointer ? Information_pointer(pointer, [](const Connection_information*) {}) : nullptr; };
    if (const auto* p = std::any_cast<const Connection_information*>(&value))
        return unowned(*p);
    if (const auto* p = std::any_cast<Connection_information*>(&value))
        return unowned(*p);
    if (const auto* p = std::any_cast<std::shared_ptr<const Connection_information>>(&value))
        return *p;
    if (const auto* p = std::any_cast<std::shared_ptr<Connection_information>>(&value))
        return *p;
    return nullptr;
}

void log_line(log::Severity severity, const std::string& log_name, const Message_text& text)
{
    log::log_message(severity, log::join_with_colon(log_name, text.str()));
}

// The instance id as its property holds it now; a neighbour may not have
// been initialized since it was set.
std::string instance_id_of(const Component& component)
{
    if (const auto property = component.properties().find_property("instance_id"))
    {
        const Property_value value = property->get_value();
        if (const auto* text = std::get_if<std::string>(&value))
            return *text;
    }
    return component.instance_id();
}

std::string bound_text(const std::optional<std::size_t>& bound, const char* absent)
{
    return bound ? std::to_string(*bound) : std::string(absent);
}

std::optional<Connected_components> check(const Connection_information::Component_set& found,
                                          const Component_pipes& pipes, const std::string& pipe,
                                          const char* direction, const Connection_count_range& range,
                                          const std::optional<std::set<std::string>>& allowed_types,
                                          const std::string& log_name, bool log)
{
    const auto described = pipes.find(pipe);
    const std::string pipe_name = described == pipes.end() ? pipe : described->second.display_name().str();
    Connected_components components(found.begin(), found.end());
    if (allowed_types)
    {
        for (const auto& component : components)
        {
            if (allowed_types->count(component->get_component_info().type_name()) == 0)
            {
                log_line(log::Severity::Error, log_name,
                         format("Component '%s' connected to %s pipe '%s' has an invalid type.",
                                instance_id_of(*component), direction, pipe_name));
                return std::nullopt;
            }
        }
    }
    const std::size_t count = components.size();
    if ((range.minimum && count < *range.minimum) || (range.maximum && count > *range.maximum))
    {
        log_line(log::Severity::Error, log_name,
                 format("%s component(s) connected to %s pipe '%s'. Should be %s-%s.", std::to_string(count),
                        direction, pipe_name, bound_text(range.minimum, "0"),
                        bound_text(range.maximum, "any")));
        return std::nullopt;
    }
    if (log)
    {
        if (count == 0)
            log_line(log::Severity::Info, log_name,
                     format("No component connected to %s pipe '%s'.", direction, pipe_name));
        else if (count == 1)
            log_line(log::Severity::Debug, log_name,
                     format("Single component '%s' connected to %s pipe '%s'.",
                            instance_id_of(*components.front()), direction, pipe_name));
        else
            log_line(log::Severity::Debug, log_name,
                     format("%s components connected to %s pipe '%s'.", std::to_string(count), direction,
                            pipe_name));
    }
    return components;
}
std::optional<Connected_components>
check_interval(const Connection_information::Component_set& found, const Component_pipes& pipes,
               const std::string& pipe, const char* direction, const Connection_count_interval& range,
               const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name)
{
    const auto described = pipes.find(pipe);
    const std::string pipe_name = described == pipes.end() ? pipe : described->second.display_name().str();
    const std::uint64_t count = found.size();
    if (!range.contains(count))
    {
        const std::string low = std::to_string(range.minimum());
        const std::string high = std::to_string(range.maximum());
        log_line(log::Severity::Error, log_name,
                 format("%s component(s) connected to %s pipe '%s'. Should be %s-%s.", std::to_string(count),
                        direction, pipe_name, low, high));
        return std::nullopt;
    }
    // The count fits: the same type check and report as the range form.
    return check(found, pipes, pipe, direction, Connection_count_range{}, allowed_types, log_name, true);
}
} // namespace

std::optional<Connected_components> check_input_pipe_connections(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& input_pipe, const Connection_count_interval& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name)
{
    return check_interval(connections.upstream_components(instance_id, input_pipe), info.input_pipes(),
                          input_pipe, "input", range, allowed_types, log_name);
}

std::optional<Connected_components> check_output_pipe_connections(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& output_pipe, const Connection_count_interval& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name)
{
    return check_interval(connections.downstream_components(instance_id, output_pipe), info.output_pipes(),
                          output_pipe, "output", range, allowed_types, log_name);
}

std::shared_ptr<Component> single_output_pipe_component(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& output_pipe, const Connection_count_interval& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name)
{
    const auto components = check_output_pipe_connections(connections, instance_id, info, output_pipe, range,
                                                          allowed_types, log_name);
    if (!components || components->empty())
        return nullptr;
    if (components->size() > 1)
    {
        const auto described = info.output_pipes().find(output_pipe);
        const std::string pipe_name =
            described == info.output_pipes().end() ? output_pipe : described->second.display_name().str();
        log_line(log::Severity::Debug, log_name,
                 format("Using component '%s' connected to output pipe '%s'.",
                        instance_id_of(*components->front()), pipe_name));
    }
    return components->front();
}

std::shared_ptr<const Connection_information> connection_information(const Component_context& context,
                                                                     const std::string& log_name, bool report)
{
    auto information = from_any(context.find("connection_information"));
    if (!information && report)
        log_line(log::Severity::Error, log_name, "Unable to access scheduler engine.");
    return information;
}

std::optional<Connected_components> check_input_pipe_connections(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& input_pipe, const Connection_count_range& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name, bool log)
{
    return check(connections.upstream_components(instance_id, input_pipe), info.input_pipes(), input_pipe,
                 "input", range, allowed_types, log_name, log);
}

std::optional<Connected_components> check_output_pipe_connections(
    const Connection_information& connections, const std::string& instance_id, const Component_info& info,
    const std::string& output_pipe, const Connection_count_range& range,
    const std::optional<std::set<std::string>>& allowed_types, const std::string& log_name, bool log)
{
    return check(connections.downstream_components(instance_id, output_pipe), info.output_pipes(),
                 output_pipe, "output", range, allowed_types, log_name, log);
}

bool has_input_connection(const Connection_information& connections, const std::string& instance_id,
                          const std::string& input_pipe)
{
    return connections.input_connection_count(instance_id, input_pipe) > 0;
}

} // namespace keldo::cmp
