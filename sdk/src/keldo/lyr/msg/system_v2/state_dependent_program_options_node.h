// The node "STATE_DEP_PROG_OPT_NODE": the service's own pipeline. At start it
// reads the pipeline file of "v2-pipeline"; once the system has started it
// sets that pipeline on the scheduler engine (up to five attempts, one second
// apart), optionally starts it after "v2-start-pipeline-delay", and on
// PERSIST_PIPELINE it writes the client's pipeline to the same file.
#pragma once

#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/program_option.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace keldo::lyr::msg::system_v2::pimpl
{

class State_dependent_program_options_node
{
  public:
    using Event_signal =
        boost::signals2::signal<void(const sys::Message_handle&), keldo::detail::Catching_combiner<void>>;

    // The number of SET_PIPELINE attempts before the node gives up.
    static constexpr std::uint32_t maximum_attempts = 5;

    // Reads the five options, loads the pipeline file and, when it held a
    // pipeline, watches the published events; joins the bus for PERSIST_PIPELINE.
    // running_pipeline: the scheduler engine's running pipeline, from which a
    // persisted pipeline takes the secret values that the client sent back
    // masked; without it the masks are replaced by the types' defaults.
    using Running_pipeline = std::function<pb::controlmessages::v1::Pipeline()>;

    State_dependent_program_options_node(std::shared_ptr<sys::Service_bus> bus,
                                         const boost::program_options::variables_map& variables,
                                         Event_signal& events, Running_pipeline running_pipeline = {});
    ~State_dependent_program_options_node();
    State_dependent_program_options_node(const State_dependent_program_options_node&) = delete;
    State_dependent_program_options_node& operator=(const State_dependent_program_options_node&) = delete;

    // The event handler: SYSTEM_STARTED and NEW_PIPELINE_STATE.
    void on_event(const sys::Message_handle& message);

    const std::shared_ptr<pb::controlmessages::v1::Pipeline>& loaded_pipeline() const
    {
        return loaded_pipeline_;
    }
    const std::filesystem::path& pipeline_path() const { return pipeline_.value(); }
    bool watching() const;
    std::uint32_t attempts() const { return attempts_; }
    const sys::Node& node() const { return node_; }

  private:
    void handle(const sys::Message_ptr& message);
    // False with the reason in the error when the pipeline was not written.
    bool persist(const pb::controlmessages::v1::MessageBase& control, std::string& error);
    void send_initial_pipeline();
    void send_start_pipeline();
    void send_request(pb::controlmessages::v1::MessageBase message);
    std::int32_t next_request_id();
    void stop_watching();
    // Runs the function on the shared pool while the node lives.
    template <typename Function> void post(Function function);

    Program_option<std::filesystem::path> pipeline_;
    Program_option<bool> start_pipeline_;
    Program_option<util::Nonnegative_time_duration> start_pipeline_delay_;
    Program_option<bool> persistent_pipeline_;
    Program_option<po::Enable_option> allow_persistent_pipeline_;
    std::shared_ptr<pb::controlmessages::v1::Pipeline> loaded_pipeline_;
    Running_pipeline running_pipeline_;
    std::atomic<bool> pending_{false};
    std::atomic<std::uint32_t> attempts_{0};
    std::atomic<std::uint64_t> request_counter_{0};
    mutable std::mutex connection_mutex_;
    boost::signals2::connection event_connection_;
    std::shared_ptr<sys::Lifetime_gate> gate_;
    sys::Node node_;
};

} // namespace keldo::lyr::msg::system_v2::pimpl
