// The native side of the QML pipeline graph editor, handed to QML as
// "graph_visualizer": a widget that is never shown itself. It owns the
// editor's graph model, the synchroniser that keeps the QML graph in step
// with it, the properties panel of the selected component and the context
// objects of the graph view ("keldo", "component_description_model",
// "devices"), and turns the service's pipeline and recording states into
// the texts that the views show.
#pragma once

#include "keldo/cmp/property_value.h"
#include "keldo/gui/cmp/component_description_and_properties_pair.h"
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/gui/gbu/mgr/graph_builder_metatypes.h"
#include "keldo/lyr/prs/presentation_access.h"
#include "keldo/pb/controlmessages/component_description_safe.h"
#include "keldo/pb/controlmessages/control_message_safe.h"
#include "keldo/pb/controlmessages/discovered_system_safe.h"

#include <boost/signals2/connection.hpp>

#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

class QQmlEngine;

namespace qan
{
class Node;
}

namespace keldo::gui::mdl
{
class Component_description_model;
}

namespace keldo::gui::qml
{
class App_context;
}

namespace keldo::gui::gbu::qml
{
class Boost_graph_qan_graph;
class Component_node;
class Custom_graph;
class SortFilterProxyModel;
} // namespace keldo::gui::gbu::qml

namespace keldo::gui::gbu::ui
{

class Component_properties_edition_widget;

using Vertex_property_changes =
    std::vector<std::tuple<graph::Vertex, std::string, keldo::cmp::Property_value>>;

class Graph_builder_window : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QQuickItem* target READ target WRITE set_target NOTIFY targetChanged)
    Q_PROPERTY(QString location READ location WRITE set_location NOTIFY locationChanged)

  public:
    Graph_builder_window(QQmlEngine* engine, QWidget* parent = nullptr);
    ~Graph_builder_window() override;

    // The signal event(QString) beside the event handler.
    using QWidget::event;

    void set_component_description_model(std::shared_ptr<keldo::gui::mdl::Component_description_model> model);

    Q_INVOKABLE void setGraph(keldo::gui::gbu::qml::Custom_graph* graph);
    // The location changes only when the file was written or read; a
    // failure is shown to the user and the location stays.
    Q_INVOKABLE void saveTo(const QUrl& url);
    Q_INVOKABLE void save();
    Q_INVOKABLE void open(const QUrl& url);

    // Asks for the file to be read or written (graph_path_loaded or
    // graph_path_saved); a failure is shown in a message box. True when done.
    bool load_pipeline_file(const QString& path);
    bool save_pipeline_file(const QString& path);

    QQuickItem* target() const { return target_; }
    void set_target(QQuickItem* target);
    QString location() const { return location_; }
    void set_location(const QString& location);

    // For the tests and the main window.
    const std::shared_ptr<graph::Graph_subject>& graph() const { return graph_; }
    qml::Boost_graph_qan_graph& synchroniser() const { return *sync_; }
    Component_properties_edition_widget* properties_panel() const { return panel_; }
    keldo::gui::qml::App_context* app_context() const { return app_context_; }
    qml::SortFilterProxyModel* component_description_proxy() const { return descriptions_; }
    qml::SortFilterProxyModel* devices_proxy() const { return devices_; }

  signals:
    void graph_created(std::shared_ptr<keldo::gui::gbu::graph::Graph_subject> boost_graph);
    // Each answers whether the file was read or written (the controller's
    // answer; false when nothing is connected).
    bool graph_path_loaded(std::string path);
    bool graph_path_saved(std::string path);
    void locationChanged();
    void new_node_requested(std::shared_ptr<keldo::pb::Component_description_safe> description);
    void selection_node_changed(std::vector<keldo::gui::gbu::graph::Vertex> vertices);
    void selection_component_description_changed(
        std::vector<keldo::gui::cmp::Component_description_and_properties_pair> pairs);
    void new_component_requested(std::string component_type);
    void reset();
    void request_web_builder();
    void update_vertices_properties(keldo::gui::gbu::ui::Vertex_property_changes& changes);
    bool system_action_requested(std::string action);
    void pipelineStateChanged(QString state);
    void showModule(QString module);
    void recordingStateChanged(QString state);
    void event(QString event);
    void new_presentation_access(std::shared_ptr<keldo::lyr::Presentation_access> access);
    void presentation_layer_notification(keldo::lyr::prs::Prs_layer_notifications notify);
    void disconnected();
    void targetChanged();

  public slots:
    void on_selection_component_description_changed(
        std::vector<keldo::gui::cmp::Component_description_and_properties_pair> component_description_vector);
    void on_current_system_changed(
        std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe>& system);
    void on_reset();
    void on_message_data_received(keldo::pb::Control_message message_data);
    void on_graph_created(std::shared_ptr<keldo::gui::gbu::graph::Graph_subject> boost_graph);
    void on_graph_changed(QString event_type, QVariant variant);
    bool can_add_edge(QVariant variant);
    void
    on_new_node_requested(std::shared_ptr<keldo::pb::Component_description_safe> component_description_safe);
    void on_apply_layout(QString layout_name);
    void on_node_unselected();
    void on_node_selected_changed(QVariant variant);
    void on_create_connections(QVariant variant, QString type);
    void on_node_has_changed(qan::Node* node);
    void on_catch_drag(QVariant variant, QString component_id, double x, double y);
    void
    on_boost_graph_changed(std::shared_ptr<keldo::gui::gbu::graph::Graph_change_event> graph_change_event);
    bool on_system_action_requested(QString action);

  private:
    void show_properties_panel();
    void place_panel(QQuickWindow* window);
    void subscribe(const std::shared_ptr<graph::Graph_subject>& graph);

    Component_properties_edition_widget* panel_ = nullptr;
    std::shared_ptr<graph::Graph_subject> graph_;
    qml::Boost_graph_qan_graph* sync_ = nullptr;
    QQmlEngine* engine_;
    QPointer<qml::Component_node> selected_;
    double drop_x_ = 0.0;
    double drop_y_ = 0.0;
    boost::signals2::scoped_connection subscription_;
    qml::SortFilterProxyModel* descriptions_ = nullptr;
    qml::SortFilterProxyModel* devices_ = nullptr;
    keldo::gui::qml::App_context* app_context_ = nullptr;
    QPointer<qml::Custom_graph> custom_graph_;
    QPointer<QQuickItem> target_;
    QString location_;
};

// The texts of a pipeline state and of a recording state; other values
// give "NO_PIPELINE" and "STOPPED".
QString pipeline_state_text(int state);
QString recording_state_text(int state);

} // namespace keldo::gui::gbu::ui
