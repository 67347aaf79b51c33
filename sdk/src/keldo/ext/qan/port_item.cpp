/*
 * Holds a port's settings, answers whether an edge may start or end there, and turns mouse input
 * into calls on the graph. A left press may open a connection, moves carry its loose end along,
 * and the release ends or cancels it; connecting_ links the three. The graph is reached through
 * the node item, so a port without one stays passive.
 */
#include "keldo/ext/qan/port_item.h"

#include "keldo/ext/qan/graph.h"
#include "keldo/ext/qan/port_box.h"

#include <QMouseEvent>

namespace qan
{

PortItem::PortItem(QQuickItem* parent) : QQuickItem(parent)
{
    // The right button is taken too, so that portPressed() also reports right presses.
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setZ(2.0);
}

PortItem::~PortItem() = default;

void PortItem::setType(Type type)
{
    if (type_ == type)
        return;
    type_ = type;
    // The type affects only the border colour, so a repaint is enough.
    if (box_)
        box_->update();
    emit typeChanged();
}

void PortItem::setMultiplicity(Multiplicity multiplicity)
{
    if (multiplicity_ == multiplicity)
        return;
    multiplicity_ = multiplicity;
    emit multiplicityChanged();
}

void PortItem::setLabel(const QString& label)
{
    if (label_ == label)
        return;
    label_ = label;
    // The new size is in place before labelChanged() goes out.
    if (box_)
        box_->fit();
    emit labelChanged();
}

void PortItem::setId(const QString& id)
{
    if (id_ == id)
        return;
    id_ = id;
    emit idChanged();
}

void PortItem::setConnectable(NodeItem::Connectable connectable)
{
    if (connectable_ == connectable)
        return;
    connectable_ = connectable;
    emit connectableChanged();
}

void PortItem::setSelectable(bool selectable)
{
    if (selectable_ == selectable)
        return;
    selectable_ = selectable;
    emit selectableChanged();
}

bool PortItem::acceptsOutgoing() const
{
    const bool connects = connectable_ == NodeItem::Connectable::Connectable ||
                          connectable_ == NodeItem::Connectable::OutConnectable;
    // Both the setting and the type must agree: an In port refuses to start an edge even when it
    // is Connectable.
    return connects && type_ != Type::In;
}

bool PortItem::acceptsIncoming() const
{
    const bool connects = connectable_ == NodeItem::Connectable::Connectable ||
                          connectable_ == NodeItem::Connectable::InConnectable;
    return connects && type_ != Type::Out;
}

void PortItem::geometryChanged(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChanged(new_geometry, old_geometry);
    if (box_)
        box_->setSize(new_geometry.size());
    // Only a new size asks for a new layout. The layout moves ports, which leads back here, and a
    // plain move must not start another one.
    if (node_item_ && new_geometry.size() != old_geometry.size())
        node_item_->layoutPorts();
    // Runs for moves as well as resizes, since edges bound to the port have to follow both.
    if (node_item_ && node_item_->getGraph())
        node_item_->getGraph()->nodeItemMoved(node_item_);
}

void PortItem::mousePressEvent(QMouseEvent* event)
{
    Graph* graph = node_item_ ? node_item_->getGraph() : nullptr;
    // Each press starts afresh, whatever the previous gesture left behind.
    connecting_ = false;
    if (graph)
    {
        // The press is reported first, whether or not a connection follows.
        graph->portPressed(this, event->button(), event->localPos());
        if (event->button() == Qt::LeftButton && graph->getConnectorEnabled() && acceptsOutgoing())
        {
            connecting_ = true;
            graph->beginConnection(this);
        }
    }
    event->accept();
}

void PortItem::mouseMoveEvent(QMouseEvent* event)
{
    Graph* graph = node_item_ ? node_item_->getGraph() : nullptr;
    if (connecting_ && graph)
        graph->moveConnection(mapToItem(graph, event->localPos()));
    event->accept();
}

void PortItem::mouseReleaseEvent(QMouseEvent* event)
{
    Graph* graph = node_item_ ? node_item_->getGraph() : nullptr;
    if (!graph)
        return;
    // The graph works in its own coordinates, while the event's position is local to the port.
    const QPointF point = mapToItem(graph, event->localPos());
    if (connecting_)
    {
        connecting_ = false;
        // A release still over the port counts as a click, so the connection begun by the press is
        // dropped and the release reported instead.
        if (contains(event->localPos()))
        {
            graph->cancelConnection();
            graph->portReleased(this, event->localPos());
        }
        else
            graph->endConnection(point);
    }
    else if (event->button() == Qt::LeftButton)
        graph->portReleased(this, event->localPos());
    event->accept();
}

void PortItem::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (node_item_ && node_item_->getGraph())
        node_item_->getGraph()->portDoubleClicked_(this, event->localPos());
    event->accept();
}

} // namespace qan
