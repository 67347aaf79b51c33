#include "keldo/lyr/msg/system_v2/state_dependent_program_options_node.h"

#include "keldo/cmp/pb/man/pipeline_secrets.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <limits>
#include <thread>

namespace keldo::lyr::msg::system_v2::pimpl
{

namespace v1 = pb::controlmessages::v1;
using Pipeline_state = v1::events::NewPipelineStateEventMessage;

State_dependent_program_options_node::State_dependent_program_options_node(
    std::shared_ptr<sys::Service_bus> bus, const boost::program_options::variables_map& variables,
    Event_signal& events, Running_pipeline running_pipeline)
    : pipeline_(pipeline_option()), start_pipeline_(start_pipeline_option()),
      start_pipeline_delay_(start_pipeline_delay_option()),
      persistent_pipeline_(persistent_pipeline_option()),
      allow_persistent_pipeline_(allow_persistent_pipeline_option()),
      running_pipeline_(std::move(running_pipeline)), gate_(std::make_shared<sys::Lifetime_gate>())
{
    pipeline_.read(variables);
    start_pipeline_.read(variables);
    start_pipeline_delay_.read(variables);
    persistent_pipeline_.read(variables);
    allow_persistent_pipeline_.read(variables);

    const auto& path = pipeline_.value();
    if (!path.empty())
    {
        // A file the reader refuses by throwing (a length field of 2^31 or
        // more) is a bad file like any other: the service starts without it.
        try
        {
            loaded_pipeline_ = pb::controlmessages::read_pipeline_file(path);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Error reading pipeline from file '%s': %s", path.u8string(), e.what()));
        }
        if (!loaded_pipeline_)
            KELDO_LOG(Warning, format("Error parsing pipeline from file '%s'.", path.u8string()));
        else
        {
            const std::lock_guard<std::mutex> lock(connection_mutex_);
            event_connection_ =
                events.connect([this](const sys::Message_handle& message) { on_event(message); });
        }
    }
    node_.attach("STATE_DEP_PROG_OPT_NODE", std::move(bus), {v1::PERSIST_PIPELINE},
                 [this](const sys::Message_ptr& message) { handle(message); });
}

State_dependent_program_options_node::~State_dependent_program_options_node()
{
    stop_watching();
    gate_->close();
    node_.detach();
}

bool State_dependent_program_options_node::watching() const
{
    const std::lock_guard<std::mutex> lock(connection_mutex_);
    return event_connection_.connected();
}

void State_dependent_program_options_node::stop_watching()
{
    const std::lock_guard<std::mutex> lock(connection_mutex_);
    event_connection_.disconnect();
}

template <typename Function> void State_dependent_program_options_node::post(Function function)
{
    const auto pool = ext::bst::asio::Io_service_context::instance();
    if (!pool)
        throw Invalid_pointer();
    pool->post([gate = gate_, function = std::move(function)] { gate->run(function); });
}

void State_dependent_program_options_node::on_event(const sys::Message_handle& message)
{
    if (!message || !watching())
        return;
    bool system_started = false;
    std::vector<Pipeline_state::PipelineState> states;
    {
        const auto control = message->read();
        for (const auto& event : control->events())
        {
            if (event.type() == v1::events::SYSTEM_STARTED)
                system_started = true;
            else if (event.type() == v1::events::NEW_PIPELINE_STATE && event.has_newpipelinestateevent())
                states.push_back(event.newpipelinestateevent().state());
        }
    }
    if (system_started)
    {
        attempts_ = 0;
        pending_ = true;
        send_initial_pipeline();
    }
    for (const auto state : states)
    {
        if (!pending_)
            break;
        if (state == Pipeline_state::RUNNINGSTATE_NO_PIPELINE)
        {
            const auto attempt = ++attempts_;
            KELDO_LOG(Error, format("Error setting the initial pipeline on attempt %s of %s.",
                                    std::to_string(attempt), std::to_string(maximum_attempts)));
            if (attempt >= maximum_attempts)
            {
                pending_ = false;
                stop_watching();
            }
            else
            {
                post(
                    [this]
                    {
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                        if (pending_ && attempts_ < maximum_attempts)
                            send_initial_pipeline();
                    });
            }
        }
        else if (state == Pipeline_state::RUNNINGSTATE_INITIALIZED)
        {
            pending_ = false;
            if (start_pipeline_.value())
                post([this] { send_start_pipeline(); });
            stop_watching();
        }
    }
}

void State_dependent_program_options_node::send_start_pipeline()
{
    const auto& delay = start_pipeline_delay_.value().value();
    if (delay >= boost::posix_time::seconds(1))
        KELDO_LOG(Info, format("Waiting for %s before starting pipeline...", util::duration_text(delay)));
    if (delay.ticks() > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(delay.total_microseconds()));
    v1::MessageBase message;
    message.mutable_request()->set_id(next_request_id());
    message.mutable_request()->set_type(v1::START_PIPELINE);
    message.mutable_request()->MutableExtension(v1::StartPipelineRequestMessage::StartPipelineRequest);
    send_request(std::move(message));
}

void State_dependent_program_options_node::send_initial_pipeline()
{
    if (!loaded_pipeline_)
        return;
    v1::MessageBase message;
    message.mutable_request()->set_id(next_request_id());
    message.mutable_request()->set_type(v1::SET_PIPELINE);
    *message.mutable_request()
         ->MutableExtension(v1::SetPipelineRequestMessage::SetPipelineRequest)
         ->mutable_pipeline() = *loaded_pipeline_;
    send_request(std::move(message));
}

std::int32_t State_dependent_program_options_node::next_request_id()
{
    const auto id = ++request_counter_;
    if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();
    return static_cast<std::int32_t>(id);
}

void State_dependent_program_options_node::send_request(v1::MessageBase message)
{
    // The answer comes back to this node, which drops it: progress is read
    // from the published events alone.
    auto bus_message = sys::make_bus_message(sys::make_message_handle(std::move(message)));
    bus_message->receiver = node_.id();
    bus_message->broadcast = false;
    node_.bus()->send(sys::Message_type_extractor()(bus_message), bus_message, node_.id());
}

bool State_dependent_program_options_node::persist(const v1::MessageBase& control, std::string& error)
{
    KELDO_LOG(Warning,
              "The v2-persistent-pipeline option is deprecated, please use v2-allow-persistent-pipeline "
              "(default set to \"on\")");
    if (allow_persistent_pipeline_.value() == po::Enable_option::off)
        return true;
    const auto& path = pipeline_.value();
    if (path.empty())
    {
        error = "Pipeline file option empty - pipeline was not saved to device.";
        KELDO_LOG(Error, error);
        return false;
    }
    const auto* body = pb::controlmessages::find_request_body(
        control, v1::PersistPipelineRequestMessage::PersistPipelineRequest);
    if (body)
    {
        // The file must be complete: secrets that the client sent back masked
        // are written with the values that the running pipeline holds.
        v1::Pipeline pipeline = body->pipeline();
        cmp::pb::man::restore_masked_secrets(pipeline,
                                             running_pipeline_ ? running_pipeline_() : v1::Pipeline());
        if (pb::controlmessages::write_pipeline_file(pipeline, path))
        {
            KELDO_LOG(Info, "Pipeline written to " + path.u8string());
            return true;
        }
    }
    error = "Failed to serialize pipeline to file on device.";
    KELDO_LOG(Error, error);
    return false;
}

void State_dependent_program_options_node::handle(const sys::Message_ptr& message)
{
    if (message->is_response)
        return;
    {
        auto control = message->message->write();
        if (!pb::controlmessages::awaits_response(*control))
            return;
        std::string error;
        bool written = true;
        if (control->request().type() == v1::PERSIST_PIPELINE)
        {
            try
            {
                written = persist(*control, error);
            }
            catch (const std::exception& e)
            {
                written = false;
                error = format("Failed to serialize pipeline to file on device: %s", e.what()).text;
            }
        }
        auto& response = pb::controlmessages::make_response(*control);
        // A client must not take a pipeline that was not written for saved.
        if (!written)
            response.add_errors()->set_description(error);
    }
    node_.reply(message);
}

} // namespace keldo::lyr::msg::system_v2::pimpl
