// The GUI's central controller: the models that the views share, the three
// module controllers and the control pipes through which it hears the
// connected system and sends it requests. It turns answers and events into
// model updates and the connection status that the main window shows.
#pragma once

#include "keldo/contracts/shared_pipe.h"
#include "keldo/gui/sys/connection_status.h"
#include "keldo/gui/sys/module.h"
#include "keldo/gui/util/discovered_system_safe.h"
#include "keldo/gui/util/module_controller.h"
#include "keldo/lyr/pipe_container.h"

#include <boost/property_tree/ptree.hpp>

#include <QMetaType>

#include <QObject>
#include <QString>

#include <map>
#include <memory>

namespace keldo::gui::mdl
{
class Component_description_model;
class Data_content_model;
class Discovered_systems_model;
class Notification_model;
} // namespace keldo::gui::mdl
namespace keldo::gui::cbr
{
class Component_browser_controller;
}
namespace keldo::gui::gbu::mgr
{
class Graph_builder_controller;
}
namespace keldo::gui::scv
{
class Scene_viewer_controller;
}

namespace keldo::app::mwb::gui
{

// The types that the GUI's signals carry across threads, registered once.
void register_meta_types();

using System_handle = std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>;

// The models are changed on this object's thread. on_control_message may run on another one and
// hands its changes over through post, so code added there must not touch a model directly.
class Main_controller : public QObject
{
    Q_OBJECT

  public:
    using Control_message_handle = keldo::gui::util::Control_pipes::Control_message_handle;
    using Control_pipe = keldo::gui::util::Control_pipes::Control_pipe;
    using Settings = boost::property_tree::ptree;

    // Makes the models and module controllers, so their accessors below do not return null;
    // current_system stays null until a connection is requested.
    Main_controller();
    ~Main_controller() override;

    // {0: component browser, 1: scene viewer, -1: graph builder}.
    std::map<keldo::gui::Module, keldo::gui::util::Module_controller*> module_controllers() const;

    // Keeps the tree and shows it in the data content model's settings row.
    void set_presentation_settings(const Settings& settings);
    // A reference to the kept tree, which set_presentation_settings and on_persist overwrite in
    // place: copy it to hold on to one state.
    const Settings& presentation_settings() const { return presentation_settings_; }

    // The model pointers are set at construction and not exchanged later. A reset empties a model
    // in place, so views can keep the one they were given.
    const std::shared_ptr<keldo::gui::mdl::Component_description_model>& component_description_model() const
    {
        return component_description_model_;
    }
    const std::shared_ptr<keldo::gui::mdl::Discovered_systems_model>& discovered_systems_model() const
    {
        return discovered_systems_model_;
    }
    const std::shared_ptr<keldo::gui::mdl::Notification_model>& notification_model() const
    {
        return notification_model_;
    }
    const std::shared_ptr<keldo::gui::mdl::Data_content_model>& data_content_model() const
    {
        return data_content_model_;
    }
    // The caller gets a plain pointer and does not own the controller.
    keldo::gui::cbr::Component_browser_controller* component_browser_controller() const
    {
        return component_browser_controller_;
    }
    keldo::gui::gbu::mgr::Graph_builder_controller* graph_builder_controller() const
    {
        return graph_builder_controller_;
    }
    keldo::gui::scv::Scene_viewer_controller* scene_viewer_controller() const
    {
        return scene_viewer_controller_;
    }
    // The system last asked for, connected or not; a reset does not clear it.
    const System_handle& current_system() const { return current_system_; }
    const lyr::Pipe_container& pipe_container() const { return pipes_.container(); }
    const std::shared_ptr<Control_pipe>& control_pipe() const { return pipes_.control_pipe(); }
    const std::shared_ptr<Control_pipe>& control_request_pipe() const { return pipes_.control_request_pipe(); }

    // What arrives on "control_pipe", on the delivering thread.
    void on_control_message(const Control_message_handle& message);

  signals:
    // The type is spelled out, not given by the alias System_handle: moc records the name as
    // written, and register_meta_types registers this long form.
    void services_connection_requested(
        std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system);
    void services_disconnection_requested();
    void system_changed();
    // A lost connection is reported as Disconnecting, which the main window turns into its own
    // Lost state.
    void connection_status_changed(
        keldo::gui::sys::Connection_status connection_status,
        std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> current_system);
    void reset();
    void disconnected();
    void module_visibility_changed(keldo::gui::Module module, bool visible);
    void show_view(QString id);
    // Emitted when an edit of the settings row could be parsed, not by set_presentation_settings.
    void presentation_settings_changed(boost::property_tree::ptree settings);

  public slots:
    void on_services_connection_requested(
        std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system);
    void on_system_changed();
    void on_module_visibility_changed(keldo::gui::Module module, bool visible);
    void on_configuration_view_requested();

  private:
    void on_reset();
    void on_persist();
    // Runs the function on the GUI thread.
    template <typename F> void post(F function);

    System_handle current_system_;
    std::shared_ptr<keldo::gui::mdl::Component_description_model> component_description_model_;
    std::shared_ptr<keldo::gui::mdl::Discovered_systems_model> discovered_systems_model_;
    std::shared_ptr<keldo::gui::mdl::Notification_model> notification_model_;
    std::shared_ptr<keldo::gui::mdl::Data_content_model> data_content_model_;
    keldo::gui::cbr::Component_browser_controller* component_browser_controller_;
    keldo::gui::gbu::mgr::Graph_builder_controller* graph_builder_controller_;
    keldo::gui::scv::Scene_viewer_controller* scene_viewer_controller_;
    // The id of the last request sent from on_persist, 0 before the first.
    int request_counter_ = 0;
    // Declared after the models and controllers that its callback uses, so that it is built once
    // they exist and destroyed before them.
    keldo::gui::util::Control_pipes pipes_;
    // Outlasts a reset of the data content model, which gets its settings row back from here.
    Settings presentation_settings_;
};

} // namespace keldo::app::mwb::gui

// Stands outside the namespaces, as the macro specialises a Qt template, and lets the tree travel
// as a queued signal argument or in a QVariant.
Q_DECLARE_METATYPE(boost::property_tree::ptree)
