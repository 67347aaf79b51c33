// Keeps the graph builder's QML graph and its graph model in step. The model
// is the master: the QML graph is rebuilt from it, and every edit made in
// QML is written into it in the same call; the newer of two nodes with one
// name takes another. Also the connection rules: which drawn edges may stay,
// and the filename stem that a recording writer takes from an upstream
// "branch" holder.
#pragma once

#include "keldo/bijection.h"
#include "keldo/cmp/property_value.h"
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/pb/controlmessages/component_description_safe.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class QQuickItem;

namespace keldo::gui::mdl
{
class Component_description_model;
}

namespace qan
{
class Edge;
class Graph;
class Group;
class Node;
class NodeItem;
} // namespace qan

namespace keldo::gui::gbu::qml
{

class Custom_graph;

// A property value that a vertex should take.
using Vertex_property_update = std::tuple<graph::Vertex, std::string, keldo::cmp::Property_value>;
using Vertex_property_updates = std::vector<Vertex_property_update>;

struct Graph_edge_hash
{
    std::size_t operator()(const graph::Edge& edge) const
    {
        return std::hash<const void*>()(edge.get_property());
    }
};

class Boost_graph_qan_graph : public QObject
{
    Q_OBJECT

  public:
    using Subject_ptr = std::shared_ptr<graph::Graph_subject>;
    using Description_model_ptr = std::shared_ptr<keldo::gui::mdl::Component_description_model>;
    using Description_ptr = std::shared_ptr<keldo::pb::Component_description_safe>;

    explicit Boost_graph_qan_graph(QObject* parent = nullptr);
    ~Boost_graph_qan_graph() override;

    void rebuild_items(const Subject_ptr& subject, Custom_graph* graph);
    void clear();
    void add_pipe_node(const Subject_ptr& subject, Custom_graph* graph, qan::Node* node);
    void add_group(const Subject_ptr& subject, qan::Group* group);
    void add_edge(const Subject_ptr& subject, qan::Edge* edge);
    void remove_node(const Subject_ptr& subject, qan::Node* node);
    void remove_edge(const Subject_ptr& subject, qan::Edge* edge);
    // Creates a vertex and its component node at the drop position; null
    // when the node cannot be made (the vertex is then removed again).
    qan::Node* add_component_node(const Subject_ptr& subject, Custom_graph* graph,
                                  const Description_ptr& description, double x, double y);
    void apply_node_change(const Subject_ptr& subject, qan::Node* node);
    // Wires a node or group that QML created; kind is a display text.
    void create_connections(QObject* element, const QString& kind);
    void show_edge_statistics(graph::Edge edge, const graph::Edge_properties& properties);
    void refresh_node_properties(const Subject_ptr& subject, graph::Vertex vertex);
    std::optional<graph::Vertex> find_vertex(qan::Node* node) const;
    void set_description_model(Description_model_ptr model);
    void set_system_kind(int kind);
    std::optional<int> system_kind() const { return system_kind_; }

    // The connection rules.
    bool can_add_edge(qan::Edge* edge, const Subject_ptr& subject) const;
    Vertex_property_updates propagate_filename_stem(graph::Vertex source, graph::Vertex destination,
                                                    const graph::Graph& graph) const;

    // "%L1 p/s\n%L2 MB/s" of the rates (a missing one counts 0), empty when
    // both are missing.
    static QString statistics_label(const std::optional<float>& packets_per_second,
                                    const std::optional<std::int64_t>& bytes_per_second);

    // The tables, for the window and the tests.
    qan::Node* node_of(graph::Vertex vertex) const;
    qan::Group* group_of(graph::Vertex vertex) const;
    qan::Edge* edge_of(const graph::Edge& edge) const;
    std::size_t node_count() const { return nodes_.size(); }
    std::size_t edge_count() const { return edges_.size(); }
    std::size_t group_count() const { return groups_.size(); }

  signals:
    void node_has_changed(qan::Node* node);
    void update_vertices_properties(const keldo::gui::gbu::qml::Vertex_property_updates& updates);

  private:
    // The vertex's position and (where it has one) size.
    static void place_item(qan::NodeItem& item, const graph::Vertex_properties& properties);
    qan::Node* create_node(Custom_graph* graph, graph::Vertex vertex,
                           const graph::Vertex_properties& properties);
    qan::Group* create_group(Custom_graph* graph, const graph::Vertex_properties& properties);
    qan::Edge* create_edge(Custom_graph* graph, const graph::Graph& model, const graph::Edge& edge);
    QString unique_label(qan::Node* node) const;
    static QString group_name_of(qan::Graph* graph, qan::Node* node);
    void connect_node(qan::Node* node);
    // The pipes of an edge's two ends: the bound ports' identifiers, else
    // the last input (output) pipe of a component end.
    std::pair<std::string, std::string> edge_pipes(qan::Edge* edge, const graph::Vertex_properties& source,
                                                   const graph::Vertex_properties& destination) const;
    Description_ptr description_of(const std::string& key) const;

    keldo::Bijection<qan::Node*, graph::Vertex> nodes_;
    keldo::Bijection<qan::Edge*, graph::Edge, std::hash<qan::Edge*>, Graph_edge_hash> edges_;
    keldo::Bijection<qan::Group*, graph::Vertex> groups_;
    Description_model_ptr descriptions_;
    std::optional<int> system_kind_;
    std::set<std::string> wildcard_types_{"any", "empty"};
};

} // namespace keldo::gui::gbu::qml
