// Wires the component browser's window widgets and its controller, each
// connection at most once and only when both ends exist.
#pragma once

#include <QObject>

namespace keldo::gui::cmp
{
class Component_description_list_widget;
class Component_location_widget;
class Filtered_component_list_widget;
} // namespace keldo::gui::cmp

namespace keldo::gui::cbr
{

class Component_browser_controller;
class Component_browser_window;

class Component_browser_connector : public QObject
{
    Q_OBJECT

  public:
    // 1: the list's selection to the controller.
    void connect_selection(cmp::Filtered_component_list_widget* list,
                           Component_browser_controller* controller);
    // 2: the controller's current system to the location widget.
    void connect_current_system(Component_browser_controller* controller,
                                cmp::Component_location_widget* locations);
    // 3: the confirmed location list to the controller.
    void connect_location_list(cmp::Component_location_widget* locations,
                               Component_browser_controller* controller);
    // 4: the controller's selected descriptions to the description panel.
    void connect_descriptions(Component_browser_controller* controller,
                              cmp::Component_description_list_widget* panel);

    // What the main connector does once it has both: the model to the
    // window, the four connections (3, 1, 4, 2), and the remote file system
    // model to the location widget.
    void join(Component_browser_controller* controller, Component_browser_window* window);

    bool selection_connected() const { return selection_; }
    bool current_system_connected() const { return current_system_; }
    bool location_list_connected() const { return location_list_; }
    bool descriptions_connected() const { return descriptions_; }

  private:
    bool selection_ = false;
    bool current_system_ = false;
    bool location_list_ = false;
    bool descriptions_ = false;
};

} // namespace keldo::gui::cbr
