// The Qt face of the GUI's connection machinery: the local services and the
// connection to one system at a time, offered as two slots and three signals.
#pragma once

#include "keldo/gui/util/discovered_system_safe.h"

#include <QObject>

#include <memory>
#include <string>

namespace keldo::lyr::prs
{
class Prs_layer;
}
namespace keldo::lyr::mgr
{
class Presentation_layer_connector;
}

namespace keldo::app::mwb::smg
{

class Services_controller_impl;

class Services_controller : public QObject
{
    Q_OBJECT

  public:
    Services_controller();
    ~Services_controller() override;

    // Builds the local services their options ask for; nothing runs yet.
    void setup(const std::string& instance_guid,
               std::shared_ptr<lyr::mgr::Presentation_layer_connector> presentation);
    // Runs the local services (replacing earlier runners).
    void start();
    // Stops the connected system's runners, then the local ones.
    void stop();

    Services_controller_impl& impl() { return *impl_; }

  signals:
    void reset();
    void disconnected();
    void system_changed();

  public slots:
    void connect_service(std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system);
    void disconnect_service();

  private:
    std::unique_ptr<Services_controller_impl> impl_;
};

} // namespace keldo::app::mwb::smg
