// A component whose description and overridable operations a test sets, and
// which counts the calls of those operations.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/property_id_to_value_map.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::test
{

// Pipe id and the message type names that it accepts.
using Pipe_spec = std::pair<std::string, std::vector<std::string>>;

// Inputs and outputs go through the same lambda. A pipe's id doubles as its first text and its
// second text stays empty, so {"input", {"A", "B"}} becomes one entry under "input" that accepts A
// and B.
inline cmp::Component_info make_component_info(std::string type_name, std::string display_name,
                                               const std::vector<Pipe_spec>& inputs,
                                               const std::vector<Pipe_spec>& outputs, std::int32_t policy)
{
    const auto pipes = [](const std::vector<Pipe_spec>& specs)
    {
        cmp::Component_pipes result;
        for (const auto& [id, types] : specs)
            result.emplace(id, cmp::Component_pipe(cmp::Message_type_set(types), Message_text(id, false),
                                                   Message_text("", false)));
        return result;
    };
    return cmp::Component_info(std::move(type_name), pipes(inputs), pipes(outputs), policy,
                               Message_text(std::move(display_name), false), Message_text("", false), {}, "");
}

// Stored values of the three base properties.
inline cmp::Property_id_to_value_map base_values(std::string instance_id,
                                                 std::string failure_handling = "Abort_starting_pipeline",
                                                 std::string user_data = "")
{
    cmp::Property_id_to_value_map values;
    // Each assignment replaces the whole value list with one text, so base_values("a") gives
    // user_data a single empty text rather than no value at all.
    values["instance_id"].values = {std::move(instance_id)};
    values["component_start_failure_handling"].values = {std::move(failure_handling)};
    values["user_data"].values = {std::move(user_data)};
    return values;
}

// Each override counts its call and then runs the matching hook. With an empty hook the lifecycle
// operations succeed, no runnables are made, and messages go to the base class. Because the count
// comes first, a hook that returns false or throws is still counted, and a hook that reads its
// counter finds its own call included.
class Probe_component : public cmp::Component
{
  public:
    // The base is constructed before info_, so the description can be read only once this
    // constructor has finished.
    explicit Probe_component(cmp::Component_info info, const cmp::Property_id_to_value_map* values = nullptr)
        : Component(values), info_(std::move(info))
    {
    }

    const cmp::Component_info& get_component_info() const override { return info_; }

    // Assign hooks before another thread can run the component: the counters are atomic, but
    // replacing a std::function while it is being read is a data race.
    std::function<bool(const cmp::Component_context&)> on_initialize;
    std::function<Blocking_runnables(const cmp::Component_context&)> on_create_runnables;
    std::function<bool()> on_start;
    std::function<bool()> on_stop;
    // Both processing operations; unset: the base's default.
    std::function<bool(const std::string&, const Input_message&, const cmp::Delivery_record&)> on_message;

    std::atomic<int> initialize_calls{0};
    std::atomic<int> create_runnables_calls{0};
    std::atomic<int> start_calls{0};
    std::atomic<int> stop_calls{0};
    // Counts both processing operations together, so it does not tell which of the two was called.
    std::atomic<int> message_calls{0};

  protected:
    bool initialize(const cmp::Component_context& context) override
    {
        ++initialize_calls;
        return on_initialize ? on_initialize(context) : true;
    }
    Blocking_runnables create_blocking_runnables(const cmp::Component_context& context) override
    {
        ++create_runnables_calls;
        return on_create_runnables ? on_create_runnables(context) : Blocking_runnables();
    }
    bool start() override
    {
        ++start_calls;
        return on_start ? on_start() : true;
    }
    bool stop() override
    {
        ++stop_calls;
        return on_stop ? on_stop() : true;
    }
    bool process_message(const std::string& pipe, const Input_message& message,
                         const cmp::Delivery_record& record) override
    {
        ++message_calls;
        // The qualified name runs the base version; an unqualified call would dispatch back to
        // this override and recurse without end.
        return on_message ? on_message(pipe, message, record)
                          : Component::process_message(pipe, message, record);
    }
    bool process_message_exclusive(const std::string& pipe, const Input_message& message,
                                   const cmp::Delivery_record& record) override
    {
        ++message_calls;
        return on_message ? on_message(pipe, message, record)
                          : Component::process_message_exclusive(pipe, message, record);
    }

  private:
    cmp::Component_info info_;
};

} // namespace keldo::test
