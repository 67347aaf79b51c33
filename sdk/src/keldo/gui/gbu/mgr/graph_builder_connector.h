// Wires the graph builder controller and the graph builder window together:
// one operation per connection (the three connections of the system actions
// share one), each made once; an operation does nothing when it already
// connected or when either object is null. The main connector calls each of
// them once at start-up.
//
// What the window offers (any QObject type with these members):
//   slot   on_reset()
//   signal graph_path_loaded(const std::string&), graph_path_saved(std::string)
//   signal graph_created(std::shared_ptr<graph::Graph_subject>)             (forwarded)
//   signal new_node_requested(std::shared_ptr<Component_description_safe>)   (forwarded)
//   signal selection_node_changed(std::vector<graph::Vertex>)
//   signal selection_component_description_changed(Component_pairs)         (forwarded)
//   slot   on_current_system_changed(std::shared_ptr<Discovered_system_safe>&)
//   signal new_component_requested(const std::string&)
//   signal bool system_action_requested(std::string)
//   slot   on_message_data_received(const keldo::pb::Control_message&)
//   signal update_vertices_properties(std::vector<Vertex_property_change>&)
#pragma once

#include "keldo/gui/gbu/mgr/graph_builder_controller.h"

#include <QObject>

#include <array>
#include <cstddef>

namespace keldo::gui::gbu::mgr
{

// Keeps one flag per operation for the lifetime of the connector, not per pair of objects: after a
// successful call, the same operation does nothing for another window or controller, so a second
// pair needs its own connector. The class is a plain QObject with member templates, because moc
// does not support class templates with Q_OBJECT. A window type needs only the members used by the
// operations that are instantiated for it; connect_all needs them all.
class Graph_builder_connector : public QObject
{
    Q_OBJECT

  public:
    explicit Graph_builder_connector(QObject* parent = nullptr) : QObject(parent) {}

    template <typename Window> void connect_reset(Window* window, Graph_builder_controller* controller)
    {
        // Runs from controller to window. The signal and slot are named by member pointers, so a
        // window whose on_reset does not fit fails to compile instead of failing at run time.
        if (begin(reset, window, controller))
            QObject::connect(controller, &Graph_builder_controller::reset, window, &Window::on_reset);
    }
    template <typename Window>
    void connect_graph_path_loaded(Window* window, Graph_builder_controller* controller)
    {
        // The controller's slot loads the file and answers with its graph_created signal, so the
        // window sees the loaded graph only if connect_graph_created was also called.
        if (begin(graph_path_loaded, window, controller))
            QObject::connect(window, &Window::graph_path_loaded, controller,
                             &Graph_builder_controller::on_graph_path_loaded);
    }
    template <typename Window>
    void connect_graph_path_saved(Window* window, Graph_builder_controller* controller)
    {
        if (begin(graph_path_saved, window, controller))
            QObject::connect(window, &Window::graph_path_saved, controller,
                             &Graph_builder_controller::on_graph_path_saved);
    }
    template <typename Window>
    void connect_graph_created(Window* window, Graph_builder_controller* controller)
    {
        // A signal is connected to a signal: the window emits its own graph_created with the same
        // handle, and its widgets need not know the controller.
        if (begin(graph_created, window, controller))
            QObject::connect(controller, &Graph_builder_controller::graph_created, window,
                             &Window::graph_created);
    }
    template <typename Window>
    void connect_new_node_requested(Window* window, Graph_builder_controller* controller)
    {
        if (begin(new_node_requested, window, controller))
            QObject::connect(controller, &Graph_builder_controller::new_node_requested, window,
                             &Window::new_node_requested);
    }
    template <typename Window>
    void connect_selection_node_changed(Window* window, Graph_builder_controller* controller)
    {
        // Starts a round trip: the controller stores the selection, looks up the descriptions, and
        // replies through selection_component_description_changed, which has its own operation
        // below.
        if (begin(selection_node_changed, window, controller))
            QObject::connect(window, &Window::selection_node_changed, controller,
                             &Graph_builder_controller::on_selection_node_changed);
    }
    template <typename Window>
    void connect_selection_component_description_changed(Window* window, Graph_builder_controller* controller)
    {
        if (begin(selection_component_description_changed, window, controller))
            QObject::connect(controller, &Graph_builder_controller::selection_component_description_changed,
                             window, &Window::selection_component_description_changed);
    }
    template <typename Window>
    void connect_current_system_changed(Window* window, Graph_builder_controller* controller)
    {
        // The controller connects itself to this signal in its constructor. Qt calls slots in the
        // order of connection, so in direct calls its own handler has run before the window's slot
        // does.
        if (begin(current_system_changed, window, controller))
            QObject::connect(controller, &Graph_builder_controller::current_system_changed, window,
                             &Window::on_current_system_changed);
    }
    // new_component_requested, system_action_requested and message_data_received.
    template <typename Window>
    void connect_system_actions(Window* window, Graph_builder_controller* controller)
    {
        // One flag covers all three connections, so they are made together or not at all.
        if (!begin(system_actions, window, controller))
            return;
        QObject::connect(window, &Window::new_component_requested, controller,
                         &Graph_builder_controller::on_new_component_requested);
        // The signal returns a bool. In a direct call the window gets the slot's answer; with
        // several slots connected it would get that of the last one.
        QObject::connect(window, &Window::system_action_requested, controller,
                         &Graph_builder_controller::on_system_action_requested);
        QObject::connect(controller, &Graph_builder_controller::message_data_received, window,
                         &Window::on_message_data_received);
    }
    template <typename Window>
    void connect_update_vertices_properties(Window* window, Graph_builder_controller* controller)
    {
        // The slot takes the vector by reference and empties it after applying the changes, so in
        // a direct call the window's own vector comes back empty.
        if (begin(update_vertices_properties, window, controller))
            QObject::connect(window, &Window::update_vertices_properties, controller,
                             &Graph_builder_controller::on_update_vertices_properties);
    }

    // Every operation above.
    template <typename Window> void connect_all(Window* window, Graph_builder_controller* controller)
    {
        // Operations that were already called one by one are skipped through their flags, so this
        // can follow single calls and adds only the rest.
        connect_reset(window, controller);
        connect_graph_path_loaded(window, controller);
        connect_graph_path_saved(window, controller);
        connect_graph_created(window, controller);
        connect_new_node_requested(window, controller);
        connect_selection_node_changed(window, controller);
        connect_selection_component_description_changed(window, controller);
        connect_current_system_changed(window, controller);
        connect_system_actions(window, controller);
        connect_update_vertices_properties(window, controller);
    }

  private:
    // The values index connected_, so they must run from 0 without gaps, and operation_count must
    // stay last because it gives the array its size. A new operation goes before it.
    enum Operation : std::size_t
    {
        reset,
        graph_path_loaded,
        graph_path_saved,
        graph_created,
        new_node_requested,
        selection_node_changed,
        selection_component_description_changed,
        current_system_changed,
        system_actions,
        update_vertices_properties,
        operation_count,
    };

    // True when the operation should connect now; its flag is then set.
    bool begin(Operation operation, const QObject* window, const QObject* controller)
    {
        // The null check comes before the flag is set, so a call with a missing object uses
        // nothing up and can be repeated once both exist.
        if (connected_[operation] || !window || !controller)
            return false;
        connected_[operation] = true;
        return true;
    }

    // The braces start every flag at false; without them the values would be indeterminate.
    std::array<bool, operation_count> connected_{};
};

} // namespace keldo::gui::gbu::mgr
