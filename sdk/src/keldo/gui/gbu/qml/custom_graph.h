// The graph builder's graph item: its node, edge and group types with their
// delegates and styles, the layers that nodes may belong to, the selection
// as QML reads it, and the guard that refuses self-loops drawn with the
// connector.
#pragma once

#include "keldo/ext/qan/graph.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace keldo::gui::gbu::qml
{

class Custom_graph : public qan::Graph
{
    Q_OBJECT
    Q_PROPERTY(QStringList layers READ layers WRITE set_layers NOTIFY layersChanged)
    Q_PROPERTY(QAbstractItemModel* selectionModel READ selection_model NOTIFY selectionModelChanged)

  public:
    explicit Custom_graph(QQuickItem* parent = nullptr);

    QStringList layers() const { return layers_; }
    void set_layers(const QStringList& layers);
    QAbstractItemModel* selection_model();

    Q_INVOKABLE qan::Node* insert_component_node();
    // The given node (set up beforehand), its item set up by the given
    // function before its delegate completes (see qan::Graph::insertNode).
    qan::Node* insert_component_node(std::shared_ptr<qan::Node> node, const Node_item_setup& setup);
    Q_INVOKABLE qan::Node* insert_input_node();
    Q_INVOKABLE qan::Node* insert_output_node();
    Q_INVOKABLE qan::Group* insert_custom_group();
    // Null when either node is null or the graph has no QML engine; ports
    // are bound by the caller. Not guarded against self-loops.
    Q_INVOKABLE qan::Edge* insert_custom_edge(qan::Node* source, qan::Node* destination);
    Q_INVOKABLE void select(QQuickItem* item);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE QVariantList getSelectedNodesList() const;
    Q_INVOKABLE int get_nb_of_selected_groups() const;
    Q_INVOKABLE qan::Group* get_selected_group_at(int position) const;
    // The edges (the given one included) whose source and destination items
    // are those of the given edge.
    Q_INVOKABLE int get_edge_multiplicity(qan::Edge* edge) const;

    // Refuses an edge from a node to itself ("Source and destination are
    // equal.", logged at Error).
    qan::Edge* insertEdge(qan::Node* source, qan::Node* destination,
                          QQmlComponent* delegate = nullptr) override;
    using qan::Graph::insertEdge;

  signals:
    void layersChanged();
    void selectionModelChanged();

  private:
    QStringList layers_;
};

} // namespace keldo::gui::gbu::qml
