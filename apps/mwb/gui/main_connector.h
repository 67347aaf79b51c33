// Joins the GUI's objects: the main window with the main controller, each
// module window with its controller, every module with the presentation
// layer (whose notifications it follows), and the main controller with the
// services controller.
#pragma once

#include "keldo/gui/cbr/component_browser_connector.h"
#include "keldo/gui/gbu/mgr/graph_builder_connector.h"
#include "keldo/gui/sys/module.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/prs/presentation_access.h"

#include <boost/signals2/connection.hpp>

#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace keldo::lyr::prs
{
class Prs_layer;
}
namespace keldo::app::mwb::smg
{
class Services_controller;
}

namespace keldo::app::mwb::gui
{

class Main_controller;
class Main_window;

class Main_connector : public QObject
{
    Q_OBJECT

  public:
    explicit Main_connector(std::shared_ptr<lyr::prs::Prs_layer> presentation);
    ~Main_connector() override;

    // Once, with both given.
    void connect(Main_window* window, Main_controller* controller);
    bool connected() const { return connected_; }

    // The pipe names joined per module.
    const std::map<keldo::gui::Module, lyr::Pipe_container::Names>& module_pipes() const
    {
        return module_pipes_;
    }

  private slots:
    void on_module_visibility_changed(keldo::gui::Module module, bool visible);

  private:
    void on_notification(lyr::prs::Prs_layer_notifications notification);
    void renew_presentation_accesses();

    std::shared_ptr<lyr::prs::Prs_layer> presentation_;
    bool connected_ = false;
    std::set<keldo::gui::Module> joined_modules_;
    std::map<keldo::gui::Module, lyr::Pipe_container::Names> module_pipes_;
    keldo::gui::cbr::Component_browser_connector component_browser_connector_;
    keldo::gui::gbu::mgr::Graph_builder_connector graph_builder_connector_;
    Main_window* main_window_ = nullptr;
    Main_controller* main_controller_ = nullptr;
    std::mutex mutex_;
    // The layer's notifications come on its own thread, and a disconnection
    // does not wait for a call under way (nor stop one about to start): each
    // call runs under the gate, which the destructor closes before the
    // connector and the controllers it reaches go. The gate is held by each
    // subscription, so that a late call finds it closed.
    struct Notification_gate
    {
        std::recursive_mutex mutex;
        bool open = true;
    };
    std::shared_ptr<Notification_gate> gate_ = std::make_shared<Notification_gate>();
    std::vector<boost::signals2::scoped_connection> subscriptions_;
};

// Joins the main controller and the services controller, once per process:
// connection requests, system changes, disconnections and resets, and the
// controller's pipes with the presentation layer's.
void wire_services_controller(Main_controller& controller, smg::Services_controller& services,
                              lyr::prs::Prs_layer& presentation);

} // namespace keldo::app::mwb::gui
