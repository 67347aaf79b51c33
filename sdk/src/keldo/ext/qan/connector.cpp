/*
 * Draws the connection handle and the dashed rubber line, and turns mouse input on the handle into
 * calls on the graph. A press starts a connection from the source item, moves update it and the
 * release ends it. Positions are passed on in the graph's coordinates.
 */
#include "keldo/ext/qan/connector.h"

#include "keldo/ext/qan/graph.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace qan
{

namespace
{
constexpr double handle_size = 18.0;
constexpr double margin = 4.0;
} // namespace

ConnectorEdge::ConnectorEdge(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setZ(10.0);
    setVisible(false);
}

void ConnectorEdge::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void ConnectorEdge::setLine(const QPointF& from, const QPointF& to)
{
    from_ = from;
    to_ = to;
    // The margin leaves room for the pen and gives a level line some height. From (10, 20) to (50,
    // 20) the box starts at (6, 16) and measures 48 by 8.
    const QRectF box = QRectF(from, to).normalized().adjusted(-margin, -margin, margin, margin);
    setPosition(box.topLeft());
    setSize(box.size());
    update();
}

void ConnectorEdge::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color_, 2.0, Qt::DashLine));
    // The stored points are in the parent's coordinates, while painting is local. In the example
    // above, (10, 20) becomes (4, 4).
    painter->drawLine(from_ - position(), to_ - position());
}

Connector::Connector(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setSize({handle_size, handle_size});
    setZ(10.0);
    setVisible(false);
}

void Connector::setColor(const QColor& color)
{
    if (color_ == color)
        return;
    color_ = color;
    update();
    emit colorChanged();
}

void Connector::setSourceItem(QQuickItem* item)
{
    source_item_ = item;
}

void Connector::setDragging(bool dragging)
{
    if (dragging_ == dragging)
        return;
    dragging_ = dragging;
    emit draggingChanged();
}

void Connector::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color_, 2.0));
    painter->setBrush(color_.lighter(160));
    // The inset of 1 keeps the outline, 2 wide and centred on the ellipse, inside the item.
    painter->drawEllipse(QRectF(1, 1, width() - 2, height() - 2));
}

void Connector::mousePressEvent(QMouseEvent* event)
{
    if (!graph_ || !source_item_)
    {
        // An ignored press is offered to items below, and this handle does not take the mouse grab
        // for the drag.
        event->ignore();
        return;
    }
    graph_->beginConnection(source_item_);
    event->accept();
}

void Connector::mouseMoveEvent(QMouseEvent* event)
{
    // The pointer is checked anew because the graph may be destroyed while a drag is under way.
    if (graph_)
        graph_->moveConnection(mapToItem(graph_, event->localPos()));
}

void Connector::mouseReleaseEvent(QMouseEvent* event)
{
    if (graph_)
        graph_->endConnection(mapToItem(graph_, event->localPos()));
}

} // namespace qan
