// The graph builder's module controller: owns the graph manager, turns the
// graph editor's system actions into control requests on its
// "control_request_pipe", takes the answers that concern the pipeline from
// its "control_pipe", answers lookups of component descriptions and
// forwards presentation access to the window. Lives on the GUI thread;
// control messages that arrive on other threads are handled there.
#pragma once

#include "keldo/cmp/property_value.h"
#include "keldo/gui/cmp/component_description_and_properties_pair.h"
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/gui/gbu/mgr/graph_builder_metatypes.h"
#include "keldo/gui/gbu/mgr/graph_manager.h"
#include "keldo/gui/util/module_controller.h"
#include "keldo/pb/controlmessages/control_message_safe.h"
#include "keldo/pb/controlmessages/discovered_system_safe.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace keldo::gui::mdl
{
class Component_description_model;
}

namespace keldo::gui::gbu::mgr
{

using Vertex_property_change = std::tuple<graph::Vertex, std::string, keldo::cmp::Property_value>;
using Component_pairs = std::vector<keldo::gui::cmp::Component_description_and_properties_pair>;

class Graph_builder_controller : public QObject, public keldo::gui::util::Module_controller
{
    Q_OBJECT

  public:
    // Module -1, "Graph_builder_controller".
    explicit Graph_builder_controller(QObject* parent = nullptr);
    ~Graph_builder_controller() override;

    // Its find_description answers the component lookups.
    void set_component_description_model(std::shared_ptr<keldo::gui::mdl::Component_description_model> model);
    // The manager's synchronize, then graph_created with its graph (if any).
    void refresh_graph(bool force);
    // graph_created with the current graph.
    void publish_graph();

    Graph_manager& graph_manager() { return manager_; }
    const Graph_manager& graph_manager() const { return manager_; }
    const std::vector<graph::Vertex>& selection() const { return selection_; }
    // The current system's web builder editor, "" when it offers none.
    const QString& web_builder_edit_address() const { return web_builder_address_; }

    bool connects_on_visibility() const override { return false; }
    void on_new_presentation_access(std::shared_ptr<lyr::Presentation_access> access) override;
    void on_presentation_layer_notification(lyr::prs::Prs_layer_notifications notification) override;
    // Any thread: the message is copied and handled on the controller's thread.
    void on_control_message(const Control_message_handle& message) override;

  signals:
    void graph_created(std::shared_ptr<keldo::gui::gbu::graph::Graph_subject> graph);
    void new_node_requested(std::shared_ptr<keldo::pb::Component_description_safe> description);
    void new_component_description(std::shared_ptr<keldo::pb::Component_description_safe> description);
    void selection_component_description_changed(
        std::vector<keldo::gui::cmp::Component_description_and_properties_pair> components);
    void current_system_changed(
        std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>& _current_system);
    void reset();
    void component_description_updated(
        std::vector<keldo::gui::cmp::Component_description_and_properties_pair> components);
    void message_data_received(keldo::pb::Control_message message_data);
    void new_presentation_access(std::shared_ptr<keldo::lyr::Presentation_access> access);
    void presentation_layer_notification(keldo::lyr::prs::Prs_layer_notifications notify);
    void show_view(QString id);

  public slots:
    // True when the file was read (and the graph rebuilt) or written.
    bool on_graph_path_loaded(std::string path);
    bool on_graph_path_saved(std::string path);
    void on_selection_node_changed(std::vector<keldo::gui::gbu::graph::Vertex> vertex_list);
    // A request of the type without body.
    void on_control_request(keldo::pb::Control_message_type type);
    // The graph editor's action texts ("SET_PIPELINE", "START_PIPELINE", ...);
    // false only for "REFRESH_GRAPH".
    bool on_system_action_requested(std::string action);
    void on_new_component_requested(std::string component_id);
    // Opens the web builder's editor for the first selected vertex.
    void on_request_web_builder();
    // Gives the named properties of the vertices their values; the list is emptied.
    void on_update_vertices_properties(std::vector<keldo::gui::gbu::mgr::Vertex_property_change>&
                                           vector_of_tuples_vertex_property_name_property_value);

  private:
    void handle_control_message(const keldo::pb::Control_message& message);
    void on_current_system_changed(
        const std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>& system);
    // A new request with the next id; sent by send_request.
    keldo::pb::Control_message make_request(keldo::pb::Control_message_type type);
    void send_request(const keldo::pb::Control_message& request);
    void send_pipeline_request(keldo::pb::Control_message_type type, const char* failure);
    Description_handle find_description(const std::string& key) const;

    std::shared_ptr<keldo::gui::mdl::Component_description_model> description_model_;
    Graph_manager manager_;
    std::vector<graph::Vertex> selection_;
    QString web_builder_address_;
};

// The address with "{id}" and "{type}" replaced by the percent-encoded name
// and component key, when the result is an absolute http or https URL with
// a host; an invalid URL otherwise.
QUrl web_builder_url(const QString& address, const std::string& name, const std::string& component_key);

} // namespace keldo::gui::gbu::mgr
