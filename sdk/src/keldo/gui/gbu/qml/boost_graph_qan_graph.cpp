/*
 * Translates between graph vertices and edges and the QML items that show them. rebuild_items
 * reads the whole model and creates groups and nodes, then edges, then group membership; the add,
 * remove and apply methods carry a single edit the other way under a write access and name the
 * touched vertices or edges in its event. Three two-way tables link items to descriptors, and
 * nearly every method starts with a lookup there, so an item missing from them is mostly ignored.
 * add_edge also asks propagate_filename_stem for property updates, which leave as a signal once
 * the write access has ended.
 */
#include "keldo/gui/gbu/qml/boost_graph_qan_graph.h"

#include "keldo/exception.h"
#include "keldo/ext/qan/graph.h"
#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/custom_nodes.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/log/logger.h"

#include <QLocale>

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace keldo::gui::gbu::qml
{

namespace
{

using graph::Vertex_kind;

// Compared without regard to case against the ids of a description's supported properties.
const std::string branch_key = "branch";
const std::string filename_stem_key = "filename_stem";
// Matched exactly against a vertex's component_key, so a further writer type takes part in the
// stem propagation only once its full key is listed here.
const std::set<std::string> writer_types{
    "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
    "keldo::cmp::plg::diskio::file_writer::base_type_writer_sha256::Base_type_writer_sha256"};

// The table without the pairs that the predicate picks.
template <typename Table, typename Predicate> void erase_pairs(Table& table, Predicate picked)
{
    // Rebuilds the table pair by pair, so each erase costs a pass over the whole table, and
    // pointers obtained earlier from find_first or find_second must not be used afterwards.
    Table kept;
    for (const auto& [first, second] : table.first_to_second())
        if (!picked(first, second))
            kept.insert(first, second);
    table = std::move(kept);
}

template <typename Table, typename Key> void erase_first(Table& table, const Key& key)
{
    // An absent key skips the rebuild, so erasing twice is harmless.
    if (table.contains_first(key))
        erase_pairs(table, [&](const auto& first, const auto&) { return first == key; });
}

template <typename Table, typename Key> void erase_second(Table& table, const Key& key)
{
    if (table.contains_second(key))
        erase_pairs(table, [&](const auto&, const auto& second) { return second == key; });
}

template <typename Table> void clear_table(Table& table)
{
    table = Table();
}

// Labels that differ only in outer spaces or case count as the same name: " Camera " and "camera"
// both give "camera".
QString simplified_key(const QString& label)
{
    return label.trimmed().toCaseFolded();
}

bool iequals(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has; a
    // shorter b would be read past its end.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Every vertex reachable from the start against (in-edges) or along
// (out-edges) the edges, breadth first; the start only when on a cycle.
template <bool Upstream> std::vector<graph::Vertex> reachable(const graph::Graph& g, graph::Vertex start)
{
    // The result is ordered by distance in edges, which lets callers take the first match as the
    // nearest one. For a -> b -> c, the upstream search from c gives b, then a.
    std::vector<graph::Vertex> found;
    // The start is left out of the visited set on purpose: an edge leading back to it then adds it
    // to the result. Any vertex enters the result once at most, so the search ends on cyclic
    // graphs too.
    std::unordered_set<graph::Vertex> visited;
    std::deque<graph::Vertex> queue{start};
    while (!queue.empty())
    {
        const graph::Vertex v = queue.front();
        queue.pop_front();
        if constexpr (Upstream)
        {
            for (const auto& e : boost::make_iterator_range(boost::in_edges(v, g)))
                if (visited.insert(boost::source(e, g)).second)
                {
                    found.push_back(boost::source(e, g));
                    queue.push_back(boost::source(e, g));
                }
        }
        else
        {
            for (const auto& e : boost::make_iterator_range(boost::out_edges(v, g)))
                if (visited.insert(boost::target(e, g)).second)
                {
                    found.push_back(boost::target(e, g));
                    queue.push_back(boost::target(e, g));
                }
        }
    }
    return found;
}

} // namespace

Boost_graph_qan_graph::Boost_graph_qan_graph(QObject* parent) : QObject(parent) {}

Boost_graph_qan_graph::~Boost_graph_qan_graph() = default;

qan::Node* Boost_graph_qan_graph::node_of(graph::Vertex vertex) const
{
    // find_first takes the second value of a pair and returns the first, here vertex to node;
    // find_second goes from item to descriptor. contains_first, by contrast, takes the first value
    // itself. Null comes back for a vertex without a node, such as a group's.
    const auto* node = nodes_.find_first(vertex);
    return node ? *node : nullptr;
}

qan::Group* Boost_graph_qan_graph::group_of(graph::Vertex vertex) const
{
    const auto* group = groups_.find_first(vertex);
    return group ? *group : nullptr;
}

qan::Edge* Boost_graph_qan_graph::edge_of(const graph::Edge& edge) const
{
    const auto* found = edges_.find_first(edge);
    return found ? *found : nullptr;
}

// Relays has_changed of either node class as node_has_changed; a node of another class stays
// unconnected. Each call adds a further connection, so a node must pass through here once, or one
// change is announced several times.
void Boost_graph_qan_graph::connect_node(qan::Node* node)
{
    if (auto* custom = qobject_cast<Custom_node*>(node))
        connect(custom, &Custom_node::has_changed, this, [this, node] { emit node_has_changed(node); });
    else if (auto* component = qobject_cast<Component_node*>(node))
        connect(component, &Component_node::has_changed, this, [this, node] { emit node_has_changed(node); });
}

void Boost_graph_qan_graph::rebuild_items(const Subject_ptr& subject, Custom_graph* graph)
{
    // The tables are emptied before the items go, and also when there is nothing to build. A
    // remove_node call arriving during clearGraph then finds no entry and leaves the model's
    // vertices alone.
    clear_table(nodes_);
    clear_table(edges_);
    clear_table(groups_);
    if (!graph || !subject)
        return;
    graph->clearGraph();
    // Edges find their end points once, after every node, port and group.
    struct Batch
    {
        // Ends the batch on every way out, exceptions included. As a local of the whole method it
        // closes only after the grouping and the layersChanged signal below.
        qan::Graph* graph;
        ~Batch() { graph->endBatch(); }
    } batch{graph};
    graph->beginBatch();
    QStringList layers;
    std::vector<std::pair<qan::Node*, std::string>> members;
    std::map<std::string, qan::Group*> groups_by_label;
    {
        const auto model = subject->read();
        for (const auto vertex : boost::make_iterator_range(boost::vertices(*model)))
        {
            const graph::Vertex_properties& properties = (*model)[vertex];
            // Collects each layer name once, in the order in which the vertices first mention it.
            for (const auto& layer : properties.layers)
                if (!layers.contains(QString::fromStdString(layer)))
                    layers.append(QString::fromStdString(layer));
            // Groups are tried first; create_group gives null for every kind but Container. A
            // container whose group could not be made falls through to create_node, which refuses
            // that kind, so the vertex is skipped.
            if (qan::Group* group = create_group(graph, properties))
            {
                groups_.insert(group, vertex);
                // Nodes refer to their group by name, not by vertex. emplace keeps the first group
                // when two share a name, so members with that name go to the first one.
                groups_by_label.emplace(properties.name, group);
                continue;
            }
            if (qan::Node* node = create_node(graph, vertex, properties))
            {
                nodes_.insert(node, vertex);
                // Only remembered here, because a node can come before its group in the vertex
                // order.
                members.emplace_back(node, properties.group);
            }
        }
        // Needs the finished nodes_ table, where create_edge looks up both ends. An edge that
        // touches a skipped vertex or a group gets no item.
        for (const auto& edge : boost::make_iterator_range(boost::edges(*model)))
            if (qan::Edge* qml_edge = create_edge(graph, *model, edge))
                edges_.insert(qml_edge, edge);
    }
    // Outside the read access: moving a known node writes its vertex.
    for (const auto& [node, group_name] : members)
    {
        // An empty group name, or one that no group carries, leaves the node at the top level.
        const auto it = group_name.empty() ? groups_by_label.end() : groups_by_label.find(group_name);
        if (it == groups_by_label.end())
            continue;
        // The vertex keeps its place inside the group.
        const QPointF position = node->getItem()->position();
        // The position is read before and put back after this call, so the vertex's stored x and y
        // count as coordinates within the group.
        graph->groupNode(it->second, node);
        node->getItem()->setPosition(position);
    }
    // Set without emitting; announced once below.
    graph->blockSignals(true);
    graph->set_layers(layers);
    graph->blockSignals(false);
    emit graph->layersChanged();
}

void Boost_graph_qan_graph::place_item(qan::NodeItem& item, const graph::Vertex_properties& properties)
{
    // A stored width or height of zero or less means "not set" and keeps the item's own: 0 by 80
    // on an item 120 wide gives 120 by 80.
    item.setPosition({properties.x, properties.y});
    // Both at once: one layout of the delegate.
    item.setSize({properties.width > 0 ? properties.width : item.width(),
                  properties.height > 0 ? properties.height : item.height()});
}

// Makes and wires the item for one vertex, or returns null when the kind is empty, unreadable or
// Container, or when the insertion fails. The caller enters the node in nodes_ afterwards. That
// order matters, as callers hold an access to the model here: a change signal raised during
// creation may lead to apply_node_change, which returns early for a node it does not know instead
// of asking for a write access.
qan::Node* Boost_graph_qan_graph::create_node(Custom_graph* graph, graph::Vertex vertex,
                                              const graph::Vertex_properties& properties)
{
    if (properties.kind.empty())
        return nullptr;
    Vertex_kind kind;
    try
    {
        kind = graph::vertex_kind_from_storage_text(properties.kind);
    }
    catch (const keldo::Bad_enum_storage_string& e)
    {
        // One unreadable kind costs only its own vertex; the rest of the graph is still built.
        KELDO_LOG(Error, std::string("Graph synchroniser: ") + e.what());
        return nullptr;
    }
    qan::Node* node = nullptr;
    switch (kind)
    {
    case Vertex_kind::Input:
    case Vertex_kind::Output:
        node = kind == Vertex_kind::Input ? graph->insert_input_node() : graph->insert_output_node();
        if (!node)
            return nullptr;
        node->setLabel(QString::fromStdString(properties.name));
        // The cast is unchecked, so both insert functions above have to deliver a Custom_node.
        static_cast<Custom_node*>(node)->create_connections();
        break;
    case Vertex_kind::Container:
        return nullptr;
    case Vertex_kind::In_out:
    case Vertex_kind::Unknown:
    {
        // Label, icon and layers first, then geometry and ports on the item
        // before its delegate completes: the delegate lays itself out once.
        auto component = std::make_shared<Component_node>();
        component->configure_element(vertex, properties);
        // Nodes of one type share one picture of their icon, renewed when
        // the type's description arrives or the descriptions are cleared.
        if (descriptions_)
            component->set_image_url(
                QUrl(QStringLiteral("image://image_provider/") +
                     QString::fromStdString(
                         descriptions_->image_provider()->versioned_id(properties.component_key))));
        // The callback captures local variables by reference, so it may run only during this call
        // and must not be stored.
        node = graph->insert_component_node(component,
                                            [&](qan::NodeItem& item)
                                            {
                                                place_item(item, properties);
                                                component->insert_ports(properties);
                                            });
        if (!node)
            return nullptr;
        component->create_connections();
        break;
    }
    }
    // Connected after the label is set, so that the initial label is not reported as a change of
    // the node.
    connect_node(node);
    // A no-op unless the delegate's own bindings moved or sized the item.
    place_item(*node->getItem(), properties);
    return node;
}

qan::Group* Boost_graph_qan_graph::create_group(Custom_graph* graph,
                                                const graph::Vertex_properties& properties)
{
    // Compares storage texts instead of parsing them, so an unreadable kind is simply no container
    // here and gets its log entry in create_node.
    if (properties.kind != graph::vertex_kind_storage_text(Vertex_kind::Container))
        return nullptr;
    qan::Group* group = graph->insert_custom_group();
    if (!group)
        return nullptr;
    group->setLabel(QString::fromStdString(properties.name));
    qan::GroupItem* item = group->getItem();
    item->setPosition({properties.x, properties.y});
    if (properties.width > 0)
        item->setWidth(properties.width);
    if (properties.height > 0)
        item->setHeight(properties.height);
    return group;
}

qan::Edge* Boost_graph_qan_graph::create_edge(Custom_graph* graph, const graph::Graph& model,
                                              const graph::Edge& edge)
{
    // Both ends must already be in nodes_; otherwise no edge is drawn, while the model keeps its
    // own.
    qan::Node* source = node_of(boost::source(edge, model));
    qan::Node* destination = node_of(boost::target(edge, model));
    if (!source || !destination)
        return nullptr;
    qan::Edge* qml_edge = graph->insert_custom_edge(source, destination);
    if (!qml_edge)
        return nullptr;
    // Starts blank: the label is the place where show_edge_statistics later writes the rates.
    qml_edge->setLabel({});
    const graph::Edge_properties& properties = model[edge];
    // An edge stored without pipe names is bound to the ports called "input" and "output".
    graph->bindEdgeDestinationPort(
        qml_edge, QString::fromStdString(properties.target_pipe.empty() ? "input" : properties.target_pipe));
    graph->bindEdgeSourcePort(
        qml_edge, QString::fromStdString(properties.source_pipe.empty() ? "output" : properties.source_pipe));
    return qml_edge;
}

void Boost_graph_qan_graph::clear()
{
    // Forgets the links only; neither the model nor the QML items are touched.
    clear_table(nodes_);
    clear_table(edges_);
    clear_table(groups_);
}

// Returns the node's label, with a number added while another node has the same simplified name.
// With "Camera" and "camera 2" present, a new "Camera" tries "Camera 2", clashes again and becomes
// "Camera 3". Only nodes are compared, so a group may share a node's name. The label is returned,
// not set.
QString Boost_graph_qan_graph::unique_label(qan::Node* node) const
{
    const QString base = node->getLabel();
    QString label = base;
    int counter = 1;
    bool clash = true;
    while (clash)
    {
        clash = false;
        for (const auto& [other, vertex] : nodes_.first_to_second())
        {
            // The node itself is passed over, so the method works both before and after it is
            // entered in nodes_.
            if (other == node || simplified_key(other->getLabel()) != simplified_key(label))
                continue;
            ++counter;
            // The number is appended to the original label, not to the last attempt. The scan then
            // starts again from the beginning, because the new label may clash with a node that
            // was already passed.
            label = base + QStringLiteral(" ") + QString::number(counter);
            clash = true;
            break;
        }
    }
    return label;
}

QString Boost_graph_qan_graph::group_name_of(qan::Graph* graph, qan::Node* node)
{
    if (!graph)
        return {};
    // Gives the label of the first group that holds the node. This text is what rebuild_items
    // later uses to find the group again.
    for (qan::Group* group : graph->getGroups())
        if (group->hasNode(node))
            return group->getLabel();
    return {};
}

qan::Node* Boost_graph_qan_graph::add_component_node(const Subject_ptr& subject, Custom_graph* graph,
                                                     const Description_ptr& description, double x, double y)
{
    if (!subject || !graph || !description)
        return nullptr;
    // Held until the method returns, so the vertex, its item and its final name appear to other
    // users of the subject as one change.
    auto access = graph::write_graph(*subject, graph::Graph_change_type::added);
    graph::Graph& model = *access;
    graph::Vertex_properties properties;
    {
        // The description's read access ends with this block, before the node is created.
        const auto read = description->read();
        properties.name = read->displayname();
        properties.component_key = read->name();
        graph::set_vertex_pipes(properties, *read);
    }
    properties.kind = graph::vertex_kind_storage_text(Vertex_kind::In_out);
    properties.x = x;
    properties.y = y;
    properties.width = graph::default_node_size;
    properties.height = graph::default_node_size;
    // The vertex has to exist before its item, since create_node hands the descriptor to the
    // component.
    const graph::Vertex vertex = boost::add_vertex(properties, model);
    qan::Node* node = create_node(graph, vertex, model[vertex]);
    if (!node)
    {
        // Nothing has been entered in nodes_ or in the event yet, so taking the vertex out again
        // is the whole rollback.
        boost::remove_vertex(vertex, model);
        return nullptr;
    }
    // The unique label goes to the item and to the vertex, so that both agree. nodes_ follows
    // last: an apply_node_change set off by setLabel then returns early and does not ask for a
    // second write access while this one is held.
    const QString label = unique_label(node);
    node->setLabel(label);
    model[vertex].name = label.toStdString();
    nodes_.insert(node, vertex);
    access.event()->vertices.push_back(vertex);
    return node;
}

void Boost_graph_qan_graph::add_pipe_node(const Subject_ptr& subject, Custom_graph* graph, qan::Node* node)
{
    // A node that is already in the table has its vertex; returning here prevents a second one for
    // the same item.
    if (!subject || !node || !node->getItem() || nodes_.contains_first(node))
        return;
    const QString object_name = node->getItem()->objectName();
    Vertex_kind kind;
    // The item's object name decides first; the C++ class is asked only when the name is neither
    // of the two. Whatever is not an Input_node then counts as an output.
    if (object_name == QStringLiteral("inputNode"))
        kind = Vertex_kind::Input;
    else if (object_name == QStringLiteral("outputNode"))
        kind = Vertex_kind::Output;
    else
        kind = qobject_cast<Input_node*>(node) ? Vertex_kind::Input : Vertex_kind::Output;
    auto access = graph::write_graph(*subject, graph::Graph_change_type::added);
    graph::Graph& model = *access;
    graph::Vertex_properties properties;
    properties.name = node->getLabel().toStdString();
    properties.kind = graph::vertex_kind_storage_text(kind);
    const qan::NodeItem* item = node->getItem();
    properties.x = item->x();
    properties.y = item->y();
    properties.width = item->width();
    properties.height = item->height();
    // Without a graph, or outside any group, this is the empty name, which rebuild_items reads as
    // "no group".
    properties.group = group_name_of(graph, node).toStdString();
    const graph::Vertex vertex = boost::add_vertex(properties, model);
    // As in add_component_node, the label is settled before the node enters nodes_, so the change
    // it causes is not written back from here.
    const QString label = unique_label(node);
    node->setLabel(label);
    model[vertex].name = label.toStdString();
    nodes_.insert(node, vertex);
    access.event()->vertices.push_back(vertex);
}

void Boost_graph_qan_graph::add_group(const Subject_ptr& subject, qan::Group* group)
{
    if (!subject || !group || !group->getItem() || groups_.contains_first(group))
        return;
    auto access = graph::write_graph(*subject, graph::Graph_change_type::added);
    graph::Vertex_properties properties;
    // Taken as it is, without unique_label: nodes store this very text as their group, and the
    // lookup in rebuild_items is exact.
    properties.name = group->getLabel().toStdString();
    properties.kind = graph::vertex_kind_storage_text(Vertex_kind::Container);
    const qan::GroupItem* item = group->getItem();
    properties.x = item->x();
    properties.y = item->y();
    properties.width = item->width();
    properties.height = item->height();
    const graph::Vertex vertex = boost::add_vertex(properties, *access);
    groups_.insert(group, vertex);
    access.event()->vertices.push_back(vertex);
}

// Names the pipes for add_edge, which stores them, and for remove_edge, which searches by them.
// Both have to use the same rule, or an edge that was added would not be found again. An end with
// neither a bound port nor a listed pipe gives an empty name.
std::pair<std::string, std::string>
Boost_graph_qan_graph::edge_pipes(qan::Edge* edge, const graph::Vertex_properties& source,
                                  const graph::Vertex_properties& destination) const
{
    const std::string in_out = graph::vertex_kind_storage_text(Vertex_kind::In_out);
    std::string source_pipe;
    std::string target_pipe;
    qan::EdgeItem* item = edge->getItem();
    if (auto* port = item ? qobject_cast<qan::PortItem*>(item->getSourceItem()) : nullptr)
        source_pipe = port->getId().toStdString();
    else if (source.kind == in_out && !source.outputs.empty())
        source_pipe = source.outputs.rbegin()->first;
    if (auto* port = item ? qobject_cast<qan::PortItem*>(item->getDestinationItem()) : nullptr)
        target_pipe = port->getId().toStdString();
    else if (destination.kind == in_out && !destination.inputs.empty())
        target_pipe = destination.inputs.rbegin()->first;
    return {source_pipe, target_pipe};
}

void Boost_graph_qan_graph::add_edge(const Subject_ptr& subject, qan::Edge* edge)
{
    if (!subject || !edge)
        return;
    const auto* source = nodes_.find_second(edge->getSource());
    const auto* destination = nodes_.find_second(edge->getDestination());
    if (!source || !destination)
        return;
    // Declared outside the block so that the signal goes out after the write access has ended; a
    // receiver can then take its own access to store the values.
    Vertex_property_updates updates;
    {
        auto access = graph::write_graph(*subject, graph::Graph_change_type::added);
        graph::Graph& model = *access;
        const auto [pipes_source, pipes_target] = edge_pipes(edge, model[*source], model[*destination]);
        graph::Edge_properties properties;
        properties.name = edge->getLabel().toStdString();
        properties.source_pipe = pipes_source;
        properties.target_pipe = pipes_target;
        const auto added = boost::add_edge(*source, *destination, properties, model);
        access.event()->edges.push_back(added.first);
        // system_kind_ is optional, and an unset one compares unequal to 1, so the stem is passed
        // on until kind 1 is set.
        if (system_kind_ != 1)
            updates = propagate_filename_stem(*source, *destination, model);
    }
    if (!updates.empty())
        emit update_vertices_properties(updates);
}

void Boost_graph_qan_graph::remove_node(const Subject_ptr& subject, qan::Node* node)
{
    const auto* found = nodes_.find_second(node);
    if (!subject || !found)
        return;
    // Copied out of the table, because the pointer would not outlive a change to nodes_.
    const graph::Vertex vertex = *found;
    {
        auto access = graph::write_graph(*subject, graph::Graph_change_type::removed);
        graph::Graph& model = *access;
        access.event()->vertices.push_back(vertex);
        // Collected first, since the edges have to leave edges_ while their descriptors are still
        // valid. An edge from the vertex to itself is listed twice; its second erase finds nothing
        // and does nothing.
        std::vector<graph::Edge> gone;
        for (const auto& e : boost::make_iterator_range(boost::in_edges(vertex, model)))
            gone.push_back(e);
        for (const auto& e : boost::make_iterator_range(boost::out_edges(vertex, model)))
            gone.push_back(e);
        for (const auto& e : gone)
            erase_second(edges_, e);
        // Boost requires a vertex to be free of edges before remove_vertex, so these two calls
        // must stay in this order.
        boost::clear_vertex(vertex, model);
        boost::remove_vertex(vertex, model);
    }
    erase_first(nodes_, node);
}

void Boost_graph_qan_graph::remove_edge(const Subject_ptr& subject, qan::Edge* edge)
{
    if (!subject || !edge)
        return;
    const auto* source = nodes_.find_second(edge->getSource());
    const auto* destination = nodes_.find_second(edge->getDestination());
    if (!source || !destination)
        return;
    auto access = graph::write_graph(*subject, graph::Graph_change_type::removed);
    graph::Graph& model = *access;
    const auto [source_pipe, target_pipe] = edge_pipes(edge, model[*source], model[*destination]);
    // Two nodes can be joined by several edges, so the pipe names have to match as well as the
    // target.
    for (const auto& e : boost::make_iterator_range(boost::out_edges(*source, model)))
    {
        if (boost::target(e, model) != *destination || model[e].source_pipe != source_pipe ||
            model[e].target_pipe != target_pipe)
            continue;
        access.event()->edges.push_back(e);
        // The table entry and the event both use the descriptor, so they come before remove_edge
        // ends its life.
        erase_second(edges_, e);
        boost::remove_edge(e, model);
        // Required: remove_edge has invalidated the iterator of this loop. It also limits the
        // removal to one edge when several match.
        break;
    }
}

// Copies the item's label, geometry and layers into its vertex, and looks for a free name when the
// label is new. Nodes that are not in the table are ignored, which the creating methods rely on
// while they hold an access.
void Boost_graph_qan_graph::apply_node_change(const Subject_ptr& subject, qan::Node* node)
{
    const auto* found = nodes_.find_second(node);
    if (!subject || !found || !node->getItem())
        return;
    const graph::Vertex vertex = *found;
    QString wanted = node->getLabel();
    {
        auto access = graph::write_graph(*subject, graph::Graph_change_type::changed);
        graph::Vertex_properties& properties = (*access)[vertex];
        access.event()->vertices.push_back(vertex);
        // Only a changed label is checked for clashes, so moving or resizing a node never renames
        // it.
        if (node->getLabel().toStdString() != properties.name)
            wanted = unique_label(node);
        properties.name = node->getLabel().toStdString();
        const qan::NodeItem* item = node->getItem();
        properties.x = item->x();
        properties.y = item->y();
        properties.width = item->width();
        properties.height = item->height();
        // Emptied for every node but filled again only for component nodes, the one class asked
        // for its layers here.
        properties.layers.clear();
        if (const auto* component = qobject_cast<Component_node*>(node))
            for (const QString& layer : component->groups())
                properties.layers.push_back(layer.toStdString());
    }
    // Set after the write access has ended, because the label change may lead straight back into
    // this method. That second pass stores the new label, finds it unique and stops.
    if (wanted != node->getLabel())
        node->setLabel(wanted);
}

// Does for elements made by QML what create_node does for those built from the model. An element
// belongs to one of the two ways; taking both would connect it twice.
void Boost_graph_qan_graph::create_connections(QObject* element, const QString& kind)
{
    if (auto* group = qobject_cast<Custom_group*>(element))
    {
        group->create_connections();
        return;
    }
    auto* node = qobject_cast<qan::Node*>(element);
    if (!node)
        return;
    // The kind text and the class of the node must agree; if they do not, or for any other kind,
    // nothing is connected.
    switch (graph::vertex_kind_from_display_text(kind.toStdString()))
    {
    case Vertex_kind::Input:
    case Vertex_kind::Output:
        if (auto* custom = qobject_cast<Custom_node*>(node))
        {
            custom->create_connections();
            connect_node(node);
        }
        break;
    case Vertex_kind::In_out:
        if (auto* component = qobject_cast<Component_node*>(node))
        {
            component->create_connections();
            connect_node(node);
        }
        break;
    default:
        break;
    }
}

QString Boost_graph_qan_graph::statistics_label(const std::optional<float>& packets_per_second,
                                                const std::optional<std::int64_t>& bytes_per_second)
{
    // Missing rates and rates of zero differ: two zeros still give "0.000 p/s" and "0.000 MB/s",
    // while two missing ones blank the label.
    if (!packets_per_second && !bytes_per_second)
        return {};
    const QLocale locale;
    const double packets = packets_per_second ? static_cast<double>(*packets_per_second) : 0.0;
    // Megabytes are decimal: 2500000 bytes per second show as 2.500 in an English locale. The
    // separators follow the default locale.
    const double megabytes = bytes_per_second ? static_cast<double>(*bytes_per_second) * 0.000001 : 0.0;
    return QStringLiteral("%1 p/s\n%2 MB/s")
        .arg(locale.toString(packets, 'f', 3), locale.toString(megabytes, 'f', 3));
}

void Boost_graph_qan_graph::show_edge_statistics(graph::Edge edge, const graph::Edge_properties& properties)
{
    // An edge without an item in the table is passed over silently.
    if (qan::Edge* qml_edge = edge_of(edge))
        qml_edge->setLabel(statistics_label(properties.packets_per_second, properties.bytes_per_second));
}

void Boost_graph_qan_graph::refresh_node_properties(const Subject_ptr& subject, graph::Vertex vertex)
{
    auto* node = qobject_cast<Component_node*>(node_of(vertex));
    if (!node || !subject)
        return;
    // The shared pointer is copied under the read access and attached after it has ended, so the
    // node is not updated while the model is held.
    std::shared_ptr<keldo::gui::cmp::Property_entries> entries;
    {
        const auto model = subject->read();
        entries = (*model)[vertex].properties;
    }
    node->attach_properties(entries);
}

std::optional<graph::Vertex> Boost_graph_qan_graph::find_vertex(qan::Node* node) const
{
    const auto* found = nodes_.find_second(node);
    // Returned by value, so the caller keeps no pointer into the table.
    return found ? std::optional<graph::Vertex>(*found) : std::nullopt;
}

void Boost_graph_qan_graph::set_description_model(Description_model_ptr model)
{
    // Nodes that already exist keep their picture address; the new model serves later ones.
    // Without a model, component nodes get no picture address, can_add_edge has no types to
    // compare, and no "branch" holder is found.
    descriptions_ = std::move(model);
}

void Boost_graph_qan_graph::set_system_kind(int kind)
{
    system_kind_ = kind;
}

Boost_graph_qan_graph::Description_ptr Boost_graph_qan_graph::description_of(const std::string& key) const
{
    return descriptions_ ? descriptions_->find_description(key) : nullptr;
}

// Refuses an edge whose ends are not in the table, but permits it whenever the types cannot be
// judged: with system kind 1, an end not bound to a port, or a missing description. Only two known
// descriptions lead to the comparison of pipe types.
bool Boost_graph_qan_graph::can_add_edge(qan::Edge* edge, const Subject_ptr& subject) const
{
    if (!edge || !subject)
        return false;
    const auto* source = nodes_.find_second(edge->getSource());
    const auto* destination = nodes_.find_second(edge->getDestination());
    if (!source || !destination)
        return false;
    if (system_kind_ == 1)
        return true;
    qan::EdgeItem* item = edge->getItem();
    auto* source_port = item ? qobject_cast<qan::PortItem*>(item->getSourceItem()) : nullptr;
    auto* destination_port = item ? qobject_cast<qan::PortItem*>(item->getDestinationItem()) : nullptr;
    if (!source_port || !destination_port)
        return true;
    // Fetched under the model's read access but read after it has ended; the shared pointers keep
    // both descriptions alive until then.
    Description_ptr source_description;
    Description_ptr destination_description;
    {
        const auto model = subject->read();
        source_description = description_of((*model)[*source].component_key);
        destination_description = description_of((*model)[*destination].component_key);
        if (!source_description || !destination_description)
            return true;
    }
    const std::string d = destination_port->getId().toStdString();
    const std::string s = source_port->getId().toStdString();
    const auto destination_read = destination_description->read();
    const auto source_read = source_description->read();
    for (const auto& input : destination_read->inputpipes())
    {
        if (input.id() != d)
            continue;
        for (const auto& t : input.typeset().types())
        {
            // A wildcard on the input accepts the edge before the source's pipes are looked at,
            // even if the output lists no types.
            if (wildcard_types_.count(t.id()))
                return true;
            for (const auto& output : source_read->outputpipes())
            {
                if (output.id() != s || output.typeset().types_size() == 0)
                    continue;
                // One common type is enough, and a wildcard on the output fits any type of the
                // input. An input of types A and B takes an output of B and C because of B.
                for (const auto& u : output.typeset().types())
                    if (u.id() == t.id() || wildcard_types_.count(u.id()))
                        return true;
            }
        }
    }
    // Also reached when the input lists no types, or when either description has no pipe with the
    // port's id.
    return false;
}

// Works out which writer should take its filename stem from which vertex, without changing the
// model; add_edge announces the result. If "Cam 1" supports the "branch" property and feeds a
// converter, joining that converter to a writer gives one update: the writer's filename_stem
// becomes "Cam 1".
Vertex_property_updates Boost_graph_qan_graph::propagate_filename_stem(graph::Vertex source,
                                                                       graph::Vertex destination,
                                                                       const graph::Graph& model) const
{
    if (model[source].kind == graph::vertex_kind_storage_text(Vertex_kind::Input) ||
        model[destination].kind == graph::vertex_kind_storage_text(Vertex_kind::Output))
        return {};
    // Asks whether the component type supports the property, not what value the vertex has for it.
    // A vertex without a description does not count.
    const auto has_branch = [&](graph::Vertex v)
    {
        const Description_ptr description = description_of(model[v].component_key);
        if (!description)
            return false;
        const auto read = description->read();
        return std::any_of(read->supportedproperties().begin(), read->supportedproperties().end(),
                           [](const auto& property) { return iequals(property.id(), branch_key); });
    };
    // The edge's own source comes first, then the nearest holder upstream, so a closer holder
    // hides those further up.
    std::optional<graph::Vertex> holder;
    if (has_branch(source))
        holder = source;
    else
        for (const graph::Vertex v : reachable<true>(model, source))
            if (has_branch(v))
            {
                holder = v;
                break;
            }
    // The same search in the other direction. Only the nearest writer gets the stem, even when
    // several lie downstream.
    std::optional<graph::Vertex> writer;
    if (writer_types.count(model[destination].component_key))
        writer = destination;
    else
        for (const graph::Vertex v : reachable<false>(model, destination))
            if (writer_types.count(model[v].component_key))
            {
                writer = v;
                break;
            }
    // An unnamed holder gives no update, so a writer's stem is not overwritten with an empty text.
    if (!holder || !writer || model[*holder].name.empty())
        return {};
    return {{*writer, filename_stem_key, keldo::cmp::Property_value(model[*holder].name)}};
}

} // namespace keldo::gui::gbu::qml
