// A graph of nodes, edges and groups drawn by delegate items: it owns its
// elements (shared pointers) and their items, keeps the topology, the ports
// that edge ends are bound to, the selection and the visual connector.
// Refused insertions answer null and write a warning of their own.
#pragma once

#include "keldo/ext/qan/style.h"

#include "keldo/ext/qan/edge.h"
#include "keldo/ext/qan/group.h"
#include "keldo/ext/qan/node.h"
#include "keldo/ext/qan/node_item.h"
#include "keldo/ext/qan/object_list_model.h"
#include "keldo/ext/qan/port_item.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class QQmlEngine;

namespace qan
{

class Connector;
class ConnectorEdge;
class EdgeStyle;
class GroupStyle;
class NodeStyle;

class Graph : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool connectorEnabled READ getConnectorEnabled WRITE setConnectorEnabled NOTIFY
                   connectorEnabledChanged)
    Q_PROPERTY(
        QColor connectorColor READ getConnectorColor WRITE setConnectorColor NOTIFY connectorColorChanged)
    Q_PROPERTY(QColor connectorEdgeColor READ getConnectorEdgeColor WRITE setConnectorEdgeColor NOTIFY
                   connectorEdgeColorChanged)
    Q_PROPERTY(
        QColor selectionColor READ getSelectionColor WRITE setSelectionColor NOTIFY selectionColorChanged)
    Q_PROPERTY(
        QQmlComponent* portDelegate READ getPortDelegate WRITE setPortDelegate NOTIFY portDelegateChanged)
    Q_PROPERTY(qan::Connector* connector READ getConnector CONSTANT)
    Q_PROPERTY(QAbstractItemModel* nodes READ getNodesModel CONSTANT)
    Q_PROPERTY(qan::NodeStyle* defaultNodeStyle READ getDefaultNodeStyle CONSTANT)
    Q_PROPERTY(qan::EdgeStyle* defaultEdgeStyle READ getDefaultEdgeStyle CONSTANT)
    Q_PROPERTY(qan::GroupStyle* defaultGroupStyle READ getDefaultGroupStyle CONSTANT)

  public:
    explicit Graph(QQuickItem* parent = nullptr);
    ~Graph() override;

    // The engine that delegates are created in: the graph's own.
    QQmlEngine* getEngine() const;

    // Nodes. The delegate must make a NodeItem; a node needs a style.
    Node* insertNode(std::shared_ptr<Node> node, QQmlComponent* delegate, NodeStyle* style);
    // Sets up a node's item (geometry, ports, flags) before a new item's
    // delegate completes, or before a kept item announces its new element:
    // the delegate's bindings and text layouts then run once, with the item
    // and its element as they will stay, instead of again on every change.
    using Node_item_setup = std::function<void(NodeItem&)>;
    Node* insertNode(std::shared_ptr<Node> node, QQmlComponent* delegate, NodeStyle* style,
                     const Node_item_setup& setup);
    template <typename Node_type> Node_type* insertNode(QQmlComponent* delegate, NodeStyle* style)
    {
        return static_cast<Node_type*>(insertNode(std::make_shared<Node_type>(), delegate, style));
    }
    // A plain node with the default delegate (or the given one) and style.
    Q_INVOKABLE qan::Node* insertNode(QQmlComponent* delegate = nullptr);
    // Removes the node with every edge that leaves or reaches it.
    Q_INVOKABLE void removeNode(qan::Node* node);

    // The edge insertion that the connector uses; derived graphs may refuse
    // edges here. Null delegate: the default edge delegate.
    Q_INVOKABLE virtual qan::Edge* insertEdge(qan::Node* source, qan::Node* destination,
                                              QQmlComponent* delegate = nullptr);
    // Inserts the given edge, bypassing the virtual insertion.
    Edge* insertEdge(std::shared_ptr<Edge> edge, Node* source, Node* destination, QQmlComponent* delegate);
    template <typename Edge_type>
    Edge_type* insertEdge(Node* source, Node* destination, QQmlComponent* delegate)
    {
        return static_cast<Edge_type*>(
            insertEdge(std::make_shared<Edge_type>(), source, destination, delegate));
    }
    Q_INVOKABLE void removeEdge(qan::Edge* edge);
    Q_INVOKABLE bool hasEdge(qan::Node* source, qan::Node* destination) const;

    // Binds an end to a port of that end's node (a port of another node is
    // refused); by identifier, an unknown identifier leaves the end as it is.
    Q_INVOKABLE bool bindEdgeSource(qan::Edge* edge, qan::PortItem* port);
    Q_INVOKABLE bool bindEdgeDestination(qan::Edge* edge, qan::PortItem* port);
    Q_INVOKABLE bool bindEdgeSourcePort(qan::Edge* edge, const QString& port_id);
    Q_INVOKABLE bool bindEdgeDestinationPort(qan::Edge* edge, const QString& port_id);

    // A port from the port delegate (the built-in port when none is set).
    Q_INVOKABLE qan::PortItem* insertPort(qan::Node* node, qan::NodeItem::Dock dock,
                                          qan::PortItem::Type type = qan::PortItem::Type::InOut,
                                          const QString& label = {}, const QString& id = {});

    // Groups.
    Group* insertGroup(std::shared_ptr<Group> group, QQmlComponent* delegate, GroupStyle* style);
    template <typename Group_type> Group_type* insertGroup(QQmlComponent* delegate, GroupStyle* style)
    {
        return static_cast<Group_type*>(insertGroup(std::make_shared<Group_type>(), delegate, style));
    }
    Q_INVOKABLE qan::Group* insertGroup(QQmlComponent* delegate = nullptr);
    // Member nodes go back to the graph, where they stay on screen.
    Q_INVOKABLE void removeGroup(qan::Group* group);
    // Moves the node item into the group's container, keeping its place on
    // screen; a node in another group leaves that one first.
    Q_INVOKABLE bool groupNode(qan::Group* group, qan::Node* node);
    Q_INVOKABLE bool ungroupNode(qan::Node* node);

    // Removes every node, edge and group.
    Q_INVOKABLE void clearGraph();

    // Between these (they nest) edges work out their end points once, when
    // the outermost batch ends, instead of after every change of an end, and
    // reused delegate items announce their new element then (so their
    // bindings see it complete).
    void beginBatch();
    void endBatch();
    bool inBatch() const { return batch_depth_ > 0; }

    const std::vector<Node*>& getNodes() const { return node_list_; }
    const std::vector<Edge*>& getEdges() const { return edge_list_; }
    const std::vector<Group*>& getGroups() const { return group_list_; }
    Q_INVOKABLE int getNodeCount() const { return static_cast<int>(node_list_.size()); }
    Q_INVOKABLE int getEdgeCount() const { return static_cast<int>(edge_list_.size()); }
    Q_INVOKABLE int getGroupCount() const { return static_cast<int>(group_list_.size()); }
    Q_INVOKABLE qan::Node* getNodeAt(int index) const;
    Q_INVOKABLE qan::Edge* getEdgeAt(int index) const;
    Q_INVOKABLE qan::Group* getGroupAt(int index) const;
    ObjectListModel* getNodesModel() const { return nodes_model_; }

    // Selection: nodes in the order they were selected, and groups.
    // Ctrl adds to the selection; otherwise a selection replaces it.
    Q_INVOKABLE bool selectNode(qan::Node* node, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    Q_INVOKABLE void setNodeSelected(qan::Node* node, bool selected);
    Q_INVOKABLE bool selectGroup(qan::Group* group, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    Q_INVOKABLE void clearSelection();
    const std::vector<Node*>& getSelectedNodes() const { return selected_nodes_; }
    const std::vector<Group*>& getSelectedGroups() const { return selected_groups_; }
    // The list model of the selected nodes, made on first call.
    ObjectListModel* getSelectedNodesModel();

    bool getConnectorEnabled() const { return connector_enabled_; }
    void setConnectorEnabled(bool enabled);
    QColor getConnectorColor() const { return connector_color_; }
    void setConnectorColor(const QColor& color);
    QColor getConnectorEdgeColor() const { return connector_edge_color_; }
    void setConnectorEdgeColor(const QColor& color);
    QColor getSelectionColor() const { return selection_color_; }
    void setSelectionColor(const QColor& color);
    QQmlComponent* getPortDelegate() const { return port_delegate_; }
    void setPortDelegate(QQmlComponent* delegate);
    Connector* getConnector() const { return connector_; }
    NodeStyle* getDefaultNodeStyle() const { return default_node_style_; }
    EdgeStyle* getDefaultEdgeStyle() const { return default_edge_style_; }
    GroupStyle* getDefaultGroupStyle() const { return default_group_style_; }

    // The connector's drag: from a node item or a port item; points in the
    // graph's coordinates. The end inserts through insertEdge when the item
    // under the point takes the edge, then emits connectorEdgeInserted.
    void beginConnection(QQuickItem* source);
    void moveConnection(const QPointF& point);
    Edge* endConnection(const QPointF& point);
    void cancelConnection();
    bool isConnecting() const { return connection_source_ != nullptr; }

    // Called by the items on mouse input.
    void nodePressed(NodeItem* item, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                     const QPointF& pos);
    void nodeReleased(NodeItem* item, const QPointF& pos);
    void nodeDoubleClicked_(NodeItem* item, const QPointF& pos);
    void portPressed(PortItem* item, Qt::MouseButton button, const QPointF& pos);
    void portReleased(PortItem* item, const QPointF& pos);
    void portDoubleClicked_(PortItem* item, const QPointF& pos);
    void edgePressed(EdgeItem* item, Qt::MouseButton button, const QPointF& pos);
    void edgeDoubleClicked_(EdgeItem* item, const QPointF& pos);
    void groupPressed(GroupItem* item, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                      const QPointF& pos);
    void groupReleased(GroupItem* item, const QPointF& pos);
    void groupDoubleClicked_(GroupItem* item, const QPointF& pos);
    // Moves the edges of a node item whose geometry changed.
    void nodeItemMoved(NodeItem* item);
    // An edge whose end points are worked out when the batch ends.
    void deferEdgeGeometry(EdgeItem* item);

  signals:
    void connectorEnabledChanged();
    void connectorColorChanged();
    void connectorEdgeColorChanged();
    void selectionColorChanged();
    void portDelegateChanged();
    void selectedNodesChanged();
    void selectedGroupsChanged();
    // The connector has inserted an edge.
    void connectorEdgeInserted(qan::Edge* edge);

    void nodeClicked(qan::Node* node, QPointF pos);
    void nodeRightClicked(qan::Node* node, QPointF pos);
    void nodeDoubleClicked(qan::Node* node, QPointF pos);
    void portClicked(qan::PortItem* port, QPointF pos);
    void portRightClicked(qan::PortItem* port, QPointF pos);
    void portDoubleClicked(qan::PortItem* port, QPointF pos);
    void edgeClicked(qan::Edge* edge, QPointF pos);
    void edgeRightClicked(qan::Edge* edge, QPointF pos);
    void edgeDoubleClicked(qan::Edge* edge, QPointF pos);
    void groupClicked(qan::Group* group, QPointF pos);
    void groupRightClicked(qan::Group* group, QPointF pos);
    void groupDoubleClicked(qan::Group* group, QPointF pos);

  protected:
    void componentComplete() override;

  private:
    QQmlComponent* default_component(QPointer<QQmlComponent>& cache, const char* url);
    QObject* begin_item(QQmlComponent* delegate, const char* what);
    void place_connector();
    void update_selection_model();
    QQuickItem* find_connection_target(const QPointF& point) const;

    // Items of removed nodes, ports and edges wait here, by delegate, for
    // insertions with the same delegate in the same event-loop turn (a
    // rebuild clears and inserts in one go); the rest are deleted when
    // control returns to the event loop.
    QQuickItem* take_item(QQmlComponent* delegate);
    // A kept item of the delegate (second: false) or a new one begun from
    // it (second: true; null with a warning when refused).
    template <typename Item>
    std::pair<Item*, bool> obtain_item(QQmlComponent* delegate, const char* what, const char* noun);
    void keep_item(QQuickItem* item, QQmlComponent* delegate);
    void release_node_item(NodeItem* item);
    void release_edge_item(EdgeItem* item);
    void release_port_item(PortItem* item);
    void clear_kept_items();
    // A reused item's element changed: announced now, or when the batch ends.
    void announce_reuse(QQuickItem* item);
    struct Kept_item
    {
        QPointer<QQmlComponent> delegate;
        QPointer<QQuickItem> item;
    };
    std::unordered_map<QQmlComponent*, std::deque<Kept_item>> kept_items_;
    bool clear_kept_queued_ = false;
    int batch_depth_ = 0;
    std::vector<QPointer<EdgeItem>> deferred_edges_;
    std::vector<QPointer<QQuickItem>> reused_items_;

    std::vector<std::shared_ptr<Node>> nodes_;
    std::vector<std::shared_ptr<Edge>> edges_;
    std::vector<std::shared_ptr<Group>> groups_;
    std::vector<Node*> node_list_;
    std::vector<Edge*> edge_list_;
    std::vector<Group*> group_list_;
    std::vector<Node*> selected_nodes_;
    std::vector<Group*> selected_groups_;
    ObjectListModel* nodes_model_ = nullptr;
    ObjectListModel* selection_model_ = nullptr;

    bool connector_enabled_ = false;
    QColor connector_color_{Qt::darkBlue};
    QColor connector_edge_color_{Qt::darkBlue};
    QColor selection_color_{Qt::darkBlue};
    QPointer<QQmlComponent> port_delegate_;
    QPointer<QQmlComponent> default_node_delegate_;
    QPointer<QQmlComponent> default_edge_delegate_;
    QPointer<QQmlComponent> default_group_delegate_;
    NodeStyle* default_node_style_ = nullptr;
    EdgeStyle* default_edge_style_ = nullptr;
    GroupStyle* default_group_style_ = nullptr;
    Connector* connector_ = nullptr;
    ConnectorEdge* connector_edge_ = nullptr;
    QPointer<QQuickItem> connection_source_;
};

// Registers the "QuickQanava" 2.0 and "QuickContainers" 1.0 QML modules and,
// with an engine, sets its context properties "defaultNodeStyle",
// "defaultEdgeStyle" and "defaultGroupStyle". Safe to call more than once.
void initialize(QQmlEngine* engine);

} // namespace qan
