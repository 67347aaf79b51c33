/*
 * Inserts the builder's nodes, groups and edges into the node graph, each with a QML delegate and,
 * except for edges, a shared style, then restricts which connections a node's item accepts.
 * Delegates and styles sit in file-level caches that are filled on first use and serve the whole
 * process, not one graph. Edges have two entrances: insert_custom_edge calls the base template
 * directly, while the insertEdge override first refuses self-loops and supplies the default
 * delegate. The selection methods turn the base graph's containers into values that QML can read.
 */
#include "keldo/gui/gbu/qml/custom_graph.h"

#include "keldo/ext/qan/object_list_model.h"
#include "keldo/ext/qan/style.h"
#include "keldo/gui/gbu/qml/custom_nodes.h"
#include "keldo/log/logger.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>

#include <algorithm>

namespace keldo::gui::gbu::qml
{

namespace
{

// A delegate made once for the engine of the first insertion (again only if
// that engine went away).
QQmlComponent* delegate(QPointer<QQmlComponent>& cache, QQmlEngine* engine, const char* url)
{
    // The engine is the component's parent, so destroying the engine deletes the component and the
    // QPointer reads null; the next call then builds a new one. With neither a cached component
    // nor an engine, the result is null.
    if (!cache && engine)
        cache = new QQmlComponent(engine, QUrl(QString::fromLatin1(url)), QQmlComponent::PreferSynchronous,
                                  engine);
    return cache;
}

// One style per node type, with the default values, for the process.
qan::NodeStyle* style(QPointer<qan::NodeStyle>& cache)
{
    // The application object owns the style, so it outlives any single graph or engine.
    if (!cache)
        cache = new qan::NodeStyle({}, QCoreApplication::instance());
    return cache;
}

// These are guarded pointers because the engine or the application deletes the objects; a raw
// pointer would dangle and pass the null tests above.
QPointer<QQmlComponent> component_delegate;
QPointer<QQmlComponent> input_delegate;
QPointer<QQmlComponent> output_delegate;
QPointer<QQmlComponent> edge_delegate;
QPointer<QQmlComponent> group_delegate;
QPointer<qan::NodeStyle> component_style;
QPointer<qan::NodeStyle> input_style;
QPointer<qan::NodeStyle> output_style;
QPointer<qan::GroupStyle> group_style;

} // namespace

Custom_graph::Custom_graph(QQuickItem* parent) : qan::Graph(parent) {}

void Custom_graph::set_layers(const QStringList& layers)
{
    // An equal list emits nothing, so QML bindings on the layers are not evaluated again for no
    // change.
    if (layers_ == layers)
        return;
    layers_ = layers;
    emit layersChanged();
}

QAbstractItemModel* Custom_graph::selection_model()
{
    // Made on first read.
    return getSelectedNodesModel();
}

qan::Node* Custom_graph::insert_component_node()
{
    // This node has no vertex, ports or properties until Component_node::configure or its separate
    // steps are run on it.
    return insert_component_node(std::make_shared<Component_node>(), {});
}

qan::Node* Custom_graph::insert_component_node(std::shared_ptr<qan::Node> element,
                                               const Node_item_setup& setup)
{
    auto* node =
        insertNode(std::move(element), delegate(component_delegate, getEngine(), "qrc:/ComponentNode.qml"),
                   style(component_style), setup);
    // The node body takes no connections; each port gets its own direction in
    // Component_node::insert_ports.
    if (node)
        node->getItem()->setConnectable(qan::NodeItem::Connectable::UnConnectable);
    if (node)
        node->getItem()->setAcceptDrops(false);
    return node;
}

qan::Node* Custom_graph::insert_input_node()
{
    auto* node = insertNode<Input_node>(delegate(input_delegate, getEngine(), "qrc:/InputNode.qml"),
                                        style(input_style));
    if (node)
    {
        // Edges can only leave an input node, as it stands at the start of a flow;
        // insert_output_node sets the opposite direction.
        node->getItem()->setConnectable(qan::NodeItem::Connectable::OutConnectable);
        node->getItem()->setAcceptDrops(false);
    }
    return node;
}

qan::Node* Custom_graph::insert_output_node()
{
    auto* node = insertNode<Output_node>(delegate(output_delegate, getEngine(), "qrc:/OutputNode.qml"),
                                         style(output_style));
    if (node)
        node->getItem()->setConnectable(qan::NodeItem::Connectable::InConnectable);
    return node;
}

qan::Group* Custom_graph::insert_custom_group()
{
    // The style helper above handles node styles only, so the group style repeats its create-once
    // step here.
    if (!group_style)
        group_style = new qan::GroupStyle({}, QCoreApplication::instance());
    return insertGroup<Custom_group>(delegate(group_delegate, getEngine(), "qrc:/CustomGroup.qml"),
                                     group_style);
}

qan::Edge* Custom_graph::insert_custom_edge(qan::Node* source, qan::Node* destination)
{
    // The engine is checked too, because without one the edge delegate cannot be created.
    if (!source || !destination || !getEngine())
        return nullptr;
    // The qualified call goes straight to the base template and so bypasses the self-loop test in
    // the insertEdge override.
    return qan::Graph::insertEdge<Custom_edge>(source, destination,
                                               delegate(edge_delegate, getEngine(), "qrc:/CustomEdge.qml"));
}

qan::Edge* Custom_graph::insertEdge(qan::Node* source, qan::Node* destination, QQmlComponent* edge_component)
{
    // Two null nodes are equal but are no self-loop, hence the test of source first; they go on to
    // the base class.
    if (source && source == destination)
    {
        KELDO_LOG(Error, "Source and destination are equal.");
        return nullptr;
    }
    // Without a delegate from the caller, the edge becomes a Custom_edge with the shared delegate.
    // A given delegate, or a graph without an engine, is left to the base overload.
    if (!edge_component && getEngine())
        return qan::Graph::insertEdge<Custom_edge>(
            source, destination, delegate(edge_delegate, getEngine(), "qrc:/CustomEdge.qml"));
    return qan::Graph::insertEdge(source, destination, edge_component);
}

void Custom_graph::select(QQuickItem* item)
{
    // The cast gives null for a null item as well as for an item of another type, so both are
    // ignored, as is a node item that has no node yet.
    auto* node_item = qobject_cast<qan::NodeItem*>(item);
    if (!node_item || !node_item->getNode())
        return;
    setNodeSelected(node_item->getNode(), true);
}

void Custom_graph::clearSelection()
{
    // The base name is spelled out because an unqualified call would recurse into this method.
    qan::Graph::clearSelection();
}

QVariantList Custom_graph::getSelectedNodesList() const
{
    QVariantList list;
    // The list is a snapshot of node pointers: later selection changes do not show in it, and it
    // does not keep the nodes alive.
    for (qan::Node* node : getSelectedNodes())
        list.append(QVariant::fromValue(node));
    return list;
}

int Custom_graph::get_nb_of_selected_groups() const
{
    return static_cast<int>(getSelectedGroups().size());
}

qan::Group* Custom_graph::get_selected_group_at(int position) const
{
    // Negative positions must be refused before the cast below, which would turn -1 into a huge
    // index. With two groups selected, 0 and 1 are valid and 2 gives null.
    if (position < 0 || position >= get_nb_of_selected_groups())
        return nullptr;
    return getSelectedGroups()[static_cast<std::size_t>(position)];
}

int Custom_graph::get_edge_multiplicity(qan::Edge* edge) const
{
    if (!edge || !edge->getItem())
        return 0;
    // Edges are compared by their end items and direction counts: with two edges from A to B and
    // one from B to A, either of the first two yields 2 and the last yields 1. Edges without an
    // item are not counted.
    const QQuickItem* source = edge->getItem()->getSourceItem();
    const QQuickItem* destination = edge->getItem()->getDestinationItem();
    return static_cast<int>(std::count_if(getEdges().begin(), getEdges().end(),
                                          [&](const qan::Edge* other)
                                          {
                                              return other->getItem() &&
                                                     other->getItem()->getSourceItem() == source &&
                                                     other->getItem()->getDestinationItem() == destination;
                                          }));
}

} // namespace keldo::gui::gbu::qml
