#include "keldo/lyr/prs/pipe_manager.h"

#include "keldo/exception.h"

namespace keldo::lyr::prs
{

Pipe_manager::Pipe_manager()
    : history_(std::make_shared<Control_message_history>()),
      message_out_pipe_(std::make_shared<Message_pipe>("prs_message_pipe", contracts::out_direction)),
      message_in_pipe_(std::make_shared<Message_pipe>("prs_message_pipe", contracts::in_direction)),
      control_pipe_(
          std::make_shared<Control_pipe>("control_pipe", std::make_shared<Control_flow_model>(history_))),
      control_request_pipe_(
          std::make_shared<Control_pipe>("control_request_pipe", contracts::forward_direction)),
      container_("Presentation_layer")
{
    // Nothing of the layer reads what reaches this pipe yet.
    message_in_pipe_->flow_model()->set_reader([](const msg::Message_ptr&) {});
    container_.add_shared_pipe(message_out_pipe_, 0);
    container_.add_shared_pipe(message_in_pipe_, 1);
    container_.add_shared_pipe(control_pipe_, 0);
    container_.add_shared_pipe(control_request_pipe_, 1);
    // The manager is not yet shared here: the reader is ended by the
    // destructor instead of by tracking.
    control_reader_ = control_pipe_->flow_model()->connect_reader([this](const msg::Control_message& message)
                                                                  { on_control_message(message); });
}

Pipe_manager::~Pipe_manager()
{
    control_reader_.disconnect();
}

void Pipe_manager::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    std::weak_ptr<Pipe_manager> self = shared_from_this();
    // The connection is left to the router: deliveries that the previous
    // router posted still reach the manager (a stop sent just before a
    // rebuild empties the history), and the tracking ends them with it.
    auto connection = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    connection.connection.release();
    router->subscribe(connection.id, msg::types::command);
    const std::lock_guard<std::mutex> lock(mutex_);
    route_ = Route{router, connection.id};
}

void Pipe_manager::on_control_message(const msg::Control_message& message)
{
    Route route;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        route = route_;
    }
    if (const auto router = route.router.lock(); router && message)
        router->dispatch(msg::make_message(msg::types::control, message), route.id);
}

void Pipe_manager::on_message(const msg::Message_ptr& message)
{
    if (message->type == msg::types::command && msg::payload<int>(*message) == msg::commands::stop)
        history_->clear();
}

void Pipe_manager::set_pipe_provider(std::weak_ptr<Scheduler_engine_access> provider)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    provider_ = std::move(provider);
}

std::shared_ptr<sch::Scheduler_pipe> Pipe_manager::output_pipe(const std::string& name, int direction) const
{
    if (direction != 1)
        return nullptr;
    std::shared_ptr<Scheduler_engine_access> provider;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        provider = provider_.lock();
    }
    if (!provider)
        return nullptr;
    auto pipe = provider->find_output(name);
    return pipe && pipe->is_output() ? pipe : nullptr;
}

bool Pipe_manager::has_output_pipe(const std::string& name, int direction) const
{
    return output_pipe(name, direction) != nullptr;
}

boost::signals2::connection Pipe_manager::connect_to_output_pipe(const Output_slot& slot,
                                                                 const std::string& name, int direction) const
{
    const auto pipe = output_pipe(name, direction);
    return pipe ? pipe->subscribe(slot) : boost::signals2::connection();
}

bool Pipe_manager::attach_to_input_pipe(sch::Scheduler_pipe::Source_signal& signal, const std::string& name) const
{
    std::shared_ptr<Scheduler_engine_access> provider;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        provider = provider_.lock();
    }
    if (!provider)
        return false;
    const auto pipe = provider->find_output(name);
    return pipe && !pipe->is_output() && pipe->attach_source(signal);
}

} // namespace keldo::lyr::prs
