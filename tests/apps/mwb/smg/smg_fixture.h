// What the services controller's tests share: the GUI's parsed options, a
// module on the presentation layer's pipes that records what reaches it, and
// readers of the recorded traffic.
#pragma once

#include "services_controller_impl.h"

#include "keldo/contracts/shared_pipe.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/util/program_options.h"

#include "support/service/service_node_options.h"
#include "support/wait.h"

#include <mutex>
#include <string>
#include <vector>

namespace keldo::test
{

namespace v1 = pb::controlmessages::v1;
using Connection = v1::events::ConnectionStateEventMessage;

// The GUI's command line against every group of the program.
inline boost::program_options::variables_map gui_options(const std::vector<std::string>& arguments)
{
    (void)app::mwb::smg::register_services_options();
    return parse_options(util::process_wide_option_description(), arguments);
}

// A discovered system as the services controller takes it.
inline std::shared_ptr<app::mwb::smg::Discovered_system_safe>
safe(const lyr::msg::sys::Discovered_system& system)
{
    return std::make_shared<app::mwb::smg::Discovered_system_safe>(
        std::make_shared<lyr::msg::sys::Discovered_system>(system));
}

// A module of the GUI: its "control_pipe" takes what the presentation layer
// passes on, its "control_request_pipe" sends requests to the connected system.
class Recording_module
{
  public:
    using Pipe = contracts::Pipe_implementation<lyr::msg::sys::Message_handle>;

    explicit Recording_module(lyr::prs::Prs_layer& presentation) : pipes_("Test_module")
    {
        control_->flow_model()->set_reader(
            [this](const lyr::msg::sys::Message_handle& message)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                messages_.push_back(*message->read());
            });
        pipes_.add_shared_pipe(control_, lyr::Pipe_container::both_directions);
        pipes_.add_shared_pipe(request_, lyr::Pipe_container::both_directions);
        presentation.connect_module_pipes(pipes_);
    }

    std::vector<v1::MessageBase> messages() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

    template <typename Predicate>
    bool wait_for(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(30)) const
    {
        return wait_until([&] { return predicate(messages()); }, limit);
    }

    void send(v1::MessageType type, std::int32_t id)
    {
        v1::MessageBase message;
        message.mutable_request()->set_type(type);
        message.mutable_request()->set_id(id);
        request_->flow_model()->write(lyr::msg::sys::make_message_handle(std::move(message)));
    }

  private:
    std::shared_ptr<Pipe> control_ = std::make_shared<Pipe>("control_pipe", contracts::in_direction);
    std::shared_ptr<Pipe> request_ = std::make_shared<Pipe>("control_request_pipe", contracts::out_direction);
    lyr::Pipe_container pipes_;
    mutable std::mutex mutex_;
    std::vector<v1::MessageBase> messages_;
};

// The connection states in the order they came.
inline std::vector<Connection::ConnectionState>
connection_states(const std::vector<v1::MessageBase>& messages)
{
    std::vector<Connection::ConnectionState> states;
    for (const auto& message : messages)
        for (const auto& event : message.events())
            if (event.type() == v1::events::CONNECTION_STATE)
                states.push_back(event.connectionstateevent().connectionstate());
    return states;
}

inline bool has_state(const std::vector<v1::MessageBase>& messages, Connection::ConnectionState state)
{
    const auto states = connection_states(messages);
    return std::find(states.begin(), states.end(), state) != states.end();
}

// The types of the answers other than pings and statistics, in order.
inline std::vector<int> answer_types(const std::vector<v1::MessageBase>& messages)
{
    std::vector<int> types;
    for (const auto& message : messages)
        if (message.has_response() && message.response().type() != v1::PING &&
            message.response().type() != v1::GET_CONNECTION_STATISTICS)
            types.push_back(message.response().type());
    return types;
}

inline bool has_event(const std::vector<v1::MessageBase>& messages, v1::events::EventType type,
                      const std::string& text = std::string())
{
    for (const auto& message : messages)
        for (const auto& event : message.events())
            if (event.type() == type &&
                (text.empty() || ext::jsn::message_to_json(event).find(text) != std::string::npos))
                return true;
    return false;
}

} // namespace keldo::test
