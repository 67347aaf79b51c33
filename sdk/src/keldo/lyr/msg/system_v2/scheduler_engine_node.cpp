#include "keldo/lyr/msg/system_v2/scheduler_engine_node.h"

#include "keldo/cmp/component.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/pb/man/pipeline_component.h"
#include "keldo/cmp/pb/man/pipeline_secrets.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/cmp/rpc_request.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/sch/eng/component_life_cycle.h"
#include "keldo/sch/make_scheduler_engine.h"

#include <google/protobuf/text_format.h>

#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace keldo::lyr::msg::system_v2
{
namespace
{

namespace proto = keldo::pb::controlmessages::v1;
namespace events = keldo::pb::controlmessages::v1::events;
using State = Scheduler_engine_node_state;

void log_node(const std::string& text)
{
    KELDO_LOG(Debug, log::join_with_colon("Scheduler engine node", text));
}

std::string exception_text(const std::exception& e)
{
    return log::join_with_colon("Exception", e.what()).str();
}

// An exception that a procedure caught: logged as an Error, and its text.
std::string failure_of(const std::exception& e)
{
    const std::string text = exception_text(e);
    KELDO_LOG(Error, log::join_with_colon("Scheduler engine node", text));
    return text;
}

// The failure of a change is its text; an exception is logged and is its text too.
std::string guarded(const std::function<std::string()>& change)
{
    try
    {
        return change();
    }
    catch (const std::exception& e)
    {
        const std::string text = exception_text(e);
        log_node(text);
        return text;
    }
}

// A pipeline whose components could not even be made from their stored base
// values is refused before the change is scheduled, so that the requester
// is told (a scheduled change answers before it runs): logged as an Error,
// and its text. The current pipeline stays.
std::string refused_definitions(const proto::Pipeline& pipeline)
{
    for (const auto& definition : pipeline.recordingsettings().pipelinecomponents())
    {
        try
        {
            cmp::pb::man::check_base_values(definition);
        }
        catch (const std::exception& e)
        {
            return failure_of(e);
        }
    }
    return std::string();
}

} // namespace

const Scheduler_engine_node_state_text& scheduler_engine_node_state_info(Scheduler_engine_node_state state)
{
    static const Scheduler_engine_node_state_text texts[] = {
        {"No_pipeline", "No pipeline", "The system has no scheduler engine."},
        {"Initialized", "Initialized", "The scheduler engine is initialized."},
        {"Running", "Running", "The scheduler engine is running."},
        {"Stopped", "Stopped", "The scheduler engine has stopped."},
    };
    const auto index = static_cast<std::size_t>(state);
    if (index >= sizeof texts / sizeof texts[0])
        throw std::out_of_range("invalid map<K, T> key");
    return texts[index];
}

int running_state_of(Scheduler_engine_node_state state)
{
    switch (state)
    {
    case State::Initialized:
        return proto::GetRunningStateResponseMessage::RUNNINGSTATE_INITIALIZED;
    case State::Running:
        return proto::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING;
    case State::Stopped:
        return proto::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED;
    default:
        return proto::GetRunningStateResponseMessage::RUNNINGSTATE_NO_PIPELINE;
    }
}

int recording_state_of(int recording_manager_state)
{
    switch (recording_manager_state)
    {
    case util::rec::Recording_manager::recording:
        return proto::GetRunningStateResponseMessage::RECORDINGSTATE_RUNNING;
    case util::rec::Recording_manager::paused:
        return proto::GetRunningStateResponseMessage::RECORDINGSTATE_PAUSED;
    default:
        return proto::GetRunningStateResponseMessage::RECORDINGSTATE_STOPPED;
    }
}

State_change_guard::State_change_guard(std::atomic<std::uint8_t>& flag, std::function<void()> action,
                                       std::string name)
    : flag_(&flag), action_(std::move(action)), name_(std::move(name))
{
    std::uint8_t expected = 0;
    holds_ = flag_->compare_exchange_strong(expected, 1);
    if (!holds_)
    {
        found_ = expected;
        log_node(refusal_text());
    }
}

void State_change_guard::release_flag()
{
    if (holds_ && flag_)
        flag_->exchange(0);
    flag_ = nullptr;
}

State_change_guard::~State_change_guard()
{
    if (!holds_)
        return;
    if (flag_)
        flag_->exchange(0);
    if (!action_)
        return;
    try
    {
        action_();
    }
    catch (const std::exception& e)
    {
        log_node(exception_text(e));
    }
}

std::string State_change_guard::refusal_text() const
{
    return format("Cannot fulfill state change request (%s): the engine is already changing state.", name_)
        .str();
}

Scheduler_engine_node::Scheduler_engine_node(std::shared_ptr<sys::Service_bus> bus,
                                             const boost::program_options::variables_map& variables,
                                             Configuration_manager configuration_manager,
                                             Output_catalog_builder catalog_builder)
    : synchronous_(synchronous_scheduler_engine_option()), statistics_(compute_statistics_option()),
      statistics_interval_(compute_statistics_interval_option()),
      reinitialize_(reinitialize_component_id_option()), store_changes_(store_changed_properties_option()),
      asynchronous_stopping_(asynchronous_stopping_option()),
      configuration_manager_(std::move(configuration_manager)), catalog_builder_(std::move(catalog_builder)),
      recording_manager_(util::rec::Recording_manager::instance())
{
    synchronous_.read(variables);
    statistics_.read(variables);
    statistics_interval_.read(variables);
    reinitialize_.read(variables);
    store_changes_.read(variables);
    asynchronous_stopping_.read(variables);

    auto empty =
        keldo::pb::controlmessages::make_pipeline(keldo::pb::controlmessages::Pipeline_kind::System_v2);
    keldo::pb::controlmessages::reset_pipeline_body(*empty);
    current_pipeline_ =
        std::make_shared<cmp::pb::man::Pipeline_safe>(std::shared_ptr<proto::Pipeline>(std::move(empty)));

    recording_connection_ = recording_manager_->connect([this](const util::rec::Recording_change_event& event)
                                                        { on_recording_state_changed(event); });

    node_.attach("SCHEDULER_ENGINE_SERVICE", std::move(bus),
                 {proto::SET_PIPELINE, proto::GET_PIPELINE, proto::GET_CONNECTION_STATISTICS,
                  proto::START_PIPELINE, proto::STOP_PIPELINE, proto::START_RECORDING, proto::PAUSE_RECORDING,
                  proto::STOP_RECORDING, proto::GET_OUTPUT_CATALOG, proto::GET_RUNNING_STATE},
                 [this](const sys::Message_ptr& message) { process(message); });
}

Scheduler_engine_node::~Scheduler_engine_node()
{
    node_.detach();
    recording_connection_.disconnect();
    tasks_gate_->close();
    std::shared_ptr<sch::Scheduler_engine> engine;
    {
        const std::lock_guard<std::mutex> lock(members_mutex_);
        recorder_.reset();
        engine = std::move(engine_);
    }
}

std::shared_ptr<sch::Scheduler_engine> Scheduler_engine_node::engine() const
{
    const std::lock_guard<std::mutex> lock(members_mutex_);
    return engine_;
}

proto::Pipeline Scheduler_engine_node::current_pipeline() const
{
    std::shared_ptr<cmp::pb::man::Pipeline_safe> pipeline;
    {
        const std::lock_guard<std::mutex> lock(members_mutex_);
        pipeline = current_pipeline_;
    }
    return *pipeline->read();
}

std::shared_ptr<cmp::Component> Scheduler_engine_node::component_by_name(const std::string& name) const
{
    const auto engine = this->engine();
    if (!engine)
        return nullptr;
    const auto index = engine->data().component_index(name);
    return index ? engine->data().component(*index) : nullptr;
}

std::shared_ptr<sch::Scheduler_pipe> Scheduler_engine_node::pipe_by_name(const std::string& name) const
{
    const auto engine = this->engine();
    if (!engine)
        return nullptr;
    const auto index = engine->data().pipe_index(name);
    return index ? engine->data().pipe(*index) : nullptr;
}

void Scheduler_engine_node::process(const sys::Message_ptr& message)
{
    if (!message || !message->message)
        return;
    const proto::MessageType type = sys::Message_type_extractor()(message);
    if (type == proto::REMOTE_PROCEDURE_CALL)
    {
        process_rpc(message);
        return;
    }
    {
        const auto control = message->message->write();
        if (!keldo::pb::controlmessages::awaits_response(*control))
            return;
        const proto::MessageType request_type = control->request().type();
        Outcome outcome;
        try
        {
            switch (type)
            {
            case proto::START_PIPELINE:
                if (request_type == proto::START_PIPELINE)
                    outcome = run_state_change([this] { return start_pipeline(); }, "start pipeline");
                break;
            case proto::SET_PIPELINE:
                if (const auto* body = keldo::pb::controlmessages::find_request_body(
                        *control, proto::SetPipelineRequestMessage::SetPipelineRequest))
                {
                    outcome = refused_definitions(body->pipeline());
                    if (outcome.empty())
                        outcome = sch::eng::refused_pipeline_text();
                    if (outcome.empty())
                        outcome = schedule_state_change([this, pipeline = body->pipeline()]
                                                        { return set_pipeline(pipeline); },
                                                        "set pipeline");
                }
                break;
            case proto::STOP_PIPELINE:
                if (request_type == proto::STOP_PIPELINE)
                    outcome = schedule_state_change([this] { return stop_pipeline(); }, "stop pipeline");
                break;
            case proto::GET_OUTPUT_CATALOG:
                answer_output_catalog(*control);
                break;
            case proto::GET_RUNNING_STATE:
                if (request_type == proto::GET_RUNNING_STATE)
                    answer_running_state(*control);
                break;
            case proto::START_RECORDING:
                outcome = change_recording("start recording", &util::rec::Recording_manager::start_recording);
                break;
            case proto::STOP_RECORDING:
                outcome = change_recording("stop recording", &util::rec::Recording_manager::stop_recording);
                break;
            case proto::PAUSE_RECORDING:
                outcome = change_recording("pause recording", &util::rec::Recording_manager::pause_recording);
                break;
            case proto::GET_PIPELINE:
                if (request_type == proto::GET_PIPELINE)
                {
                    *keldo::pb::controlmessages::make_response(*control)
                         .MutableExtension(proto::GetPipelineResponseMessage::GetPipelineResponse)
                         ->mutable_pipeline() = current_pipeline();
                }
                break;
            case proto::GET_CONNECTION_STATISTICS:
                if (request_type == proto::GET_CONNECTION_STATISTICS)
                {
                    auto* body = keldo::pb::controlmessages::make_response(*control).MutableExtension(
                        proto::GetConnectionStatisticsResponseMessage::GetConnectionStatisticsResponse);
                    if (const auto engine = this->engine())
                        engine->connection_statistics(*body);
                }
                break;
            default:
                break;
            }
        }
        catch (const std::exception&)
        {
            // The requester gets the plain answer with what was filled so far.
        }
        auto& response = keldo::pb::controlmessages::make_response(*control);
        if (!outcome.empty())
            response.add_errors()->set_description(outcome);
    }
    node_.reply(message);
}

void Scheduler_engine_node::on_layer_event(int kind)
{
    if (kind == 1)
    {
        if (shut_down_holds_flag_.exchange(false))
            state_change_flag_ = 0;
        proto::MessageBase message;
        message.add_events()->set_type(events::SYSTEM_STARTED);
        publish_event(std::move(message));
    }
    else if (kind == 2)
    {
        shut_down();
    }
}

std::function<void()> Scheduler_engine_node::pipeline_state_publisher()
{
    return [this, gate = tasks_gate_] { gate->run([this] { publish_pipeline_state(); }); };
}

Scheduler_engine_node::Outcome Scheduler_engine_node::run_state_change(const std::function<Outcome()>& change,
                                                                       const std::string& name)
{
    const State_change_guard guard(state_change_flag_, pipeline_state_publisher(), name);
    if (!guard.holds())
        return guard.refusal_text();
    return guarded(change);
}

Scheduler_engine_node::Outcome Scheduler_engine_node::schedule_state_change(std::function<Outcome()> change,
                                                                            const std::string& name)
{
    if (asynchronous_stopping_.value() == po::Enable_option::off)
        return run_state_change(change, name);
    // Taken here rather than on the pool, so that a refused change is
    // answered as such.
    auto guard = std::make_shared<State_change_guard>(state_change_flag_, pipeline_state_publisher(), name);
    if (!guard->holds())
        return guard->refusal_text();
    log_node(format("Scheduling state change (%s).", name).str());
    const auto pool = ext::bst::asio::Io_service_context::instance();
    if (!pool)
        throw Invalid_pointer();
    // The guard's flag is the node's: the task lets it go inside the node's
    // gate, whether it ran or is dropped unrun, and abandons it when the node
    // is gone by then (its action, the state event, passes the gate itself).
    // Released with the task after the node's end, it wrote into freed
    // memory.
    struct Scheduled_guard
    {
        std::shared_ptr<sys::Lifetime_gate> gate;
        std::shared_ptr<State_change_guard> guard;
        ~Scheduled_guard()
        {
            if (guard && !gate->run([this] { guard->release_flag(); }))
                guard->abandon();
        }
    };
    auto held = std::make_shared<Scheduled_guard>();
    held->gate = tasks_gate_;
    held->guard = std::move(guard);
    pool->post(
        [held = std::move(held), change = std::move(change)]
        {
            // The outcome is in the log and in the state event.
            held->gate->run([&change] { guarded(change); });
        });
    return Outcome();
}

void Scheduler_engine_node::drop_engine()
{
    std::shared_ptr<sch::Scheduler_engine> previous;
    std::unique_ptr<cmp::pb::man::Pipeline_property_tracker> previous_recorder;
    auto bare =
        keldo::pb::controlmessages::make_pipeline(keldo::pb::controlmessages::Pipeline_kind::System_v2);
    auto empty =
        std::make_shared<cmp::pb::man::Pipeline_safe>(std::shared_ptr<proto::Pipeline>(std::move(bare)));
    {
        const std::lock_guard<std::mutex> lock(members_mutex_);
        current_pipeline_ = std::move(empty);
        previous = std::move(engine_);
        previous_recorder = std::move(recorder_);
    }
    previous_recorder.reset();
    release_engine(std::move(previous));
}

void Scheduler_engine_node::release_engine(std::shared_ptr<sch::Scheduler_engine> engine) noexcept
{
    if (!engine)
        return;
    try
    {
        // Outside the lock, unless someone still uses it; a component whose
        // release never returns (a library's close that waits for good) holds
        // the state change for the step bound at most, and is named.
        // Only the engine and the list hold the components from here on: the
        // set goes before the release begins.
        std::vector<std::shared_ptr<cmp::Component>> components;
        {
            const auto set = engine->data().components();
            components.assign(set.begin(), set.end());
        }
        sch::eng::release_components(std::move(engine), std::move(components));
    }
    catch (const std::exception& e)
    {
        failure_of(e);
    }
}

Scheduler_engine_node::Outcome
Scheduler_engine_node::stop_engine(const std::shared_ptr<sch::Scheduler_engine>& engine) noexcept
{
    Outcome unstopped;
    try
    {
        unstopped = sch::eng::unstopped_text(engine->stop());
    }
    catch (const std::exception& e)
    {
        failure_of(e);
    }
    stop_recording();
    return unstopped;
}

void Scheduler_engine_node::stop_recording() noexcept
{
    try
    {
        recording_manager_->stop_recording();
    }
    catch (const std::exception& e)
    {
        failure_of(e);
    }
}

Scheduler_engine_node::Outcome Scheduler_engine_node::set_pipeline(const proto::Pipeline& requested)
{
    try
    {
        // A client that sends back the pipeline it read has the mask in place
        // of each secret value; the running pipeline still knows them.
        proto::Pipeline pipeline = requested;
        cmp::pb::man::restore_masked_secrets(pipeline, current_pipeline());
        return replace_pipeline(pipeline);
    }
    catch (const std::exception& e)
    {
        const Outcome failure = failure_of(e);
        try
        {
            drop_engine();
        }
        catch (const std::exception& again)
        {
            failure_of(again);
        }
        set_node_state(State::No_pipeline);
        return failure;
    }
}

Scheduler_engine_node::Outcome Scheduler_engine_node::replace_pipeline(const proto::Pipeline& pipeline)
{
    // A component of the running pipeline that does not stop is named in the
    // answer; the new pipeline is set all the same, the old engine living on
    // by itself until that stop returns.
    Outcome unstopped;
    if (auto running = engine(); running && node_state() == State::Running)
    {
        unstopped = stop_engine(running);
        set_node_state(State::Stopped);
    }
    const auto with_unstopped = [&unstopped](const Outcome& outcome) {
        return unstopped.empty() ? outcome : outcome.empty() ? unstopped : unstopped + " " + outcome;
    };
    drop_engine();
    log_node("Set pipeline.");

    std::set<std::string> reinitialize;
    if (reinitialize_.given())
        reinitialize.insert(reinitialize_.value().begin(), reinitialize_.value().end());
    std::shared_ptr<sch::Scheduler_engine> engine;
    try
    {
        engine = sch::make_scheduler_engine(pipeline, synchronous_.value(), configuration_manager_,
                                            statistics_.value(), statistics_interval_.value().value(), 10,
                                            std::move(reinitialize));
    }
    catch (const std::exception& e)
    {
        log_node(exception_text(e));
    }
    if (!engine)
    {
        const Outcome failure = "The scheduler engine could not be built.";
        log_node(failure);
        set_node_state(State::No_pipeline);
        return with_unstopped(failure);
    }
    log_node("The scheduler engine has been built.");
    auto stored = std::make_shared<cmp::pb::man::Pipeline_safe>(std::make_shared<proto::Pipeline>(pipeline));
    std::unique_ptr<cmp::pb::man::Pipeline_property_tracker> recorder;
    if (store_changes_.value() == po::Enable_option::on)
    {
        recorder = std::make_unique<cmp::pb::man::Pipeline_property_tracker>(stored);
        for (const auto& component : engine->data().components())
            recorder->track_component(component);
    }
    bool initialized = false;
    try
    {
        initialized = engine->initialize();
    }
    catch (const std::exception& e)
    {
        log_node(exception_text(e));
    }
    if (!initialized)
    {
        const Outcome failure = "The scheduler engine could not be initialized.";
        log_node(failure);
        set_node_state(State::No_pipeline);
        return with_unstopped(failure);
    }
    {
        const std::lock_guard<std::mutex> lock(members_mutex_);
        current_pipeline_ = std::move(stored);
        engine_ = std::move(engine);
        recorder_ = std::move(recorder);
    }
    set_node_state(State::Initialized);
    log_node("The pipeline has been set.");
    return unstopped;
}

Scheduler_engine_node::Outcome Scheduler_engine_node::start_pipeline()
{
    if (node_state() == State::Running)
    {
        log_node("The pipeline is already running.");
        return Outcome();
    }
    const auto engine = this->engine();
    if (!engine)
        return Outcome();
    try
    {
        if (engine->start())
        {
            set_node_state(State::Running);
            return Outcome();
        }
    }
    catch (const std::exception& e)
    {
        // Whatever the start got running is stopped again.
        Outcome failure = failure_of(e);
        if (const Outcome unstopped = stop_engine(engine); !unstopped.empty())
            failure += " " + unstopped;
        set_node_state(State::Stopped);
        return failure;
    }
    stop_recording();
    const Outcome failure = "The scheduler engine could not be started.";
    log_node(failure);
    return failure;
}

Scheduler_engine_node::Outcome Scheduler_engine_node::stop_pipeline()
{
    Outcome unstopped;
    if (const auto engine = this->engine())
    {
        unstopped = stop_engine(engine);
        set_node_state(State::Stopped);
    }
    return unstopped;
}

void Scheduler_engine_node::shut_down() noexcept
{
    // No state change is taken from now on, and one taken before ends first:
    // a pipeline it set after this would run on, its scheduler's loop
    // holding a worker that the service's end needs.
    // The next start of the layer lets go of the flag again. A change whose
    // task never runs (a pool stopped before it) holds the shutdown for a
    // while at most.
    if (!shut_down_holds_flag_)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::uint8_t expected = 0;
        while (!state_change_flag_.compare_exchange_strong(expected, 1) &&
               std::chrono::steady_clock::now() < until)
        {
            expected = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        shut_down_holds_flag_ = expected == 0;
    }
    auto engine = this->engine();
    if (!engine)
        return;
    stop_engine(engine);
    std::unique_ptr<cmp::pb::man::Pipeline_property_tracker> recorder;
    {
        const std::lock_guard<std::mutex> lock(members_mutex_);
        recorder = std::move(recorder_);
        engine_.reset();
    }
    recorder.reset();
    release_engine(std::move(engine));
    node_state_ = State::No_pipeline;
}

void Scheduler_engine_node::set_node_state(Scheduler_engine_node_state state)
{
    node_state_ = state;
    if (state == State::Running || state == State::Stopped)
    {
        if (const auto pool = ext::bst::asio::Io_service_context::instance())
            pool->log_status();
    }
}

void Scheduler_engine_node::publish_pipeline_state()
{
    const int recording = recording_manager_->recording_state();
    const State state = node_state();
    log_node(scheduler_engine_node_state_info(state).description);
    proto::MessageBase message;
    auto* event = message.add_events();
    event->set_type(events::NEW_PIPELINE_STATE);
    auto* body = event->mutable_newpipelinestateevent();
    body->set_state(
        static_cast<events::NewPipelineStateEventMessage::PipelineState>(running_state_of(state)));
    body->set_recordingstate(static_cast<events::NewPipelineStateEventMessage::RecordingStateEnum>(
        state == State::No_pipeline ? 0 : recording_state_of(recording)));
    publish_event(std::move(message));
}

void Scheduler_engine_node::on_recording_state_changed(const util::rec::Recording_change_event& event)
{
    if (event.new_state)
        publish_pipeline_state();
}

void Scheduler_engine_node::publish_event(proto::MessageBase message)
{
    auto bus_message = sys::make_bus_message(sys::make_message_handle(std::move(message)));
    bus_message->event = true;
    event_output_(bus_message);
}

void Scheduler_engine_node::answer_running_state(proto::MessageBase& message) const
{
    auto* body = keldo::pb::controlmessages::make_response(message).MutableExtension(
        proto::GetRunningStateResponseMessage::GetRunningStateResponse);
    const State state = node_state();
    body->set_state(
        static_cast<proto::GetRunningStateResponseMessage::RunningState>(running_state_of(state)));
    body->set_recordingstate(static_cast<proto::GetRunningStateResponseMessage::RecordingStateEnum>(
        state == State::No_pipeline ? 0 : recording_state_of(recording_manager_->recording_state())));
}

void Scheduler_engine_node::answer_output_catalog(proto::MessageBase& message) const
{
    if (message.request().type() != proto::GET_OUTPUT_CATALOG)
        return;
    auto* catalog = keldo::pb::controlmessages::make_response(message)
                        .MutableExtension(proto::GetOutputCatalogResponseMessage::GetOutputCatalogResponse)
                        ->mutable_catalog();
    const auto engine = this->engine();
    if (!engine)
        return;
    if (catalog_builder_)
        catalog_builder_(engine->data(), *catalog);
    std::string text;
    google::protobuf::TextFormat::PrintToString(*catalog, &text);
    log_node(format("Output catalog:\n%s", text).str());
}

Scheduler_engine_node::Outcome
Scheduler_engine_node::change_recording(const std::string& name,
                                        void (util::rec::Recording_manager::*operation)())
{
    const State_change_guard guard(state_change_flag_, nullptr, name);
    if (!guard.holds())
        return guard.refusal_text();
    ((*recording_manager_).*operation)();
    return Outcome();
}

std::vector<std::string> Scheduler_engine_node::rpc_component_ids() const
{
    std::vector<std::string> ids;
    const auto engine = this->engine();
    if (!engine)
        return ids;
    const auto& data = engine->data();
    for (auto vertex = data.vertices_begin(); vertex != data.vertices_end(); ++vertex)
    {
        if (vertex->kind != sch::vertex_kind::component)
            continue;
        const auto component = data.component(vertex->index);
        for (const auto& keyword : component->get_component_info().keywords())
        {
            if (keyword.id() == cmp::Component_keyword::rpc().id())
            {
                ids.push_back(cmp::get_instance_id(component->properties()));
                break;
            }
        }
    }
    return ids;
}

void Scheduler_engine_node::process_rpc(const sys::Message_ptr& message)
{
    bool answers = false;
    std::optional<std::string> recipient;
    {
        const auto control = message->message->read();
        answers = keldo::pb::controlmessages::awaits_response(*control);
        if (answers)
            recipient = cmp::rpc_recipient(*control);
    }
    if (answers && recipient)
    {
        if (const auto component = component_by_name(*recipient))
        {
            const auto control = message->message->write();
            component->process_control_message(*control);
        }
        else
        {
            const auto control = message->message->write();
            auto& response = keldo::pb::controlmessages::make_response(*control);
            response.MutableExtension(proto::RPCResponseMessage::RPCResponse)
                ->add_response()
                ->add_errors(
                    format("The RPC recipient '%s' could not be located. If the RPC recipient is a "
                           "component, make sure it matches the component's name in the current pipeline.",
                           *recipient)
                        .str());
        }
    }
    else
    {
        const auto ids = rpc_component_ids();
        if (!ids.empty())
        {
            cmp::msg::Rpc_manager manager("Scheduler_engine_node");
            manager.add_property("rpc-clients", cmp::prop::make_choice_property(
                                                    "Rpc.", "Component supporting rpc.", ids.front(), ids));
            manager.add_property_face(cmp::msg::base_property_ids(), {}, cmp::msg::Rpc_get_method::none);
            const auto control = message->message->write();
            manager.process_control_message(*control);
        }
        // Every node that a recipient-less request went to counts itself
        // off; the last one answers.
        if (message->expected_answers.fetch_sub(1) != 1)
            return;
    }
    {
        const auto control = message->message->write();
        keldo::pb::controlmessages::make_response(*control);
    }
    node_.reply(message);
}

} // namespace keldo::lyr::msg::system_v2
