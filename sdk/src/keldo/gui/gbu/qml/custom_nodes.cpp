/*
 * Fills component nodes from graph vertices and gathers the changes of nodes and groups into a
 * has_changed signal on each element. Component_node::configure runs the steps in order: the
 * node's own data, the connections, then the ports. A caller may run configure_element before
 * insertion, since it needs neither graph nor item. The connections to geometry need the item, and
 * the ports need the graph, so those steps must wait until both exist.
 */
#include "keldo/gui/gbu/qml/custom_nodes.h"

#include "keldo/ext/qan/graph.h"
#include "keldo/ext/qan/node_item.h"
#include "keldo/ext/qan/port_item.h"
#include "keldo/gui/mdl/component_properties_model.h"

#include <algorithm>

namespace keldo::gui::gbu::qml
{

namespace
{

// The item's size and position and the label reach has_changed.
template <typename Element, typename Item> void wire_changes(Element* element, Item* item)
{
    // Without an item nothing is connected here, not even the label, so a call made too early has
    // to be repeated once the item exists.
    if (!item)
        return;
    // Qt::UniqueConnection makes repeated calls harmless: a second call adds no connection, and
    // one width change still emits has_changed once.
    QObject::connect(item, &QQuickItem::widthChanged, element, &Element::has_changed, Qt::UniqueConnection);
    QObject::connect(item, &QQuickItem::heightChanged, element, &Element::has_changed, Qt::UniqueConnection);
    QObject::connect(item, &QQuickItem::xChanged, element, &Element::has_changed, Qt::UniqueConnection);
    QObject::connect(item, &QQuickItem::yChanged, element, &Element::has_changed, Qt::UniqueConnection);
    QObject::connect(element, &Element::labelChanged, element, &Element::has_changed, Qt::UniqueConnection);
}

} // namespace

Custom_node::Custom_node(QObject* parent) : qan::Node(parent) {}

void Custom_node::create_connections()
{
    wire_changes(this, getItem());
}

Component_node::Component_node(QObject* parent) : qan::Node(parent) {}

void Component_node::set_image_url(const QUrl& url)
{
    if (image_url_ == url)
        return;
    image_url_ = url;
    emit image_url_changed();
}

void Component_node::set_groups(const QStringList& groups)
{
    if (groups_ == groups)
        return;
    groups_ = groups;
    emit groupsChanged();
}

void Component_node::set_component_properties(QAbstractTableModel* model)
{
    // Only a guarded pointer is stored. The node does not take ownership of the model, and a model
    // deleted elsewhere reads as null.
    if (properties_ == model)
        return;
    properties_ = model;
    emit propertiesChanged();
}

void Component_node::create_connections()
{
    wire_changes(this, getItem());
    // Groups belong to the element and not to its item, so this connection is made even when
    // wire_changes returned early.
    connect(this, &Component_node::groupsChanged, this, &Component_node::has_changed, Qt::UniqueConnection);
}

void Component_node::configure(graph::Vertex vertex, const graph::Vertex_properties& properties)
{
    // The data comes before the connections so that, on a first configure, setting the label and
    // groups does not report the node as changed.
    configure_element(vertex, properties);
    create_connections();
    insert_ports(properties);
}

void Component_node::configure_element(graph::Vertex vertex, const graph::Vertex_properties& properties)
{
    vertex_ = vertex;
    setLabel(QString::fromStdString(properties.name));
    component_type_ = QString::fromStdString(properties.component_key);
    set_image_url(QUrl(QStringLiteral("image://image_provider/") + component_type_));
    QStringList layers;
    for (const auto& layer : properties.layers)
    {
        const QString text = QString::fromStdString(layer);
        // Repeated layers are dropped and the first occurrence keeps its place: a, b, a becomes a,
        // b.
        if (!layers.contains(text))
            layers.append(text);
    }
    groups_ = layers;
    emit groupsChanged();
    attach_properties(properties.properties);
}

void Component_node::insert_ports(const graph::Vertex_properties& properties)
{
    // A node that is not in a graph gets no ports, and this is silent; call again after insertion.
    qan::Graph* graph = getGraph();
    if (!graph)
        return;
    // Inputs on the left, outputs on the right, in key order; only outputs
    // can be selected.
    const auto insert = [&](const auto& pipes, qan::NodeItem::Dock dock, qan::PortItem::Type type,
                            qan::NodeItem::Connectable connectable)
    {
        // The map key and the first text of the pipe go to insertPort, while the second text
        // becomes the port's description.
        for (const auto& [key, pipe] : pipes)
        {
            qan::PortItem* port = graph->insertPort(this, dock, type, QString::fromStdString(pipe.first),
                                                    QString::fromStdString(key));
            // One port that could not be made does not stop the others.
            if (!port)
                continue;
            port->setConnectable(connectable);
            if (type == qan::PortItem::Type::In)
                port->setSelectable(false);
            // Several edges may share one port, for example an output that feeds two inputs.
            port->setMultiplicity(qan::PortItem::Multiplicity::Multiple);
            port->setProperty("description", QString::fromStdString(pipe.second));
        }
    };
    insert(properties.inputs, qan::NodeItem::Dock::Left, qan::PortItem::Type::In,
           qan::NodeItem::Connectable::InConnectable);
    insert(properties.outputs, qan::NodeItem::Dock::Right, qan::PortItem::Type::Out,
           qan::NodeItem::Connectable::OutConnectable);
}

void Component_node::attach_properties(const std::shared_ptr<keldo::gui::cmp::Property_entries>& entries)
{
    if (!entries)
    {
        properties_ = nullptr;
        emit propertiesChanged();
        return;
    }
    // This reorders the caller's shared list itself, so every holder of it sees the new order. The
    // partition is stable: gain, user_data, rate becomes gain, rate, user_data.
    std::stable_partition(entries->begin(), entries->end(),
                          [](const keldo::gui::cmp::Property_entry& entry)
                          { return entry.first != "user_data"; });
    // The model shares the entries and is a child of the node, so it is destroyed with the node at
    // the latest.
    properties_ = new keldo::gui::mdl::Component_properties_model(entries, this);
    emit propertiesChanged();
}

void Custom_group::create_connections()
{
    wire_changes(this, getItem());
}

} // namespace keldo::gui::gbu::qml
