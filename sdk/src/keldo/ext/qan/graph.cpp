/*
 * Owns the nodes, edges and groups of a graph and the visual items that show them. Elements live
 * in shared pointers, with parallel raw lists in insertion order that serve lookup and iteration.
 * An insert takes a kept item or begins one from the delegate, links element and item both ways,
 * and only then completes or announces it. A removal unlinks the element and parks its node, edge
 * or port item, which an insert with the same delegate may reuse until the event loop comes round.
 * Selection, the connector and the pointer handlers at the end work on these same lists.
 */
#include "keldo/ext/qan/graph.h"

#include "keldo/ext/qan/connector.h"
#include "keldo/ext/qan/object_list_model.h"
#include "keldo/ext/qan/port_box.h"
#include "keldo/ext/qan/style.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <tuple>

namespace qan
{

namespace
{

// Drops each occurrence and does nothing if the value is absent. The pointer is only compared, not
// followed.
template <typename T> void erase_value(std::vector<T*>& list, const T* value)
{
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

template <typename T> void erase_owner(std::vector<std::shared_ptr<T>>& list, const T* value)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == value; }),
               list.end());
}

// The sign test comes first, because a negative index cast to size_t would become a huge number.
// With 3 entries, indexes 0 to 2 give an element, while -1 and 3 give null.
template <typename T> T* at_or_null(const std::vector<T*>& list, int index)
{
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(index)]
                                                               : nullptr;
}

// Resolves either end of a connection to its node item: a node item is its own answer, a port
// answers with the node it sits on. Null input falls through both casts and gives null, which
// endConnection relies on when the pointer was released over empty space.
NodeItem* node_item_of(QQuickItem* item)
{
    if (auto* node_item = qobject_cast<NodeItem*>(item))
        return node_item;
    if (auto* port = qobject_cast<PortItem*>(item))
        return port->getNodeItem();
    return nullptr;
}

} // namespace

Graph::Graph(QQuickItem* parent) : QQuickItem(parent)
{
    nodes_model_ = new ObjectListModel(this);
    default_node_style_ = new NodeStyle({}, this);
    default_edge_style_ = new EdgeStyle({}, this);
    default_group_style_ = new GroupStyle({}, this);
    connector_ = new Connector(this);
    connector_->setGraph(this);
    // The colour setters return early when the colour is unchanged, so the starting colours have
    // to be handed over here or the two helpers would keep their own.
    connector_->setColor(connector_color_);
    connector_edge_ = new ConnectorEdge(this);
    connector_edge_->setColor(connector_edge_color_);
}

Graph::~Graph()
{
    // Items first (they point at their elements), then the elements.
    clearGraph();
    // clearGraph only parks reusable items. The timer that would delete them is bound to this
    // object and cannot fire once it is gone, so they are deleted here.
    clear_kept_items();
}

// Gives back an item released earlier from the same delegate, or null if none is left. The caller
// must reset the item, since it comes as its last element left it, apart from the links that the
// release cut.
QQuickItem* Graph::take_item(QQmlComponent* delegate)
{
    // Null: the built-in ports (made without a delegate).
    const auto it = kept_items_.find(delegate);
    if (it == kept_items_.end())
        return nullptr;
    // First kept, first taken: a graph rebuilt with the same elements in
    // the same order gives each item the element it showed before, whose
    // texts and sizes then stay as they are.
    std::deque<Kept_item>& items = it->second;
    while (!items.empty())
    {
        const Kept_item kept = items.front();
        items.pop_front();
        // A delegate deleted since may have left its address to this one.
        if (kept.item && kept.delegate == delegate)
            return kept.item;
        // Reached when the item has died meanwhile, where deleting null does nothing, or when its
        // component was deleted and another now has the same address. In both cases the entry is
        // used up and the next one is tried.
        delete kept.item.data();
    }
    return nullptr;
}

// Takes an item out of the scene and parks it under its delegate. Parking lasts only until control
// returns to the event loop, so it pays off when a graph is cleared and rebuilt in one go.
void Graph::keep_item(QQuickItem* item, QQmlComponent* delegate)
{
    item->setParentItem(nullptr);
    const auto* port = qobject_cast<PortItem*>(item);
    // Without a delegate there is no recipe to match a later request against, except for the
    // built-in port, recognised by its box. Those are parked under the null key, where insertPort
    // looks for them.
    if (!delegate && !(port && port->box_))
    {
        delete item;
        return;
    }
    kept_items_[delegate].push_back({QPointer<QQmlComponent>(delegate), QPointer<QQuickItem>(item)});
    if (!clear_kept_queued_)
    {
        // One timer serves all items parked in this turn: releasing 50 items queues a single
        // clean-up. The flag is lowered again in clear_kept_items.
        clear_kept_queued_ = true;
        QTimer::singleShot(0, this, [this] { clear_kept_items(); });
    }
}

// Expects the edges of the node to be gone already, as removeNode sees to. Its ports are released
// one by one, so they can be reused on other nodes, and the list is emptied so that the parked
// item holds no pointers to them.
void Graph::release_node_item(NodeItem* item)
{
    for (PortItem* port : item->ports_)
        release_port_item(port);
    item->ports_.clear();
    item->node_ = nullptr;
    keep_item(item, item->reuse_.delegate);
}

void Graph::release_edge_item(EdgeItem* item)
{
    item->edge_ = nullptr;
    item->source_item_ = nullptr;
    item->destination_item_ = nullptr;
    keep_item(item, item->reuse_.delegate);
}

void Graph::release_port_item(PortItem* item)
{
    item->node_item_ = nullptr;
    // Dynamic properties belong to the port the item showed.
    for (const QByteArray& name : item->dynamicPropertyNames())
        item->setProperty(name.constData(), QVariant());
    keep_item(item, item->reuse_.delegate);
}

void Graph::clear_kept_items()
{
    clear_kept_queued_ = false;
    // The map is moved to a local before anything is deleted, so the member is already empty and
    // usable while the item destructors run.
    auto kept = std::move(kept_items_);
    kept_items_.clear();
    for (auto& [delegate, items] : kept)
        for (const Kept_item& kept_item : items)
            delete kept_item.item.data();
}

void Graph::componentComplete()
{
    QQuickItem::componentComplete();
}

QQmlEngine* Graph::getEngine() const
{
    return qmlEngine(this);
}

// Creates the component on first use and remembers it in the cache that the caller passes in.
// Without a QML engine the result is null and nothing is cached, so a later call tries again.
QQmlComponent* Graph::default_component(QPointer<QQmlComponent>& cache, const char* url)
{
    if (!cache)
    {
        QQmlEngine* engine = getEngine();
        if (!engine)
            return nullptr;
        cache =
            new QQmlComponent(engine, QUrl(QString::fromLatin1(url)), QQmlComponent::PreferSynchronous, this);
    }
    return cache;
}

// Starts an item but leaves its creation open. The caller has to call completeCreate on the same
// delegate, also when it rejects the object. In between it can set the element, style and parent,
// so that the delegate's bindings find them when they are first evaluated.
QObject* Graph::begin_item(QQmlComponent* delegate, const char* what)
{
    if (!delegate)
    {
        qWarning().noquote()
            << QStringLiteral("qan::Graph: cannot insert a %1 without a delegate.").arg(what);
        return nullptr;
    }
    if (delegate->isError() || !delegate->isReady())
    {
        qWarning().noquote() << QStringLiteral("qan::Graph: the %1 delegate has errors: %2")
                                    .arg(what, delegate->errorString().trimmed());
        return nullptr;
    }
    // The context in which the delegate was declared is preferred, because its ids and properties
    // resolve there. The graph's own context and then the engine's root context are fallbacks for
    // components created from C++.
    QQmlContext* context = delegate->creationContext();
    if (!context)
        context = qmlContext(this);
    if (!context && getEngine())
        context = getEngine()->rootContext();
    if (!context)
    {
        qWarning().noquote()
            << QStringLiteral("qan::Graph: cannot insert a %1 outside a QML engine.").arg(what);
        return nullptr;
    }
    QObject* object = delegate->beginCreate(context);
    if (!object)
    {
        qWarning().noquote() << QStringLiteral("qan::Graph: the %1 delegate made no item: %2")
                                    .arg(what, delegate->errorString().trimmed());
        return nullptr;
    }
    // The item is deleted from C++ by the graph, so the JavaScript garbage collector must not
    // claim it as well.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

template <typename Item>
std::pair<Item*, bool> Graph::obtain_item(QQmlComponent* delegate, const char* what, const char* noun)
{
    // The flag in the pair tells the caller which duty it has. False means a kept item that must
    // be reset and announced, true a fresh one whose creation is still to be completed.
    if (auto* kept = static_cast<Item*>(take_item(delegate)))
        return {kept, false};
    QObject* object = begin_item(delegate, what);
    if (!object)
        return {nullptr, true};
    auto* item = qobject_cast<Item*>(object);
    if (!item)
    {
        // A creation that was begun has to be completed even for an object of the wrong type,
        // before it is deleted. The cast result is null here, so the caller gets a null item.
        delegate->completeCreate();
        delete object;
        qWarning().noquote()
            << QStringLiteral("qan::Graph: the %1 delegate does not make %2.").arg(what, noun);
    }
    return {item, true};
}

Node* Graph::insertNode(std::shared_ptr<Node> node, QQmlComponent* delegate, NodeStyle* style)
{
    return insertNode(std::move(node), delegate, style, {});
}

// Inserts a node with an item from the delegate. The optional setup runs after the item has its
// node, style and parent but before a fresh item is completed, so it can choose a size or flags
// before the bindings run. On failure the graph stays unchanged and null is returned.
Node* Graph::insertNode(std::shared_ptr<Node> node, QQmlComponent* delegate, NodeStyle* style,
                        const Node_item_setup& setup)
{
    if (!node)
        return nullptr;
    if (!style)
    {
        qWarning().noquote() << QStringLiteral("qan::Graph: cannot insert a node without a style.");
        return nullptr;
    }
    auto [item, fresh] = obtain_item<NodeItem>(delegate, "node", "a node item");
    if (!item)
        return nullptr;
    if (!fresh)
    {
        // A kept item still carries the state of its previous node, so its recorded values and
        // flags go back first. The setup below then starts from the same point as on a fresh item.
        item->reuse_.restore(*item);
        item->setSelected(false);
        item->setSelectable(item->initial_selectable_);
        item->setConnectable(item->initial_connectable_);
        item->setAcceptDrops(item->initial_accept_drops_);
        item->setDraggable(item->initial_draggable_);
        item->setResizable(item->initial_resizable_);
        item->setMinimumSize(item->initial_minimum_size_);
    }
    // The shared pointer in nodes_ keeps the node alive. Were the JavaScript engine to own it too,
    // it could delete the object a second time.
    QQmlEngine::setObjectOwnership(node.get(), QQmlEngine::CppOwnership);
    node->graph_ = this;
    node->item_ = item;
    item->node_ = node.get();
    item->graph_ = this;
    item->setStyle(style);
    item->setParentItem(this);
    // A kept item goes back to the size its delegate gave it, not to the
    // one the setup chose (unless a binding of the delegate won over it).
    const QSizeF declared_size = item->size();
    if (setup)
        setup(*item);
    const QSizeF set_up_size = item->size();
    if (fresh)
    {
        delegate->completeCreate();
        item->reuse_.capture(delegate, *item);
        // An unchanged size means no binding overrode the setup. If the delegate says 100 x 60 and
        // the setup picks 180 x 60, the item is still 180 x 60 here and 100 x 60 is recorded for
        // reuse. If a binding made it 200 x 80, the captured size stands.
        if (item->size() == set_up_size)
            item->reuse_.size = declared_size;
        // Read only after completeCreate, when the values declared in the delegate have arrived.
        // The branch for kept items above puts these back.
        item->initial_selectable_ = item->selectable_;
        item->initial_connectable_ = item->connectable_;
        item->initial_accept_drops_ = item->accept_drops_;
        item->initial_draggable_ = item->draggable_;
        item->initial_resizable_ = item->resizable_;
        item->initial_minimum_size_ = item->minimum_size_;
    }
    else
        announce_reuse(item);
    // The raw pointer is taken before the move, which leaves the shared pointer empty.
    Node* raw = node.get();
    nodes_.push_back(std::move(node));
    node_list_.push_back(raw);
    nodes_model_->append(raw);
    return raw;
}

Node* Graph::insertNode(QQmlComponent* delegate)
{
    if (!delegate)
        delegate = default_component(default_node_delegate_, "qrc:/QuickQanava/Node.qml");
    return insertNode(std::make_shared<Node>(), delegate, default_node_style_);
}

// Removes a node together with its edges, its group membership and its selection. A pointer that
// is not in this graph is ignored, and it is not followed before that check.
void Graph::removeNode(Node* node)
{
    const auto it =
        std::find_if(nodes_.begin(), nodes_.end(), [&](const auto& p) { return p.get() == node; });
    if (it == nodes_.end())
        return;
    // The graph may hold the last reference, so this copy keeps the node alive past the erase
    // below, as its item is still needed then.
    std::shared_ptr<Node> keep = *it;
    // Loops over a copy, because removeEdge erases from the very list. The outgoing copy is taken
    // after this loop, so an edge from the node to itself, present in both lists, is removed here
    // and not met again.
    for (Edge* edge : std::vector<Edge*>(node->in_edges_))
        removeEdge(edge);
    for (Edge* edge : std::vector<Edge*>(node->out_edges_))
        removeEdge(edge);
    if (node->group_)
        ungroupNode(node);
    const bool was_selected =
        std::find(selected_nodes_.begin(), selected_nodes_.end(), node) != selected_nodes_.end();
    erase_value(selected_nodes_, node);
    if (selection_model_)
        selection_model_->remove(node);
    if (connector_->getSourceItem() == node->getItem())
        connector_->setSourceItem(nullptr);
    nodes_model_->remove(node);
    erase_value(node_list_, node);
    nodes_.erase(it);
    if (NodeItem* item = node->getItem())
        release_node_item(item);
    // Signalled last, when lists, model and item no longer refer to the node, so a handler sees a
    // consistent graph. The connector is placed anew, since going from two selected nodes to one
    // makes it appear.
    if (was_selected)
    {
        place_connector();
        emit selectedNodesChanged();
    }
}

Edge* Graph::insertEdge(Node* source, Node* destination, QQmlComponent* delegate)
{
    return insertEdge(std::make_shared<Edge>(), source, destination, delegate);
}

// Both ends must be nodes of this graph, checked by address before either is used. Parallel edges
// and edges from a node to itself are not refused; callers who mind can ask hasEdge first. The
// edge item starts at the node items and can be moved to ports afterwards.
Edge* Graph::insertEdge(std::shared_ptr<Edge> edge, Node* source, Node* destination, QQmlComponent* delegate)
{
    if (!edge)
        return nullptr;
    const auto known = [&](Node* node)
    { return node && std::find(node_list_.begin(), node_list_.end(), node) != node_list_.end(); };
    if (!known(source) || !known(destination))
    {
        qWarning().noquote() << QStringLiteral(
            "qan::Graph: cannot insert an edge whose ends are not nodes of the graph.");
        return nullptr;
    }
    if (!delegate)
        delegate = default_component(default_edge_delegate_, "qrc:/QuickQanava/Edge.qml");
    auto [item, fresh] = obtain_item<EdgeItem>(delegate, "edge", "an edge item");
    if (!item)
        return nullptr;
    if (!fresh)
    {
        item->reuse_.restore(*item);
        item->setSelected(false);
    }
    QQmlEngine::setObjectOwnership(edge.get(), QQmlEngine::CppOwnership);
    edge->graph_ = this;
    edge->source_ = source;
    edge->destination_ = destination;
    edge->item_ = item;
    item->edge_ = edge.get();
    item->graph_ = this;
    item->setStyle(default_edge_style_);
    item->setParentItem(this);
    item->setSourceItem(source->getItem());
    item->setDestinationItem(destination->getItem());
    if (fresh)
    {
        delegate->completeCreate();
        item->reuse_.capture(delegate, *item);
    }
    else
        announce_reuse(item);
    Edge* raw = edge.get();
    // The ends keep raw pointers only, so each removal has to clear them, as removeEdge does. An
    // edge from a node to itself is entered in both lists of that node.
    source->out_edges_.push_back(raw);
    destination->in_edges_.push_back(raw);
    edges_.push_back(std::move(edge));
    edge_list_.push_back(raw);
    return raw;
}

void Graph::removeEdge(Edge* edge)
{
    const auto it =
        std::find_if(edges_.begin(), edges_.end(), [&](const auto& p) { return p.get() == edge; });
    if (it == edges_.end())
        return;
    std::shared_ptr<Edge> keep = *it;
    if (edge->source_)
        erase_value(edge->source_->out_edges_, edge);
    if (edge->destination_)
        erase_value(edge->destination_->in_edges_, edge);
    erase_value(edge_list_, edge);
    edges_.erase(it);
    if (EdgeItem* item = edge->getItem())
        release_edge_item(item);
}

// Direction counts: an edge from A to B does not answer a question about B to A. Ports are not
// considered, only the nodes at the ends.
bool Graph::hasEdge(Node* source, Node* destination) const
{
    return std::any_of(edge_list_.begin(), edge_list_.end(),
                       [&](const Edge* edge)
                       { return edge->source_ == source && edge->destination_ == destination; });
}

// Moves the drawn start of an edge to a port, which must sit on the edge's source node. Only the
// item changes: the edge still has the node as its source, so its edge lists and hasEdge are
// unaffected.
bool Graph::bindEdgeSource(Edge* edge, PortItem* port)
{
    if (!edge || !port || !edge->getItem() || !edge->source_ ||
        port->getNodeItem() != edge->source_->getItem())
        return false;
    edge->getItem()->setSourceItem(port);
    return true;
}

bool Graph::bindEdgeDestination(Edge* edge, PortItem* port)
{
    if (!edge || !port || !edge->getItem() || !edge->destination_ ||
        port->getNodeItem() != edge->destination_->getItem())
        return false;
    edge->getItem()->setDestinationItem(port);
    return true;
}

bool Graph::bindEdgeSourcePort(Edge* edge, const QString& port_id)
{
    if (!edge || !edge->source_ || !edge->source_->getItem())
        return false;
    // An unknown id needs no check of its own if the lookup yields null, as bindEdgeSource turns a
    // null port down.
    return bindEdgeSource(edge, edge->source_->getItem()->findPort(port_id));
}

bool Graph::bindEdgeDestinationPort(Edge* edge, const QString& port_id)
{
    if (!edge || !edge->destination_ || !edge->destination_->getItem())
        return false;
    return bindEdgeDestination(edge, edge->destination_->getItem()->findPort(port_id));
}

// Adds a port to a node, from the port delegate if one is set and otherwise from the built-in
// look. Unlike nodes and edges, a port has no separate element: the item itself is the port and
// belongs to the node item's list.
PortItem* Graph::insertPort(Node* node, NodeItem::Dock dock, PortItem::Type type, const QString& label,
                            const QString& id)
{
    if (!node || !node->getItem())
        return nullptr;
    QQmlComponent* delegate = port_delegate_;
    PortItem* port = nullptr;
    bool fresh = true;
    if (delegate)
    {
        std::tie(port, fresh) = obtain_item<PortItem>(delegate, "port", "a port item");
        if (!port)
            return nullptr;
    }
    else if (auto* kept = static_cast<PortItem*>(take_item(nullptr)))
    {
        port = kept;
        fresh = false;
    }
    else
    {
        // Without a port delegate: the built-in look, made in C++.
        port = new PortItem;
        QQmlEngine::setObjectOwnership(port, QQmlEngine::CppOwnership);
        new PortBox(port);
    }
    if (!fresh)
    {
        port->reuse_.restore(*port);
        port->setMultiplicity(port->initial_multiplicity_);
        port->setConnectable(port->initial_connectable_);
        port->setSelectable(port->initial_selectable_);
    }
    NodeItem* item = node->getItem();
    port->node_item_ = item;
    // Compared before the field is overwritten. The field is set without a signal, so a reused
    // port announces the change further down, once it is fully set up, and only if the side really
    // differs.
    const bool dock_changed = port->dock_ != dock;
    port->dock_ = dock;
    port->setType(type);
    port->setLabel(label);
    if (!fresh && port->box_)
        port->box_->fit(); // restored to the size of the label it was made with
    port->setId(id);
    port->setParentItem(item);
    if (fresh)
    {
        if (delegate)
            delegate->completeCreate();
        port->reuse_.capture(delegate, *port);
        port->initial_multiplicity_ = port->multiplicity_;
        port->initial_connectable_ = port->connectable_;
        port->initial_selectable_ = port->selectable_;
    }
    else
    {
        announce_reuse(port);
        if (dock_changed)
            emit port->dockTypeChanged();
    }
    item->ports_.push_back(port);
    // Runs once the port is in the list, so that the layout takes it into account, and before the
    // signal, so that handlers find it in place.
    item->layoutPorts();
    emit item->portsChanged();
    return port;
}

// Group items are made anew each time and deleted on removal, so there is no reset or announcement
// here as there is for nodes.
Group* Graph::insertGroup(std::shared_ptr<Group> group, QQmlComponent* delegate, GroupStyle* style)
{
    if (!group)
        return nullptr;
    if (!style)
    {
        qWarning().noquote() << QStringLiteral("qan::Graph: cannot insert a group without a style.");
        return nullptr;
    }
    QObject* object = begin_item(delegate, "group");
    if (!object)
        return nullptr;
    auto* item = qobject_cast<GroupItem*>(object);
    if (!item)
    {
        delegate->completeCreate();
        delete object;
        qWarning().noquote() << QStringLiteral("qan::Graph: the group delegate does not make a group item.");
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(group.get(), QQmlEngine::CppOwnership);
    group->graph_ = this;
    group->item_ = item;
    item->group_ = group.get();
    item->graph_ = this;
    item->setStyle(style);
    item->setParentItem(this);
    delegate->completeCreate();
    Group* raw = group.get();
    groups_.push_back(std::move(group));
    group_list_.push_back(raw);
    return raw;
}

Group* Graph::insertGroup(QQmlComponent* delegate)
{
    if (!delegate)
        delegate = default_component(default_group_delegate_, "qrc:/QuickQanava/Group.qml");
    return insertGroup(std::make_shared<Group>(), delegate, default_group_style_);
}

void Graph::removeGroup(Group* group)
{
    const auto it =
        std::find_if(groups_.begin(), groups_.end(), [&](const auto& p) { return p.get() == group; });
    if (it == groups_.end())
        return;
    std::shared_ptr<Group> keep = *it;
    // The member nodes go back to the graph before the group item is deleted, since their items
    // sit inside its container and would lose their visual parent with it. The copy is needed
    // because ungroupNode shrinks the list.
    for (Node* node : std::vector<Node*>(group->nodes_))
        ungroupNode(node);
    const bool was_selected =
        std::find(selected_groups_.begin(), selected_groups_.end(), group) != selected_groups_.end();
    erase_value(selected_groups_, group);
    erase_value(group_list_, group);
    groups_.erase(it);
    if (GroupItem* item = group->getItem())
    {
        item->group_ = nullptr;
        item->setParentItem(nullptr);
        delete item;
    }
    if (was_selected)
        emit selectedGroupsChanged();
}

// Puts a node into a group without moving it on screen. A node already in this group counts as
// success and emits nothing; one in another group leaves that first, because a node has at most
// one group.
bool Graph::groupNode(Group* group, Node* node)
{
    if (!group || !node || !group->getItem() || !node->getItem() || group->graph_ != this ||
        node->graph_ != this)
        return false;
    if (node->group_ == group)
        return true;
    if (node->group_)
        ungroupNode(node);
    NodeItem* item = node->getItem();
    // The position is converted while the item still has its old parent, since the mapping starts
    // from there. A node at (300, 200) in the graph, with an unscaled container at (250, 150),
    // gets (50, 50) inside it. Despite its name, the variable holds container coordinates.
    QQuickItem* container = group->getItem()->getContainer();
    const QPointF scene_position =
        item->parentItem() ? item->parentItem()->mapToItem(container, item->position()) : item->position();
    item->setParentItem(container);
    item->setPosition(scene_position);
    group->nodes_.push_back(node);
    node->group_ = group;
    emit node->groupChanged();
    emit group->nodesChanged();
    return true;
}

// The reverse of groupNode: the item returns to the graph at the place where it was seen. With the
// container at (250, 150), a position of (50, 50) becomes (300, 200) again. Returns false if the
// node is in no group.
bool Graph::ungroupNode(Node* node)
{
    if (!node || !node->group_)
        return false;
    Group* group = node->group_;
    if (NodeItem* item = node->getItem())
    {
        const QPointF position =
            item->parentItem() ? item->parentItem()->mapToItem(this, item->position()) : item->position();
        item->setParentItem(this);
        item->setPosition(position);
    }
    erase_value(group->nodes_, node);
    node->group_ = nullptr;
    emit node->groupChanged();
    emit group->nodesChanged();
    return true;
}

void Graph::clearGraph()
{
    cancelConnection();
    const bool had_selection = !selected_nodes_.empty();
    const bool had_group_selection = !selected_groups_.empty();
    // Emptied before the removals, so that removeNode and removeGroup find nothing selected and do
    // not signal for each element. One signal per kind follows at the end.
    selected_nodes_.clear();
    selected_groups_.clear();
    if (selection_model_)
        selection_model_->clear();
    connector_->setSourceItem(nullptr);
    connector_->setVisible(false);
    // Edges go first, then groups, then nodes. By the time a node is removed it has no edge or
    // group left to detach.
    for (Edge* edge : std::vector<Edge*>(edge_list_))
        removeEdge(edge);
    for (Group* group : std::vector<Group*>(group_list_))
        removeGroup(group);
    for (Node* node : std::vector<Node*>(node_list_))
        removeNode(node);
    if (had_selection)
        emit selectedNodesChanged();
    if (had_group_selection)
        emit selectedGroupsChanged();
}

void Graph::beginBatch()
{
    ++batch_depth_;
}

void Graph::endBatch()
{
    // An end without a begin is ignored, and with nested batches only the outermost end goes on.
    // After two begins, the first end lowers the depth to 1 and returns; the second reaches 0 and
    // does the work below.
    if (batch_depth_ == 0 || --batch_depth_ > 0)
        return;
    // Reused items show their new elements once these are complete.
    const auto reused = std::move(reused_items_);
    reused_items_.clear();
    for (const QPointer<QQuickItem>& item : reused)
        if (item)
            announce_reuse(item);
    // Edges come after the announcements, so their lines are computed from whatever size or place
    // the handlers gave the items. As above, the list is moved out first, so entries queued
    // meanwhile do not disturb the loop.
    const auto edges = std::move(deferred_edges_);
    deferred_edges_.clear();
    for (const QPointer<EdgeItem>& item : edges)
        if (item)
        {
            // Lowered before the update, so the item can be queued again later. An edge removed
            // during the batch leaves an item with no edge, which gets no update.
            item->geometry_deferred_ = false;
            if (item->edge_)
                item->updateGeometry();
        }
}

// A reused item had its element pointer set directly, without a signal, and its bindings were
// evaluated long ago. This change signal makes them read the new element. Fresh items do not need
// it, as completeCreate evaluates their bindings with the element in place.
void Graph::announce_reuse(QQuickItem* item)
{
    if (inBatch())
    {
        reused_items_.emplace_back(item);
        return;
    }
    if (auto* node_item = qobject_cast<NodeItem*>(item))
        emit node_item->nodeChanged();
    else if (auto* port = qobject_cast<PortItem*>(item))
        emit port->nodeItemChanged();
    else if (auto* edge_item = qobject_cast<EdgeItem*>(item))
        emit edge_item->edgeChanged();
}

// Queues an edge item once per batch, however many of its ends move. The queue holds guarded
// pointers, so an item deleted before the batch ends is skipped.
void Graph::deferEdgeGeometry(EdgeItem* item)
{
    if (item->geometry_deferred_)
        return;
    item->geometry_deferred_ = true;
    deferred_edges_.emplace_back(item);
}

Node* Graph::getNodeAt(int index) const
{
    return at_or_null(node_list_, index);
}
Edge* Graph::getEdgeAt(int index) const
{
    return at_or_null(edge_list_, index);
}
Group* Graph::getGroupAt(int index) const
{
    return at_or_null(group_list_, index);
}

// Selects a node if it belongs to the graph and its item is selectable. Without Control the old
// selection is cleared first, which signals separately: going from A to B emits
// selectedNodesChanged twice, once for the empty selection and once for B.
bool Graph::selectNode(Node* node, Qt::KeyboardModifiers modifiers)
{
    if (!node || !node->getItem() || !node->getItem()->getSelectable() ||
        std::find(node_list_.begin(), node_list_.end(), node) == node_list_.end())
        return false;
    if (!(modifiers & Qt::ControlModifier))
        clearSelection();
    setNodeSelected(node, true);
    return true;
}

// Does nothing if the node is already in the wanted state, so no needless signal goes out. List,
// item, model and connector are all brought up to date before the signal. Whether the item is
// selectable is left to the callers.
void Graph::setNodeSelected(Node* node, bool selected)
{
    if (!node || !node->getItem())
        return;
    const auto it = std::find(selected_nodes_.begin(), selected_nodes_.end(), node);
    if (selected == (it != selected_nodes_.end()))
        return;
    if (selected)
        selected_nodes_.push_back(node);
    else
        selected_nodes_.erase(it);
    node->getItem()->setSelected(selected);
    update_selection_model();
    place_connector();
    emit selectedNodesChanged();
}

bool Graph::selectGroup(Group* group, Qt::KeyboardModifiers modifiers)
{
    if (!group || !group->getItem() ||
        std::find(group_list_.begin(), group_list_.end(), group) == group_list_.end())
        return false;
    if (!(modifiers & Qt::ControlModifier))
        clearSelection();
    if (std::find(selected_groups_.begin(), selected_groups_.end(), group) == selected_groups_.end())
    {
        selected_groups_.push_back(group);
        group->getItem()->setSelected(true);
        emit selectedGroupsChanged();
    }
    return true;
}

void Graph::clearSelection()
{
    // Noted before the lists are emptied, so that each signal goes out only if that kind had
    // something selected.
    const bool nodes = !selected_nodes_.empty();
    const bool groups = !selected_groups_.empty();
    for (Node* node : selected_nodes_)
        if (node->getItem())
            node->getItem()->setSelected(false);
    for (Group* group : selected_groups_)
        if (group->getItem())
            group->getItem()->setSelected(false);
    selected_nodes_.clear();
    selected_groups_.clear();
    update_selection_model();
    place_connector();
    if (nodes)
        emit selectedNodesChanged();
    if (groups)
        emit selectedGroupsChanged();
}

ObjectListModel* Graph::getSelectedNodesModel()
{
    // Made on first request, so the other methods must allow for a null model. It is filled at
    // once with the nodes already selected.
    if (!selection_model_)
    {
        selection_model_ = new ObjectListModel(this);
        update_selection_model();
    }
    return selection_model_;
}

void Graph::update_selection_model()
{
    if (!selection_model_)
        return;
    // Keeps the model's rows in selection order.
    for (int row = selection_model_->size() - 1; row >= 0; --row)
    {
        // Rows are visited from the last to the first, so a removal shifts only rows already
        // checked. With A, B, C and B deselected, row 1 goes and row 0 is still A.
        QObject* object = selection_model_->at(row);
        if (std::find(selected_nodes_.begin(), selected_nodes_.end(), object) == selected_nodes_.end())
            selection_model_->remove(object);
    }
    for (Node* node : selected_nodes_)
        selection_model_->append(node);
}

void Graph::setConnectorEnabled(bool enabled)
{
    if (connector_enabled_ == enabled)
        return;
    connector_enabled_ = enabled;
    // Has to come before place_connector, which leaves the connector alone as long as a connection
    // is being drawn.
    if (!enabled)
        cancelConnection();
    place_connector();
    emit connectorEnabledChanged();
}

void Graph::setConnectorColor(const QColor& color)
{
    if (connector_color_ == color)
        return;
    connector_color_ = color;
    connector_->setColor(color);
    emit connectorColorChanged();
}

void Graph::setConnectorEdgeColor(const QColor& color)
{
    if (connector_edge_color_ == color)
        return;
    connector_edge_color_ = color;
    connector_edge_->setColor(color);
    emit connectorEdgeColorChanged();
}

void Graph::setSelectionColor(const QColor& color)
{
    if (selection_color_ == color)
        return;
    selection_color_ = color;
    emit selectionColorChanged();
}

void Graph::setPortDelegate(QQmlComponent* delegate)
{
    if (port_delegate_ == delegate)
        return;
    // Applies to ports inserted from now on; existing ones keep their look. Kept ports are filed
    // by delegate, so a port of the old look is not handed out for the new one.
    port_delegate_ = delegate;
    emit portDelegateChanged();
}

void Graph::place_connector()
{
    // The connector is offered only when exactly one node is selected and that node accepts
    // outgoing edges.
    NodeItem* item = selected_nodes_.size() == 1 ? selected_nodes_.front()->getItem() : nullptr;
    if (!connector_enabled_ || !item || !item->acceptsOutgoing())
    {
        // A drag in progress keeps its connector even if the selection changes under it.
        if (!isConnecting())
        {
            connector_->setSourceItem(nullptr);
            connector_->setVisible(false);
        }
        return;
    }
    connector_->setSourceItem(item);
    // Places the connector outside the top right corner with a gap of 6 both ways. For an item 100
    // wide and a connector 20 high this is (106, -26) in the item, so its lower edge lies at -6.
    // Mapping to the graph also covers nodes inside groups.
    const QPointF corner = item->mapToItem(this, QPointF(item->width() + 6.0, -connector_->height() - 6.0));
    connector_->setPosition(corner);
    connector_->setVisible(true);
}

// Starts the preview line from a node item or a port on a node; anything else is refused. The line
// begins with no length at the centre of the source, for example (50, 20) in an item of 100 x 40.
void Graph::beginConnection(QQuickItem* source)
{
    if (!connector_enabled_ || !source || !node_item_of(source))
        return;
    connection_source_ = source;
    const QPointF centre = source->mapToItem(this, QPointF(source->width() / 2.0, source->height() / 2.0));
    connector_edge_->setLine(centre, centre);
    connector_edge_->setVisible(true);
    connector_->setDragging(true);
}

void Graph::moveConnection(const QPointF& point)
{
    if (!connection_source_)
        return;
    connector_edge_->setLine(connector_edge_->getFrom(), point);
}

QQuickItem* Graph::find_connection_target(const QPointF& point) const
{
    // The topmost node first: the last inserted.
    for (auto it = node_list_.rbegin(); it != node_list_.rend(); ++it)
    {
        NodeItem* item = (*it)->getItem();
        if (!item || !item->isVisible())
            continue;
        // Ports are tried before the body of their node, so a port lying over the node wins, and
        // one that sticks out beyond it can still be hit. The point is in graph coordinates and is
        // mapped into each item.
        for (PortItem* port : item->getPorts())
            if (port->isVisible() && port->contains(mapToItem(port, point)))
                return port;
        if (item->contains(mapToItem(item, point)))
            return item;
    }
    return nullptr;
}

Edge* Graph::endConnection(const QPointF& point)
{
    // Copied first, because cancelConnection clears the member. The preview is hidden in any case,
    // whether or not an edge results.
    QQuickItem* source = connection_source_;
    cancelConnection();
    NodeItem* source_item = node_item_of(source);
    QQuickItem* target = find_connection_target(point);
    NodeItem* target_item = node_item_of(target);
    if (!source_item || !target_item || !source_item->getNode() || !target_item->getNode())
        return nullptr;
    auto* source_port = qobject_cast<PortItem*>(source);
    auto* target_port = qobject_cast<PortItem*>(target);
    // Where an end is a port, the port's rule decides; the node's rule counts only when the node
    // itself was hit.
    if (source_port ? !source_port->acceptsOutgoing() : !source_item->acceptsOutgoing())
        return nullptr;
    if (target_port ? !target_port->acceptsIncoming() : !target_item->acceptsIncoming())
        return nullptr;
    // A port for a single connection refuses a second edge. Incoming edges are listed per node, so
    // those that end at another port or at the node body have to be told apart by their
    // destination item.
    if (target_port && target_port->getMultiplicity() == PortItem::Multiplicity::Single)
    {
        const auto& in = target_item->getNode()->getInEdges();
        if (std::any_of(in.begin(), in.end(),
                        [&](Edge* e)
                        { return e->getItem() && e->getItem()->getDestinationItem() == target_port; }))
            return nullptr;
    }
    Edge* edge = insertEdge(source_item->getNode(), target_item->getNode(), nullptr);
    if (!edge)
        return nullptr;
    // The edge is inserted between the nodes first and then moved to the ports, since binding
    // checks the port against the nodes of the edge. The signal comes last, so receivers see the
    // final ends.
    if (source_port)
        bindEdgeSource(edge, source_port);
    if (target_port)
        bindEdgeDestination(edge, target_port);
    emit connectorEdgeInserted(edge);
    return edge;
}

void Graph::cancelConnection()
{
    connection_source_ = nullptr;
    if (connector_edge_)
        connector_edge_->setVisible(false);
    if (connector_)
        connector_->setDragging(false);
}

void Graph::nodePressed(NodeItem* item, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                        const QPointF& pos)
{
    Node* node = item->getNode();
    if (!node)
        return;
    if (button == Qt::RightButton)
    {
        emit nodeRightClicked(node, pos);
        return;
    }
    if (button != Qt::LeftButton || !item->getSelectable())
        return;
    // Control toggles this one node. A plain press on a node already selected changes nothing, so
    // with A, B and C selected a press on B keeps all three; on an unselected node it replaces the
    // selection.
    if (modifiers & Qt::ControlModifier)
        setNodeSelected(node, !item->getSelected());
    else if (!item->getSelected())
        selectNode(node);
}

void Graph::nodeReleased(NodeItem* item, const QPointF& pos)
{
    if (item->getNode())
        emit nodeClicked(item->getNode(), pos);
}

void Graph::nodeDoubleClicked_(NodeItem* item, const QPointF& pos)
{
    if (item->getNode())
        emit nodeDoubleClicked(item->getNode(), pos);
}

void Graph::portPressed(PortItem* item, Qt::MouseButton button, const QPointF& pos)
{
    if (button == Qt::RightButton)
        emit portRightClicked(item, pos);
}

void Graph::portReleased(PortItem* item, const QPointF& pos)
{
    emit portClicked(item, pos);
}

void Graph::portDoubleClicked_(PortItem* item, const QPointF& pos)
{
    emit portDoubleClicked(item, pos);
}

void Graph::edgePressed(EdgeItem* item, Qt::MouseButton button, const QPointF& pos)
{
    if (!item->getEdge())
        return;
    if (button == Qt::RightButton)
        emit edgeRightClicked(item->getEdge(), pos);
    else if (button == Qt::LeftButton)
        emit edgeClicked(item->getEdge(), pos);
}

void Graph::edgeDoubleClicked_(EdgeItem* item, const QPointF& pos)
{
    if (item->getEdge())
        emit edgeDoubleClicked(item->getEdge(), pos);
}

// Unlike a node, a selected group ignores a left press even with Control, so pressing adds groups
// but does not deselect them.
void Graph::groupPressed(GroupItem* item, Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                         const QPointF& pos)
{
    Group* group = item->getGroup();
    if (!group)
        return;
    if (button == Qt::RightButton)
        emit groupRightClicked(group, pos);
    else if (button == Qt::LeftButton && !item->getSelected())
        selectGroup(group, modifiers);
}

void Graph::groupReleased(GroupItem* item, const QPointF& pos)
{
    if (item->getGroup())
        emit groupClicked(item->getGroup(), pos);
}

void Graph::groupDoubleClicked_(GroupItem* item, const QPointF& pos)
{
    if (item->getGroup())
        emit groupDoubleClicked(item->getGroup(), pos);
}

// Edge lines are computed from the items at their ends, so each edge of a moved node is refreshed.
// The connector is placed in graph coordinates and does not follow by itself, so it is placed
// again if it belongs to this node.
void Graph::nodeItemMoved(NodeItem* item)
{
    Node* node = item->getNode();
    if (!node)
        return;
    for (Edge* edge : node->in_edges_)
        if (edge->getItem())
            edge->getItem()->updateGeometry();
    for (Edge* edge : node->out_edges_)
        if (edge->getItem())
            edge->getItem()->updateGeometry();
    if (connector_->getSourceItem() == item)
        place_connector();
}

} // namespace qan
