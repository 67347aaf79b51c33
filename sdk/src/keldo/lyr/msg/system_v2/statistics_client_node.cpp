#include "keldo/lyr/msg/system_v2/statistics_client_node.h"

#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

namespace keldo::lyr::msg::system_v2::pimpl
{

namespace v1 = pb::controlmessages::v1;

Statistics_client_node::Statistics_client_node()
    : request_statistics_(request_statistics_option()),
      request_statistics_interval_(request_statistics_interval_option())
{
}

Statistics_client_node::~Statistics_client_node()
{
    shut_down();
}

bool Statistics_client_node::read_options(const boost::program_options::variables_map& variables,
                                          const std::string& prefix)
{
    request_statistics_.read(variables, prefix);
    request_statistics_interval_.read(variables, prefix);
    const std::lock_guard<std::mutex> lock(mutex_);
    request_interval_ = request_statistics_interval_.value().value();
    return request_statistics_.value() == po::Enable_option::on;
}

void Statistics_client_node::attach_bus(std::shared_ptr<sys::Service_bus> bus)
{
    node_.attach("Statistics_client_node", std::move(bus), {v1::GET_RUNNING_STATE},
                 [this](const sys::Message_ptr& message) {
                     sys::pimpl::run_guarded("Statistics_client_node",
                                             [&] { track_running_state(message->message); });
                 });
}

void Statistics_client_node::on_timer(const boost::posix_time::ptime& now)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Minus infinity before the first request: now minus it is never less.
    if (pipeline_running_ && !(now - last_request_ < request_interval_))
        send_request();
}

void Statistics_client_node::send_request()
{
    request_counter_ += 1;
    send(make_request(request_counter_, v1::GET_CONNECTION_STATISTICS));
    // On the scale of the timer's ticks, against which on_timer measures.
    last_request_ = util::steady_utc_clock();
}

void Statistics_client_node::track_running_state(const sys::Message_handle& message)
{
    if (!message)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto control = message->read();
    if (control->has_request() && control->request().type() == v1::GET_RUNNING_STATE &&
        control->has_response())
    {
        const auto& response = control->response();
        if (response.HasExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse))
        {
            const auto state =
                response.GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse).state();
            if (state == v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING)
                pipeline_running_ = true;
            else if (state == v1::GetRunningStateResponseMessage::RUNNINGSTATE_NO_PIPELINE ||
                     state == v1::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED)
                pipeline_running_ = false;
        }
    }
    for (const auto& event : control->events())
    {
        if (event.type() != v1::events::NEW_PIPELINE_STATE || !event.has_newpipelinestateevent() ||
            !event.newpipelinestateevent().has_state())
            continue;
        const auto state = event.newpipelinestateevent().state();
        if (state == v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_RUNNING)
            pipeline_running_ = true;
        else if (state == v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_NO_PIPELINE)
            pipeline_running_ = false;
    }
}

void Statistics_client_node::on_layer_event(sys::Layer_event event)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (static_cast<std::int32_t>(event) <= static_cast<std::int32_t>(sys::Layer_event::Resume))
    {
        last_request_ = boost::posix_time::ptime(boost::posix_time::neg_infin);
        request_counter_ = 0;
        pipeline_running_ = false;
    }
}

bool Statistics_client_node::pipeline_running() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return pipeline_running_;
}

std::int32_t Statistics_client_node::request_counter() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return request_counter_;
}

boost::posix_time::time_duration Statistics_client_node::request_interval() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return request_interval_;
}

void Statistics_client_node::set_request_interval(boost::posix_time::time_duration interval)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    request_interval_ = interval;
}

} // namespace keldo::lyr::msg::system_v2::pimpl
