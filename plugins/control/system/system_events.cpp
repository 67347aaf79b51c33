// System Events: follows the pipeline and recording state of a Keldo System
// (normally the service that runs it) and sends a sensor with the value 1 on
// one of seven outputs for each state it reports; a message on one of its five
// inputs makes it ask that system to start or stop the pipeline, or to start,
// pause or stop recording.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/log/log_stream.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/run/blocking_runnable_wrapper.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace keldo::cmp::plg::control::system
{

namespace pbc = keldo::pb::controlmessages::v1;
using Message_handle = keldo::msg::zmq::Message_handle;
using Control_client = ext::zmq::Zmq_client<Message_handle, keldo::msg::zmq::Safe_transcoder>;
using Event_receiver = ext::zmq::Function_message_receiver<Message_handle>;
using Event_listener = ext::zmq::Zmq_server<Message_handle, Event_receiver, keldo::msg::zmq::Safe_transcoder,
                                            ext::zmq::Zmq_composer>;

namespace
{

struct State_output
{
    const char* sensor;
    const char* pipe;
};

// Pipeline states by value: 0 no pipeline, 1 running, 2 initialized, 3 stopped.
const std::map<std::int32_t, State_output>& pipeline_outputs()
{
    static const std::map<std::int32_t, State_output> outputs{
        {0, {"no_pipeline", "no_pipeline_out"}},
        {1, {"pipeline_started", "start_pipeline_out"}},
        {2, {"pipeline_initialized", "initialized_pipeline_out"}},
        {3, {"pipeline_stopped", "stop_pipeline_out"}}};
    return outputs;
}

// Recording states by value: 0 no pipeline, 1 running, 2 paused, 3 stopped.
const std::map<std::int32_t, State_output>& recording_outputs()
{
    static const std::map<std::int32_t, State_output> outputs{
        {0, {"no_pipeline", "start_recording_output"}},
        {1, {"start_recording", "start_recording_output"}},
        {2, {"pause_recording", "pause_recording_output"}},
        {3, {"stop_recording", "stop_recording_output"}}};
    return outputs;
}

const std::map<std::string, pbc::MessageType>& input_requests()
{
    static const std::map<std::string, pbc::MessageType> requests{
        {"start_recording_input", pbc::START_RECORDING},
        {"pause_recording_input", pbc::PAUSE_RECORDING},
        {"stop_recording_input", pbc::STOP_RECORDING},
        {"stop_pipeline_input", pbc::STOP_PIPELINE},
        {"start_pipeline_input", pbc::START_PIPELINE}};
    return requests;
}

} // namespace

class System_events final : public Plugin_component_implementation
{
  public:
    System_events(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
        add_property("system_host",
                     prop::make_text_property("System Host",
                                              "The hostname or IP address of the Keldo System to connect "
                                              "to.\nUsed for receiving control messages.",
                                              "127.0.0.1"));
        add_property("system_port", prop::make_unsigned_property("System Port",
                                                                 "The port number of the Keldo System to "
                                                                 "connect to.\nUsed for receiving control "
                                                                 "messages.",
                                                                 12345));
    }

    static const Component_info& static_component_info()
    {
        const std::vector<std::string> types{message_type::base_type_safe()};
        static const Component_info info(
            "keldo::cmp::plg::control::system::System_events",
            builtin::make_pipes({{"start_recording_input", types, "Start Recording", "Start recording."},
                                 {"pause_recording_input", types, "Pause Recording", "Pause recording."},
                                 {"stop_recording_input", types, "Stop Recording", "Stop recording"},
                                 {"start_pipeline_input", types, "Start Pipeline", "Start pipeline"},
                                 {"stop_pipeline_input", types, "Stop Pipeline", "Stop Pipeline"}}),
            builtin::make_pipes(
                {{"start_recording_output", types, "Start Recording",
                  "Sends a sensor message with value 1 when the system starts recording."},
                 {"pause_recording_output", types, "Pause Recording",
                  "Sends a sensor message with value 1 when the system pauses recording."},
                 {"stop_recording_output", types, "Stop Recording",
                  "Sends a sensor message with value 1 when the system stops recording."},
                 {"start_pipeline_out", types, "Start Pipline",
                  "Sends a sensor message with value 1 when the system starts running."},
                 {"stop_pipeline_out", types, "Stop Pipline",
                  "Sends a sensor message with value 1 when the system stops running."},
                 {"initialized_pipeline_out", types, "Initialized Pipline",
                  "Sends a sensor message with value 1 when the system is initialized."},
                 {"no_pipeline_out", types, "No Pipline",
                  "Sends a sensor message with value 1 when the system has no pipeline / configuration."}}),
            message_processing_policy::Exclusive, "System Events",
            "The System Events component sends sensor messages containing the value 1 upon certain system "
            "events.\n\nThe 'Start Recording' output pipe sends a message with the value 1 when the system "
            "starts recording.\nSimilarly, 'Pause Recording' sends a message when the system pauses "
            "recording\nand 'Stop Recording' sends a message when the system stops recording.",
            {Component_keyword::control(), Component_keyword::file_system()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<circle cx="12" cy="12" r="9" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M12 7v5l3 3" fill="none" stroke="#d2691e" stroke-width="1.5"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        host_ = prop::read_string(property_access(), "system_host");
        port_ = prop::read_unsigned(property_access(), "system_port");
        instance_id_ = prop::read_string(property_access(), "instance_id");
        client_.reset();
        client_ = std::make_shared<Control_client>(ZMQ_REQ, "tcp://" + host_ + ":" + std::to_string(port_),
                                                   10000, 250, Control_client::Hook{}, Control_client::Hook{},
                                                   ext::zmq::control_client_settings());
        return true;
    }

    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        auto listener = std::make_shared<Event_listener>(
            ZMQ_SUB, "tcp://" + host_ + ":" + std::to_string(static_cast<std::uint64_t>(port_) + 1),
            std::make_shared<Event_receiver>([this](Message_handle message) { on_event_message(message); }),
            1000, ext::zmq::control_client_settings(), -1, std::make_shared<ext::zmq::Zmq_composer>());
        return {new run::Blocking_runnable_wrapper([listener] { listener->run(); },
                                                   [listener] { listener->stop(); },
                                                   [listener] { listener->rearm(); })};
    }

    bool start() override { return true; }
    bool stop() override
    {
        join_query();
        return true;
    }

    // The system that reports the start is usually the service running this
    // pipeline, which answers no request before the start is done: asked on
    // the reporting thread, it would hold the start for the whole time-out
    // and never answer. The query runs on a thread of its own instead.
    void pipeline_started() override
    {
        join_query();
        query_ = std::thread([this] { query_running_state(); });
    }

    ~System_events() override { join_query(); }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message&,
                                   const Delivery_record&) override
    {
        return forward_request(input_pipe_id);
    }

  private:
    void join_query()
    {
        if (query_.joinable())
            query_.join();
    }

    void on_event_message(const Message_handle& message)
    {
        std::vector<std::pair<std::int32_t, std::int32_t>> states;
        {
            const auto events = message->read();
            for (const auto& event : events->events())
                if (event.type() == pbc::events::NEW_PIPELINE_STATE && event.has_newpipelinestateevent())
                    states.emplace_back(event.newpipelinestateevent().recordingstate(),
                                        event.newpipelinestateevent().state());
        }
        for (const auto& [recording, pipeline] : states)
        {
            send_state(recording_outputs(), recording);
            send_state(pipeline_outputs(), pipeline);
        }
    }

    void query_running_state()
    {
        KELDO_LOG_STREAM(Debug) << "System_events::pipeline_started" << std::endl;
        const auto request = make_request(pbc::GET_RUNNING_STATE);
        const auto reply = client_->send_request(request, client_->reply_timeout_ms());
        std::int32_t pipeline = -1;
        std::int32_t recording = -1;
        {
            const auto message = reply->read();
            using Response = pbc::GetRunningStateResponseMessage;
            if (!message->has_response() || message->response().type() != pbc::GET_RUNNING_STATE ||
                !message->response().HasExtension(Response::GetRunningStateResponse))
            {
                warn_unanswered(pbc::GET_RUNNING_STATE);
                return;
            }
            const auto& state = message->response().GetExtension(Response::GetRunningStateResponse);
            pipeline = state.state();
            recording = state.recordingstate();
        }
        send_state(pipeline_outputs(), pipeline);
        send_state(recording_outputs(), recording);
    }

    bool forward_request(const std::string& input_pipe_id)
    {
        const auto found = input_requests().find(input_pipe_id);
        const auto request = make_request(found == input_requests().end() ? pbc::PING : found->second);
        if (found == input_requests().end())
            return false;
        if (client_->send_request(request, client_->reply_timeout_ms()) == request)
            warn_unanswered(found->second);
        return true;
    }

    // Ids rise from 0, across the sending thread and the pipeline start.
    Message_handle make_request(pbc::MessageType type)
    {
        auto message = std::make_shared<pbc::MessageBase>();
        message->mutable_request()->set_id(counter_++);
        message->mutable_request()->set_type(type);
        return std::make_shared<Reader_writer_safe<pbc::MessageBase>>(std::move(message));
    }

    // A request without reply leaves one line every 4 s at most.
    void warn_unanswered(pbc::MessageType type)
    {
        const auto now = std::chrono::steady_clock::now();
        {
            const std::lock_guard<std::mutex> lock(warning_mutex_);
            if (warned_ && now - last_warning_ < std::chrono::seconds(4))
                return;
            warned_ = true;
            last_warning_ = now;
        }
        KELDO_LOG(Warning, make_log_message(format("No reply from the system at %s to request type %s.",
                                                   "tcp://" + host_ + ":" + std::to_string(port_),
                                                   std::to_string(static_cast<int>(type)))
                                                .str()));
    }

    void send_state(const std::map<std::int32_t, State_output>& outputs, std::int32_t state)
    {
        const auto found = outputs.find(state);
        if (found == outputs.end())
            return;
        builtin::Base_type_builder builder("");
        builder.set_source_id(instance_id_);
        builder.add_sensor()
            .set_name(found->second.sensor)
            .set_unit(keldo::pb::container::v1::units::Unit::Unknown)
            .set_structure(keldo::pb::container::v1::sensors::Sensor::SCALAR)
            .add_double_value(1.0)
            .add_dimension(1);
        send_output_message(std::make_unique<msg::Base_type_safe_message>(
                                std::make_shared<msg::Base_type_safe>(builder.take_container())),
                            found->second.pipe);
    }

    std::string host_ = "127.0.0.1";
    std::uint32_t port_ = 12345;
    std::string instance_id_;
    std::shared_ptr<Control_client> client_;
    std::atomic<std::int32_t> counter_{0};
    std::mutex warning_mutex_;
    bool warned_ = false;
    std::chrono::steady_clock::time_point last_warning_;
    std::thread query_;
};

} // namespace keldo::cmp::plg::control::system

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::control::system::System_events)
