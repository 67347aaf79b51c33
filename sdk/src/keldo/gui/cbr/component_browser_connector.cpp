/*
 * Connects the browser window's widgets with its controller in both directions: selections and
 * location lists go to the controller, descriptions and the current system come back. Each connect
 * function hands its own flag to join_once, which makes the connection and records the result.
 * join does the whole wiring, including the two models, and can be called again without doubling a
 * connection.
 */
#include "keldo/gui/cbr/component_browser_connector.h"

#include "keldo/gui/cbr/component_browser_controller.h"
#include "keldo/gui/cbr/component_browser_window.h"

namespace keldo::gui::cbr
{
namespace
{

// Connects by signature; true when the connection was made.
bool join_once(bool& flag, const QObject* sender, const char* signal, const QObject* receiver,
               const char* slot)
{
    // The flag belongs to the connection, not to the objects: once it is set, a call with another
    // sender or receiver does nothing.
    if (flag || sender == nullptr || receiver == nullptr)
        return false;
    // Signatures given as strings are matched at run time, so a mistyped one still compiles.
    // connect then yields a false connection, the flag stays false and a later call tries again.
    flag = static_cast<bool>(QObject::connect(sender, signal, receiver, slot));
    return flag;
}

} // namespace

void Component_browser_connector::connect_selection(cmp::Filtered_component_list_widget* list,
                                                    Component_browser_controller* controller)
{
    join_once(selection_, list, SIGNAL(selection_component_id_changed(std::vector<std::string>)), controller,
              SLOT(on_selection_component_id_changed(std::vector<std::string>)));
}

void Component_browser_connector::connect_current_system(Component_browser_controller* controller,
                                                         cmp::Component_location_widget* locations)
{
    // A non-const reference stays part of the signature when Qt normalises it, so signal and slot
    // must both keep the "&".
    join_once(current_system_, controller,
              SIGNAL(current_system_changed(
                  std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>&)),
              locations,
              SLOT(on_current_system_changed(
                  std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>&)));
}

void Component_browser_connector::connect_location_list(cmp::Component_location_widget* locations,
                                                        Component_browser_controller* controller)
{
    join_once(location_list_, locations, SIGNAL(location_list_changed(QListWidget*)), controller,
              SLOT(on_location_list_changed(QListWidget*)));
}

void Component_browser_connector::connect_descriptions(Component_browser_controller* controller,
                                                       cmp::Component_description_list_widget* panel)
{
    join_once(descriptions_, controller,
              SIGNAL(selection_component_description_changed(
                  const std::vector<std::shared_ptr<keldo::pb::Component_description_safe>>&)),
              panel,
              SLOT(on_selection_component_description_changed(
                  const std::vector<std::shared_ptr<keldo::pb::Component_description_safe>>&)));
}

void Component_browser_connector::join(Component_browser_controller* controller,
                                       Component_browser_window* window)
{
    // Without both ends nothing is done at all, so no half-wired browser results and join can be
    // repeated later.
    if (controller == nullptr || window == nullptr)
        return;
    // Hands over the model the controller holds at this moment, so the controller's model has to
    // be set before join. Unlike the connections, both models are passed again on each call.
    window->set_model(controller->component_description_model());
    connect_location_list(window->location_widget(), controller);
    connect_selection(window->component_list(), controller);
    connect_descriptions(controller, window->description_panel());
    connect_current_system(controller, window->location_widget());
    window->location_widget()->set_remote_file_system_model(controller->remote_file_system_model());
}

} // namespace keldo::gui::cbr
