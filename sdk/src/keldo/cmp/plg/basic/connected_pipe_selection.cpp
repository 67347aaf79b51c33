#include "keldo/cmp/plg/basic/connected_pipe_selection.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/pipe_connection_check.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <limits>

namespace keldo::cmp::plg::basic
{

namespace pbc = keldo::pb::container::v1;

void Connected_pipe_selection::scan(const Component_context& context, const std::string& instance_id,
                                    const Numbered_pipes& table, Pipe_direction direction,
                                    const std::string& log_name)
{
    connected_.clear();
    current_ = -1;
    if (const auto connections = cmp::connection_information(context, log_name, true))
    {
        for (const auto& [number, key] : table)
        {
            const auto count = direction == Pipe_direction::input
                                   ? connections->input_connection_count(instance_id, key)
                                   : connections->output_connection_count(instance_id, key);
            if (count != 0)
                connected_.emplace_back(number, key);
        }
    }
    if (!connected_.empty())
        current_ = 0;
    const std::string kind = direction == Pipe_direction::input ? "input" : "output";
    if (connected_.empty())
        KELDO_LOG(Warning, prefix_message(log_name, "No connected data " + kind + " pipe."));
    else if (connected_.size() == 1)
        KELDO_LOG(Warning, prefix_message(log_name, "Only one connected data " + kind + " pipe."));
}

std::vector<std::string> Connected_pipe_selection::connected_keys() const
{
    std::vector<std::string> keys;
    for (const auto& entry : connected_)
        keys.push_back(entry.second);
    return keys;
}

std::optional<std::string> Connected_pipe_selection::current_key() const
{
    const int position = current_;
    if (position < 0 || position >= static_cast<int>(connected_.size()))
        return std::nullopt;
    return connected_[static_cast<std::size_t>(position)].second;
}

void Connected_pipe_selection::move(int step)
{
    const int size = static_cast<int>(connected_.size());
    if (size == 0)
        return;
    int position = current_;
    while (!current_.compare_exchange_weak(position, ((position < 0 ? 0 : position) + step + size) % size))
    {
    }
}

void Connected_pipe_selection::select_next()
{
    move(1);
}

void Connected_pipe_selection::select_previous()
{
    move(-1);
}

bool Connected_pipe_selection::select_key(const std::string& key)
{
    for (std::size_t i = 0; i < connected_.size(); ++i)
        if (connected_[i].second == key)
        {
            current_ = static_cast<int>(i);
            return true;
        }
    return false;
}

bool Connected_pipe_selection::select_number(std::uint32_t number)
{
    for (std::size_t i = 0; i < connected_.size(); ++i)
        if (connected_[i].first == number)
        {
            current_ = static_cast<int>(i);
            return true;
        }
    return false;
}

void Connected_pipe_selection::apply_control(const pbc::BaseType& control, std::uint32_t element_index,
                                             const char* invalid_number_pattern, const std::string& log_name)
{
    for (const auto& command : control.commands())
    {
        if (!command.HasExtension(pbc::commands::PTZ::ptzCommand))
            continue;
        for (const auto& button : command.GetExtension(pbc::commands::PTZ::ptzCommand).buttonidpressed())
        {
            if (button == "NEXT")
                select_next();
            else if (button == "PREVIOUS")
                select_previous();
        }
    }
    if (control.sensors_size() == 0)
        return;
    const auto& sensor = control.sensors(0);
    if (sensor.has_data() && sensor.data() == pbc::sensors::Sensor::DOUBLE)
    {
        const auto index = builtin::to_int32(element_index);
        if (sensor.doublevalue_size() > index)
        {
            if (sensor.doublevalue(index) > 0.0)
                select_next();
            else
                select_previous();
        }
    }
    if (sensor.has_data() && sensor.intvalue_size() > 0)
    {
        const std::int32_t number = sensor.intvalue(0);
        if (number < 0)
            throw Bad_cast_to();
        if (!select_number(static_cast<std::uint32_t>(number)))
            KELDO_LOG(Error, prefix_message(log_name,
                                            format_string(invalid_number_pattern, std::to_string(number))));
    }
}

} // namespace keldo::cmp::plg::basic
