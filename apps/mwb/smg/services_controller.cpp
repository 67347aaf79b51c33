#include "services_controller.h"

#include "services_controller_impl.h"

namespace keldo::app::mwb::smg
{

Services_controller::Services_controller()
    : impl_(std::make_unique<Services_controller_impl>(
          [this]
          {
              emit reset();
              emit disconnected();
          }))
{
}

Services_controller::~Services_controller() = default;

void Services_controller::setup(const std::string& instance_guid,
                                std::shared_ptr<lyr::mgr::Presentation_layer_connector> presentation)
{
    impl_->set_up_local_services(instance_guid, std::move(presentation));
}

void Services_controller::start()
{
    impl_->start_local_services();
}

void Services_controller::stop()
{
    impl_->stop_connection();
    impl_->stop_local_services();
}

void Services_controller::connect_service(
    std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system)
{
    if (!system)
        return;
    // A copy: the caller keeps its own.
    const auto copy = std::make_shared<keldo::msg::controlmessages::v1::Discovered_system_safe>(
        std::make_shared<lyr::msg::sys::Discovered_system>(*system->read()));
    // Off the GUI thread, after a disconnection asked before it (which would
    // otherwise end it): the models are reset before the new system's
    // answers come.
    impl_->connect_service_later(
        copy, [this] { emit reset(); }, [this] { emit system_changed(); });
}

void Services_controller::disconnect_service()
{
    impl_->disconnect_service();
}

} // namespace keldo::app::mwb::smg
