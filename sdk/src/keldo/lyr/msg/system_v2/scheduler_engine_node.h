// The node "SCHEDULER_ENGINE_SERVICE": owns the service's one pipeline. It
// sets, starts and stops it on request, reports its running and recording
// state, its description, output catalog and connection statistics, starts,
// pauses and stops recording, hands remote procedure calls to the pipeline's
// components, and publishes an event whenever the pipeline or recording
// state changes.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/cmp/pb/man/pipeline_property_tracker.h"
#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/program_option.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/sch/scheduler_data.h"
#include "keldo/sch/scheduler_engine.h"
#include "keldo/util/rec/recording_manager.h"

#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp
{
class Component;
}

namespace keldo::lyr::msg::system_v2
{

// The pipeline state that the node keeps and reports.
enum class Scheduler_engine_node_state : std::int32_t
{
    No_pipeline = 0,
    Initialized = 1,
    Running = 2,
    Stopped = 3,
};

struct Scheduler_engine_node_state_text
{
    const char* identifier;
    const char* display_name;
    const char* description;
};

// "No_pipeline" ("No pipeline", "The system has no scheduler engine.") and so on.
const Scheduler_engine_node_state_text& scheduler_engine_node_state_info(Scheduler_engine_node_state state);

// The RunningState (and the same numbers of PipelineState) of a node state:
// 0 -> 0, 1 -> 2, 2 -> 1, 3 -> 3.
int running_state_of(Scheduler_engine_node_state state);
// The RecordingStateEnum of a recording manager state: 0 -> 1, 1 -> 2, 2 -> 3.
int recording_state_of(int recording_manager_state);

// One attempt to change the pipeline state. It holds the node's state-change
// flag when it could take it; when it ends, it frees the flag first and then
// runs its action.
class State_change_guard
{
  public:
    // A refusal is logged at Debug with the name of the change.
    State_change_guard(std::atomic<std::uint8_t>& flag, std::function<void()> action, std::string name);
    ~State_change_guard();
    State_change_guard(const State_change_guard&) = delete;
    State_change_guard& operator=(const State_change_guard&) = delete;

    bool holds() const { return holds_; }
    // Clears the flag now; the action still runs at the end.
    void release_flag();
    // Lets go without touching the flag or running the action: their owner
    // is gone.
    void abandon() { holds_ = false; }
    // The value found in the flag when the change was refused.
    std::uint8_t found() const { return found_; }
    // "Cannot fulfill state change request (<name>): the engine is already changing state."
    std::string refusal_text() const;

  private:
    std::atomic<std::uint8_t>* flag_;
    std::uint8_t found_ = 0;
    bool holds_ = false;
    std::function<void()> action_;
    std::string name_;
};

class Scheduler_engine_node
{
  public:
    using Event_output =
        boost::signals2::signal<void(const sys::Message_ptr&), keldo::detail::Catching_combiner<void>>;
    using Configuration_manager = std::shared_ptr<cmp::Property_container_configuration_manager_safe>;
    // The layer's catalog builder: appends the entries of the engine's pipeline; may throw.
    using Output_catalog_builder = std::function<void(
        const sch::Scheduler_data& data, keldo::pb::controlmessages::v1::OutputCatalog& catalog)>;

    // Reads the options under "v2-" and joins the bus for its message types.
    // The manager may be empty; without a catalog builder the catalog stays empty.
    Scheduler_engine_node(std::shared_ptr<sys::Service_bus> bus,
                          const boost::program_options::variables_map& variables,
                          Configuration_manager configuration_manager = nullptr,
                          Output_catalog_builder catalog_builder = nullptr);
    // Leaves the bus and the recording manager first, then drops the engine.
    ~Scheduler_engine_node();
    Scheduler_engine_node(const Scheduler_engine_node&) = delete;
    Scheduler_engine_node& operator=(const Scheduler_engine_node&) = delete;

    // Every delivered message; the answer goes back through the bus.
    void process(const sys::Message_ptr& message);
    // 1: the layer has started (SYSTEM_STARTED); 2: it stops (the pipeline is
    // shut down); others are ignored.
    void on_layer_event(int kind);

    std::shared_ptr<cmp::Component> component_by_name(const std::string& name) const;
    std::shared_ptr<sch::Scheduler_pipe> pipe_by_name(const std::string& name) const;

    // Every event message that the node publishes.
    Event_output& event_output() { return event_output_; }
    std::shared_ptr<util::rec::Recording_manager> recording_manager() const { return recording_manager_; }

    Scheduler_engine_node_state node_state() const { return node_state_.load(); }
    std::shared_ptr<sch::Scheduler_engine> engine() const;
    // A copy of the pipeline that the node reports.
    keldo::pb::controlmessages::v1::Pipeline current_pipeline() const;
    const sys::Node& node() const { return node_; }

  private:
    // Text of a failure, empty on success.
    using Outcome = std::string;

    // The three procedures that take the state-change flag, and the shutdown.
    // None lets an exception out: each leaves the node in a state that says
    // what it holds (an exception while a pipeline is set leaves no engine
    // and No_pipeline), logs the exception and answers its text.
    Outcome set_pipeline(const keldo::pb::controlmessages::v1::Pipeline& pipeline);
    Outcome start_pipeline();
    Outcome stop_pipeline();
    void shut_down() noexcept;

    Outcome replace_pipeline(const keldo::pb::controlmessages::v1::Pipeline& pipeline);
    // Drops the engine, its recorder and the running pipeline.
    void drop_engine();
    // Lets go of the engine (component destructors and all) off the caller's
    // thread, waiting for it for the engine's step bound at most; a component
    // whose release does not return by then is named and left to it.
    void release_engine(std::shared_ptr<sch::Scheduler_engine> engine) noexcept;
    // Stops the engine and the recording, each logged when it throws; the
    // text naming the components that did not stop within the engine's
    // bound ("Component 'grab' did not stop within 10 seconds."), empty
    // when every one stopped.
    Outcome stop_engine(const std::shared_ptr<sch::Scheduler_engine>& engine) noexcept;
    void stop_recording() noexcept;

    // Runs the change now or, with asynchronous stopping, on the shared pool,
    // holding the flag; the refusal or the failure of a change that runs now
    // is returned.
    Outcome schedule_state_change(std::function<Outcome()> change, const std::string& name);
    Outcome run_state_change(const std::function<Outcome()>& change, const std::string& name);
    // Publishes the pipeline state unless the node is going.
    std::function<void()> pipeline_state_publisher();
    void set_node_state(Scheduler_engine_node_state state);
    void publish_pipeline_state();
    void on_recording_state_changed(const util::rec::Recording_change_event& event);
    void publish_event(keldo::pb::controlmessages::v1::MessageBase message);

    void process_rpc(const sys::Message_ptr& message);
    void answer_running_state(keldo::pb::controlmessages::v1::MessageBase& message) const;
    void answer_output_catalog(keldo::pb::controlmessages::v1::MessageBase& message) const;
    Outcome change_recording(const std::string& name, void (util::rec::Recording_manager::*operation)());
    std::vector<std::string> rpc_component_ids() const;

    Program_option<bool> synchronous_;
    Program_option<po::Enable_option> statistics_;
    Program_option<util::Positive_time_duration> statistics_interval_;
    Program_option<std::vector<std::string>> reinitialize_;
    Program_option<po::Enable_option> store_changes_;
    Program_option<po::Enable_option> asynchronous_stopping_;

    Event_output event_output_;
    Configuration_manager configuration_manager_;
    Output_catalog_builder catalog_builder_;
    std::shared_ptr<util::rec::Recording_manager> recording_manager_;
    std::atomic<std::uint8_t> state_change_flag_{0};
    // The shutdown took the flag, so that no state change is taken after it.
    std::atomic<bool> shut_down_holds_flag_{false};
    std::atomic<Scheduler_engine_node_state> node_state_{Scheduler_engine_node_state::No_pipeline};

    // Guards the current pipeline, the engine and the recorder against the
    // handlers that read them while a posted change replaces them. Never held
    // while an engine operation runs.
    mutable std::mutex members_mutex_;
    std::shared_ptr<cmp::pb::man::Pipeline_safe> current_pipeline_;
    std::shared_ptr<sch::Scheduler_engine> engine_;
    std::unique_ptr<cmp::pb::man::Pipeline_property_tracker> recorder_;

    // Posted state changes reach the node only while it lives.
    std::shared_ptr<sys::Lifetime_gate> tasks_gate_ = std::make_shared<sys::Lifetime_gate>();
    boost::signals2::scoped_connection recording_connection_;
    // Declared last: it leaves the bus before anything else goes.
    sys::Node node_;
};

} // namespace keldo::lyr::msg::system_v2
