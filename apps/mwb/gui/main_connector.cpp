/*
 * Joins the window, the main controller and the presentation layer, which otherwise hold no
 * connection to each other here. Window and controller talk through Qt signals; the layer reaches
 * the controllers through pipes, presentation accesses and notifications. Notifications may come
 * on the layer's thread, so each slot first locks a shared gate and does nothing once the
 * destructor has closed it. connect() does the joining once, on_module_visibility_changed later
 * attaches and detaches the pipes of single modules, and wire_services_controller links the
 * controller to the services.
 */
#include "main_connector.h"

#include "main_controller.h"
#include "main_window.h"
#include "services_controller.h"

#include "keldo/gui/cbr/component_browser_controller.h"
#include "keldo/gui/cbr/component_browser_window.h"
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/gbu/ui/graph_builder_window.h"
#include "keldo/gui/mdl/remote_file_system_model.h"
#include "keldo/gui/scv/scene_viewer.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/prs/prs_layer.h"

#include <iostream>

namespace keldo::app::mwb::gui
{

Main_connector::Main_connector(std::shared_ptr<lyr::prs::Prs_layer> presentation)
    : presentation_(std::move(presentation))
{
    register_meta_types();
    // The slot holds its own copy of gate_ and tests it before it touches this. The mutex is
    // recursive, so a notification raised from within a slot on the same thread does not block on
    // itself.
    subscriptions_.emplace_back(presentation_->notification_signal().connect(
        [this, gate = gate_](lyr::prs::Prs_layer_notifications notification)
        {
            const std::lock_guard<std::recursive_mutex> lock(gate->mutex);
            if (gate->open)
                on_notification(notification);
        }));
}

// The subscriptions end before the members they reach, and a notification
// under way on the layer's thread ends before the connector does: the main
// controller and its module controllers go right after it.
Main_connector::~Main_connector()
{
    {
        // The lock is released before the subscriptions are cleared: a slot waiting for it can
        // then enter, find the gate closed and return.
        const std::lock_guard<std::recursive_mutex> lock(gate_->mutex);
        gate_->open = false;
    }
    subscriptions_.clear();
}

void Main_connector::renew_presentation_accesses()
{
    // An exception is printed and does not travel back into the layer's signal. It also ends the
    // loop, so the controllers after the failing one keep the access they had.
    try
    {
        for (const auto& [module, controller] : main_controller_->module_controllers())
            controller->on_new_presentation_access(presentation_->presentation_access(controller->name()));
    }
    catch (const std::exception& e)
    {
        std::cout << e.what() << std::endl;
    }
}

void Main_connector::on_notification(lyr::prs::Prs_layer_notifications notification)
{
    // Null until connect() has run. Nothing is lost by dropping earlier notifications, as
    // connect() itself fetches the current settings and the accesses.
    if (!main_controller_)
        return;
    if (notification == lyr::prs::Prs_layer_notifications::rebuilt)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        renew_presentation_accesses();
    }
    else if (notification == lyr::prs::Prs_layer_notifications::settings_changed)
    {
        if (const auto settings = presentation_->settings().lock())
        {
            // The lambda may run later, on the controller's thread, so it carries a copy of the
            // tree and no pointer into the layer's settings. With the controller as context, Qt
            // discards the queued call if the controller is destroyed first.
            const boost::property_tree::ptree copy = *settings->read();
            QMetaObject::invokeMethod(main_controller_, [controller = main_controller_, copy]
                                      { controller->set_presentation_settings(copy); });
        }
    }
}

void Main_connector::connect(Main_window* window, Main_controller* controller)
{
    // A second call would double every signal connection, so it returns at once.
    if (connected_ || !window || !controller)
        return;
    main_window_ = window;
    main_controller_ = controller;
    // Handed over before presentation_settings_changed is connected below, so this first load
    // cannot come back to the layer as an edit.
    if (const auto settings = presentation_->settings().lock())
        controller->set_presentation_settings(*settings->read());

    // The receiver is itself a signal, so the request passes straight through the controller;
    // wire_services_controller carries it on to the services.
    QObject::connect(window, &Main_window::services_disconnection_requested, controller,
                     &Main_controller::services_disconnection_requested);
    QObject::connect(window, &Main_window::configuration_view_requested, controller,
                     &Main_controller::on_configuration_view_requested);
    // Connections made with SIGNAL and SLOT are matched by text at run time. Renaming either side,
    // or changing its parameters, still compiles and only gives a warning when the program runs.
    QObject::connect(controller, SIGNAL(show_view(QString)), window, SLOT(on_show_view(QString)));
    QObject::connect(window, &Main_window::services_connection_requested, controller,
                     &Main_controller::on_services_connection_requested);
    QObject::connect(controller, &Main_controller::connection_status_changed, window,
                     &Main_window::update_when_connection_status_changed);
    QObject::connect(controller, SIGNAL(disconnected()), window, SLOT(on_disconnected()));
    QObject::connect(controller, &Main_controller::module_visibility_changed, this,
                     &Main_connector::on_module_visibility_changed);
    // Edited settings are applied, and the layer's settings manager writes them.
    QObject::connect(controller, &Main_controller::presentation_settings_changed, this,
                     [presentation = presentation_](const boost::property_tree::ptree& settings)
                     { presentation->apply_settings(settings); });

    auto* browser_window = window->component_browser_window();
    auto* browser = controller->component_browser_controller();
    // joined_modules_ remembers which modules have been joined, and a module whose window or
    // controller is null is left out.
    if (!joined_modules_.count(keldo::gui::component_browser_module) && browser_window && browser)
    {
        component_browser_connector_.join(browser, browser_window);
        joined_modules_.insert(keldo::gui::component_browser_module);
    }

    auto* graph_window = window->graph_builder_window();
    auto* graph = controller->graph_builder_controller();
    if (graph_window && graph)
    {
        graph_window->set_component_description_model(controller->component_description_model());
        graph_builder_connector_.connect_all(graph_window, graph);
        QObject::connect(graph_window, &keldo::gui::gbu::ui::Graph_builder_window::request_web_builder, graph,
                         &keldo::gui::gbu::mgr::Graph_builder_controller::on_request_web_builder);
        QObject::connect(graph, &keldo::gui::gbu::mgr::Graph_builder_controller::new_presentation_access,
                         graph_window, &keldo::gui::gbu::ui::Graph_builder_window::new_presentation_access);
        QObject::connect(
            graph, &keldo::gui::gbu::mgr::Graph_builder_controller::presentation_layer_notification,
            graph_window, &keldo::gui::gbu::ui::Graph_builder_window::presentation_layer_notification);
        // Published last, when the window has its model and its connections, so that what the
        // controller sends out finds a receiver.
        graph->publish_graph();
    }

    auto* viewer_window = window->scene_viewer_window();
    auto* viewer = controller->scene_viewer_controller();
    if (!joined_modules_.count(keldo::gui::scene_viewer_module) && viewer_window && viewer)
    {
        viewer_window->set_controller(viewer);
        joined_modules_.insert(keldo::gui::scene_viewer_module);
    }

    const auto modules = controller->module_controllers();
    // Modules that connect on visibility get no pipes here; theirs follow in
    // on_module_visibility_changed when they are first shown.
    for (const auto& [module, module_controller] : modules)
        if (!module_controller->connects_on_visibility())
            module_pipes_[module] = presentation_->connect_module_pipes(module_controller->pipe_container());
    // A separate loop, so the pipes of all the modules handled above are in place before any
    // controller receives its access and might start to use it.
    for (const auto& [module, module_controller] : modules)
    {
        module_controller->on_new_presentation_access(
            presentation_->presentation_access(module_controller->name()));
        subscriptions_.emplace_back(presentation_->notification_signal().connect(
            [module_controller = module_controller,
             gate = gate_](lyr::prs::Prs_layer_notifications notification)
            {
                const std::lock_guard<std::recursive_mutex> lock(gate->mutex);
                if (gate->open)
                    module_controller->on_presentation_layer_notification(notification);
            }));
    }

    window->set_discovered_systems_model(controller->discovered_systems_model());
    window->set_notification_model(controller->notification_model());
    window->set_data_content_model(controller->data_content_model());
    connected_ = true;
    // Without a browser controller the window is given a null model.
    window->register_remote_file_system_model(browser ? browser->remote_file_system_model() : nullptr);
}

void Main_connector::on_module_visibility_changed(keldo::gui::Module module, bool visible)
{
    if (!main_controller_)
        return;
    const auto modules = main_controller_->module_controllers();
    const auto found = modules.find(module);
    if (found == modules.end())
        return;
    // Creates an empty entry for a module not seen before. An empty list stands for "not
    // connected": showing a module fills it, showing it again only logs, hiding it disconnects and
    // clears it, and hiding it again only logs.
    auto& names = module_pipes_[module];
    const std::string& name = found->second->name();
    if (visible)
    {
        if (!names.empty())
            KELDO_LOG(Debug, format("Module %s already connected to presentation layer", name));
        else
            names = presentation_->connect_module_pipes(found->second->pipe_container());
    }
    else
    {
        if (!names.empty())
        {
            presentation_->disconnect_module_pipes(found->second->pipe_container());
            // Without this the next showing would take the module for connected and leave it
            // without pipes.
            names.clear();
        }
        else
            KELDO_LOG(Debug, format("Module %s already disconnected from presentation layer", name));
    }
}

// Completes the round trip begun in connect(): a disconnection request goes from the window
// through the controller to disconnect_service, and the services' disconnected signal returns
// through the controller to the window. Qt drops these connections when either object is
// destroyed.
void wire_services_controller(Main_controller& controller, smg::Services_controller& services,
                              lyr::prs::Prs_layer& presentation)
{
    QObject::connect(&controller, &Main_controller::services_connection_requested, &services,
                     &smg::Services_controller::connect_service);
    QObject::connect(&services, &smg::Services_controller::system_changed, &controller,
                     &Main_controller::system_changed);
    QObject::connect(&controller, &Main_controller::services_disconnection_requested, &services,
                     &smg::Services_controller::disconnect_service);
    QObject::connect(&services, &smg::Services_controller::disconnected, &controller,
                     &Main_controller::disconnected);
    QObject::connect(&services, &smg::Services_controller::reset, &controller, &Main_controller::reset);
    // These are the main controller's own pipes; connect() handles only those of the module
    // controllers.
    presentation.connect_controller_pipes(controller.pipe_container());
}

} // namespace keldo::app::mwb::gui
