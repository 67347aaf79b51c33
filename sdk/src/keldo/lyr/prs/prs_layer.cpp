#include "keldo/lyr/prs/prs_layer.h"

#include "keldo/lyr/msg/sys/discovery_layer.h"

namespace keldo::lyr::prs
{

const std::string& Gateway_node::node_name()
{
    static const std::string name = "keldo::prs::gateway";
    return name;
}

void Gateway_node::join(const std::shared_ptr<msg::sys::Service_bus>& bus)
{
    node_.attach(node_name(), bus, {}, [](const msg::sys::Message_ptr&) {});
}

Prs_layer::Prs_layer()
    : control_pipe_(std::make_shared<Control_pipe>("control_pipe", contracts::forward_direction)),
      control_request_pipe_(
          std::make_shared<Control_pipe>("control_request_pipe", contracts::forward_direction)),
      pipes_("Presentation_layer"), settings_(std::make_shared<Settings>())
{
    pipes_.add_shared_pipe(control_pipe_, Pipe_container::both_directions);
    pipes_.add_shared_pipe(control_request_pipe_, Pipe_container::both_directions);
}

Pipe_container::Names Prs_layer::connect_controller_pipes(const Pipe_container& other)
{
    return pipes_.connect_common_pipes({other.name()}, other);
}

Pipe_container::Names Prs_layer::connect_module_pipes(const Pipe_container& module)
{
    return pipes_.connect_common_pipes({module.name()}, module);
}

Pipe_container::Names Prs_layer::disconnect_module_pipes(const Pipe_container& module)
{
    return pipes_.disconnect_common_pipes({module.name()}, module);
}

void Prs_layer::attach_discovery_layer(msg::sys::Discovery_layer& layer)
{
    pipes_.connect_common_pipes({layer.pipe_container().name()}, layer.pipe_container());
}

void Prs_layer::set_remote_control_url(std::optional<std::string> url)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    remote_control_url_ = std::move(url);
}

void Prs_layer::set_local_server(std::weak_ptr<msg::system_v2::System_v2_layer> server)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    local_server_ = std::move(server);
}

std::optional<std::string> Prs_layer::remote_control_url() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return remote_control_url_;
}

std::shared_ptr<msg::system_v2::System_v2_layer> Prs_layer::local_server() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return local_server_.lock();
}

void Prs_layer::system_changed()
{
    notifications_(Prs_layer_notifications::rebuilt);
}

void Prs_layer::apply_settings(const boost::property_tree::ptree& settings)
{
    *settings_->write() = settings;
    notifications_(Prs_layer_notifications::settings_changed);
}

std::shared_ptr<Presentation_access> Prs_layer::presentation_access(const std::string&) const
{
    return std::make_shared<Presentation_access>();
}

} // namespace keldo::lyr::prs
