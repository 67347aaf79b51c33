/*
 * Works through a queue of capability requests with at most one waiting for its answer. A PING
 * answer takes the node from state 2 to 0, a timer tick in state 0 sends the head of the queue and
 * moves to 1, and an answer of the head's type removes it and returns to 0. Events and answers
 * from the control pipe append further requests. Timer, bus and pipe handlers share all of this
 * under mutex_, which the private helpers expect their caller to hold.
 */
#include "keldo/lyr/msg/sys/capabilities_client_node.h"

#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <algorithm>

namespace keldo::lyr::msg::sys::pimpl
{

namespace v1 = pb::controlmessages::v1;
using Pipeline_state = v1::events::NewPipelineStateEventMessage;
using Connection_state_event = v1::events::ConnectionStateEventMessage;

const std::vector<Message_type>& default_capability_request_types()
{
    // The order matters: the queue is worked from the front, so this is also the order of sending.
    static const std::vector<Message_type> types{
        v1::LIST_PIPELINE_COMPONENTS, v1::GET_RUNNING_STATE,  v1::GET_PIPELINE,
        v1::GET_DATA_CONTENT,         v1::GET_SYSTEM_CATALOG, v1::DISCOVER_DEVICES};
    return types;
}

const std::vector<Message_type>& system_v1_capability_request_types()
{
    // Lacks GET_DATA_CONTENT and GET_SYSTEM_CATALOG, though a DATA_CONTENT_UPDATE event still
    // queues the former.
    static const std::vector<Message_type> types{v1::LIST_PIPELINE_COMPONENTS, v1::GET_RUNNING_STATE,
                                                 v1::GET_PIPELINE, v1::DISCOVER_DEVICES};
    return types;
}

double request_wait_seconds(Message_type type)
{
    if (type == v1::LIST_PIPELINE_COMPONENTS || type == v1::GET_SYSTEM_CATALOG)
        return 10.0;
    if (type == v1::LOAD_COMPONENTS)
        return 200.0;
    return 5.0;
}

// queue_ is filled from the member, not from the moved-from parameter; this relies on
// initial_queue_ being declared before queue_. The member is kept so that reset() can refill the
// queue.
Capabilities_client_node::Capabilities_client_node(std::vector<Message_type> initial_queue,
                                                   bool serial_client)
    : initial_queue_(std::move(initial_queue)), queue_(initial_queue_.begin(), initial_queue_.end()),
      serial_client_(serial_client)
{
}

Capabilities_client_node::~Capabilities_client_node()
{
    // shut_down() covers only the timer and the bus node, so the pipe watcher is disconnected
    // separately. Both must happen here, while the members that the handlers use still exist.
    watcher_.disconnect();
    shut_down();
}

void Capabilities_client_node::attach(std::shared_ptr<Service_bus> bus,
                                      const std::vector<Message_type>& types)
{
    node_.attach("LIST_COMPONENTS", std::move(bus), types,
                 [this](const Message_ptr& message)
                 { run_guarded("Capabilities_client_node", [&] { on_message(message); }); });
}

void Capabilities_client_node::on_layer_event(Layer_event event)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    switch (event)
    {
    case Layer_event::Reset:
        reset();
        break;
    case Layer_event::Started:
    case Layer_event::Resume:
        enabled_ = true;
        break;
    // Pausing stops only the sending: queue, state and sent_ stay, and answers are still taken.
    // The wait also runs on: a request sent at 0 s and unanswered when the layer resumes at 60 s
    // has expired at the first tick.
    case Layer_event::Stopped:
    case Layer_event::Suspend:
        enabled_ = false;
        break;
    default:
        break;
    }
}

void Capabilities_client_node::reset()
{
    // Only a PING answer leaves this state, so nothing is sent before one arrives, and late
    // answers to earlier requests are ignored. counter_ is not set back, so Ids continue across a
    // reset.
    state_ = 2;
    initial_ = true;
    queue_.assign(initial_queue_.begin(), initial_queue_.end());
    pipeline_state_.reset();
    connection_state_ = Connection_state_event::DISCONNECTED;
}

void Capabilities_client_node::on_timer(const boost::posix_time::ptime& now)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_)
        return;
    if (state_ == 0)
    {
        if (!queue_.empty())
        {
            // The head stays in the queue until it is answered, which is what makes a repeat
            // possible. The lock is held until state_ is 1, so an answer arriving on another
            // thread is not examined too early.
            send(make_request(++counter_, queue_.front()));
            state_ = 1;
            sent_ = now;
        }
        else if (serial_client_)
            // Over a serial line the running state is polled, one request per answer.
            queue_locked("_is_com_client_V2 => GET_RUNNING_STATE", v1::GET_RUNNING_STATE);
    }
    else if (state_ == 1 && !queue_.empty())
    {
        // The wait depends on the head's type: GET_PIPELINE gives 5.0 * 1e6 = 5,000,000
        // microseconds. A tick at 4.9 s changes nothing, one at 5 s sets state 0, and the tick
        // after that sends again.
        const auto wait = boost::posix_time::microseconds(
            static_cast<std::int64_t>(request_wait_seconds(queue_.front()) * 1e6));
        // Unanswered: the head is sent again at the next tick, under a new Id.
        if (now - sent_ >= wait)
            state_ = 0;
    }
}

void Capabilities_client_node::on_message(const Message_ptr& message)
{
    if (!message || !message->message || !message->is_response)
        return;
    const auto control = message->message->read();
    if (!control->has_response())
        return;
    const auto& response = control->response();
    const std::lock_guard<std::mutex> lock(mutex_);
    // Answers are matched by type, not by Id, so a late answer to an earlier try also completes
    // the head. An answer that comes in state 0, between the timeout and the repeat, is ignored.
    if (state_ == 1 && !queue_.empty() && response.type() == queue_.front())
    {
        state_ = 0;
        queue_.pop_front();
        if (initial_ && response.type() == v1::GET_RUNNING_STATE)
        {
            // The first running-state answer stands in for a RUNNING event that may have passed
            // before this node was listening. HasExtension is asked first because GetExtension on
            // an absent extension yields a default value.
            if (response.HasExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse) &&
                response.GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse).state() ==
                    v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING)
                queue_locked("initial RUNNINGSTATE_RUNNING => request output catalog",
                             v1::GET_OUTPUT_CATALOG);
            // Cleared whatever the answer said, so the polled answers of a serial client don't ask
            // for the catalog again.
            initial_ = false;
        }
    }
    else if (state_ == 2 && response.type() == v1::PING)
        state_ = 0;
}

void Capabilities_client_node::on_event_message(const Message_handle& message)
{
    if (!message)
        return;
    const auto control = message->read();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& event : control->events())
    {
        if (event.type() == v1::events::NEW_PIPELINE_STATE && event.has_newpipelinestateevent())
        {
            // Only the change to RUNNING asks for the catalog, while each INITIALIZED asks for the
            // pipeline. The events INITIALIZED, RUNNING, RUNNING therefore queue GET_PIPELINE and
            // one GET_OUTPUT_CATALOG.
            const auto& state = event.newpipelinestateevent();
            if (state.state() == Pipeline_state::RUNNINGSTATE_RUNNING &&
                (!pipeline_state_ || pipeline_state_->state() != Pipeline_state::RUNNINGSTATE_RUNNING))
                queue_locked("RUNNINGSTATE_RUNNING => request output catalog", v1::GET_OUTPUT_CATALOG);
            if (state.state() == Pipeline_state::RUNNINGSTATE_INITIALIZED)
                queue_locked("RUNNINGSTATE_INITIALIZED => request pipeline", v1::GET_PIPELINE);
            // Stored after the comparison above, which needs the previous state.
            pipeline_state_ = state;
        }
        else if (event.type() == v1::events::DATA_CONTENT_UPDATE)
            queue_locked("DATA_CONTENT_UPDATE => GET_DATA_CONTENT", v1::GET_DATA_CONTENT);
        else if (event.type() == v1::events::CONNECTION_STATE && event.has_connectionstateevent())
            on_connection_state(event.connectionstateevent().connectionstate());
    }
    if (control->has_response() && control->response().type() == v1::LOAD_COMPONENTS)
        queue_locked("LOAD_COMPONENTS => request pipeline components", v1::LIST_PIPELINE_COMPONENTS);
}

void Capabilities_client_node::on_connection_state(Connection_state state)
{
    // A system that answers again after a loss may have restarted: what the
    // GUI knows of its components and running state is asked anew, once
    // each, and a running pipeline's output catalog after that.
    if (state == Connection_state_event::CONNECTED && connection_state_ == Connection_state_event::LOST)
    {
        // A type already queued, including a head still waiting for its answer, is not added a
        // second time. Going from DISCONNECTED to CONNECTED queues nothing here.
        for (const auto type : {v1::LIST_PIPELINE_COMPONENTS, v1::GET_RUNNING_STATE})
            if (std::find(queue_.begin(), queue_.end(), type) == queue_.end())
                queue_locked("LOST => CONNECTED => request capabilities", type);
        // With both set back, either the next GET_RUNNING_STATE answer or the next RUNNING event
        // can ask for the output catalog again.
        initial_ = true;
        pipeline_state_.reset();
    }
    connection_state_ = state;
}

void Capabilities_client_node::queue_request(const std::string& text, Message_type type)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_locked(text, type);
}

// The caller must hold mutex_, which is not recursive; queue_request() is the entry that takes it.
// Duplicates are kept, and each entry needs an answer of its own.
void Capabilities_client_node::queue_locked(const std::string& text, Message_type type)
{
    KELDO_LOG(Debug, "Capabilities_client_node: " + text);
    queue_.push_back(type);
}

int Capabilities_client_node::state() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::vector<Message_type> Capabilities_client_node::queue() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

bool Capabilities_client_node::enabled() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

} // namespace keldo::lyr::msg::sys::pimpl
