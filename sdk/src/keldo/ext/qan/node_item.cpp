/*
 * Holds the flags and ports of a node's item and turns geometry and mouse events into calls on the
 * graph. A resize lays out the ports again and then has the graph move the edges; a move or a new
 * parent needs only the second step. A left press arms the drag, moves shift the item while it is
 * draggable, and a release without a drag is reported as a click.
 */
#include "keldo/ext/qan/node_item.h"

#include "keldo/ext/qan/graph.h"
#include "keldo/ext/qan/port_item.h"
#include "keldo/ext/qan/style.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace qan
{

NodeItem::NodeItem(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setZ(1.0);
}

NodeItem::~NodeItem() = default;

void NodeItem::setStyle(NodeStyle* style)
{
    if (style_ == style)
        return;
    style_ = style;
    emit styleChanged();
}

void NodeItem::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    emit selectedChanged();
}

void NodeItem::setSelectable(bool selectable)
{
    if (selectable_ == selectable)
        return;
    selectable_ = selectable;
    emit selectableChanged();
}

void NodeItem::setConnectable(Connectable connectable)
{
    if (connectable_ == connectable)
        return;
    connectable_ = connectable;
    emit connectableChanged();
}

// The item's own flag; QQuickItem's ItemAcceptsDrops is not touched here.
void NodeItem::setAcceptDrops(bool accept)
{
    if (accept_drops_ == accept)
        return;
    accept_drops_ = accept;
    emit acceptDropsChanged();
}

void NodeItem::setDraggable(bool draggable)
{
    if (draggable_ == draggable)
        return;
    draggable_ = draggable;
    emit draggableChanged();
}

void NodeItem::setResizable(bool resizable)
{
    if (resizable_ == resizable)
        return;
    resizable_ = resizable;
    emit resizableChanged();
}

void NodeItem::setMinimumSize(const QSizeF& size)
{
    if (minimum_size_ == size)
        return;
    minimum_size_ = size;
    emit minimumSizeChanged();
}

// With duplicate identifiers the first port in list order wins; null when none matches.
PortItem* NodeItem::findPort(const QString& id) const
{
    const auto it =
        std::find_if(ports_.begin(), ports_.end(), [&](PortItem* port) { return port->getId() == id; });
    return it == ports_.end() ? nullptr : *it;
}

PortItem* NodeItem::getPortAt(int index) const
{
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    return index >= 0 && index < getPortCount() ? ports_[static_cast<std::size_t>(index)] : nullptr;
}

// Spreads the ports of each side evenly along it, in list order, with each port centred on the
// border. It reads the item's current size and the ports' own sizes, so it has to run again when
// the item is resized.
void NodeItem::layoutPorts()
{
    for (const Dock dock : {Dock::Left, Dock::Top, Dock::Right, Dock::Bottom})
    {
        std::vector<PortItem*> docked;
        for (PortItem* port : ports_)
            if (port->getDockType() == dock)
                docked.push_back(port);
        const double count = static_cast<double>(docked.size());
        for (std::size_t i = 0; i < docked.size(); ++i)
        {
            PortItem* port = docked[i];
            // Dividing by count + 1 keeps ports off the corners: three ports get 1/4, 2/4 and 3/4
            // of the side. The counts are doubles so that the division is not an integer one.
            const double share = (static_cast<double>(i) + 1.0) / (count + 1.0);
            switch (dock)
            {
            case Dock::Left:
                // Half the port lies outside the item. With an item height of 60 and three ports
                // of 10 by 10, x is -5 and y is 10, 25 and 40.
                port->setPosition({-port->width() / 2.0, height() * share - port->height() / 2.0});
                break;
            case Dock::Right:
                port->setPosition({width() - port->width() / 2.0, height() * share - port->height() / 2.0});
                break;
            case Dock::Top:
                port->setPosition({width() * share - port->width() / 2.0, -port->height() / 2.0});
                break;
            case Dock::Bottom:
                port->setPosition({width() * share - port->width() / 2.0, height() - port->height() / 2.0});
                break;
            }
        }
    }
}

void NodeItem::update_edges()
{
    if (graph_)
        graph_->nodeItemMoved(this);
}

void NodeItem::geometryChanged(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChanged(new_geometry, old_geometry);
    // Port positions depend on the size alone, so a plain move skips the layout. The layout comes
    // before update_edges() so that edges bound to ports find them in their new places.
    if (new_geometry.size() != old_geometry.size())
        layoutPorts();
    update_edges();
}

void NodeItem::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // A new parent, such as a group's container, can shift the item on screen while its x and y
    // stay the same, so geometryChanged alone would not cover it.
    if (change == ItemParentHasChanged)
        update_edges();
}

void NodeItem::mousePressEvent(QMouseEvent* event)
{
    if (graph_)
        graph_->nodePressed(this, event->button(), event->modifiers(), event->localPos());
    // Recorded after the graph's call, so the drag starts from the position and parent the item
    // has by then. Other buttons never arm it, so they neither drag nor click.
    if (event->button() == Qt::LeftButton)
        drag_.press(*this, event->localPos());
    event->accept();
}

void NodeItem::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_.move(*this, event->localPos(), draggable_))
        event->accept();
}

void NodeItem::mouseReleaseEvent(QMouseEvent* event)
{
    // release() must run even without a graph, because it clears the press that later moves would
    // otherwise still follow.
    if (drag_.release() && graph_)
        graph_->nodeReleased(this, event->localPos());
    event->accept();
}

void NodeItem::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Only the left button is reported; other double clicks are still accepted, so they do not
    // pass to items below.
    if (graph_ && event->button() == Qt::LeftButton)
        graph_->nodeDoubleClicked_(this, event->localPos());
    event->accept();
}

} // namespace qan
