/*
 * Holds an edge's label and computes where its line and arrow run between two items. Changing
 * either end leads to updateGeometry, which cuts the centre-to-centre line at both borders, fits
 * the item to it and then emits geometryUpdated. During a graph batch that work is handed to the
 * graph instead. Mouse hits are limited to a band around the line, and presses and double clicks
 * are forwarded to the graph.
 */
#include "keldo/ext/qan/edge.h"

#include "keldo/ext/qan/graph.h"
#include "keldo/ext/qan/style.h"

#include <QLineF>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace qan
{

Edge::Edge(QObject* parent) : QObject(parent) {}

Edge::~Edge() = default;

void Edge::setLabel(const QString& label)
{
    if (label_ == label)
        return;
    label_ = label;
    emit labelChanged();
}

EdgeItem::EdgeItem(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setFlag(ItemHasContents, false);
}

EdgeItem::~EdgeItem() = default;

void EdgeItem::setStyle(EdgeStyle* style)
{
    if (style_ == style)
        return;
    style_ = style;
    emit styleChanged();
}

// Null is accepted: updateGeometry then returns early and the last computed points remain. The
// same holds for the destination.
void EdgeItem::setSourceItem(QQuickItem* item)
{
    if (source_item_ == item)
        return;
    source_item_ = item;
    emit sourceItemChanged();
    updateGeometry();
}

void EdgeItem::setDestinationItem(QQuickItem* item)
{
    if (destination_item_ == item)
        return;
    destination_item_ = item;
    emit destinationItemChanged();
    updateGeometry();
}

void EdgeItem::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    emit selectedChanged();
}

namespace
{

// Where the line from the rectangle's centre towards the point leaves it.
QPointF border_point(const QRectF& rect, const QPointF& towards)
{
    const QPointF centre = rect.center();
    const QPointF d = towards - centre;
    // Starting at 1 means a point inside the rectangle is returned as it is. For a 100 by 40
    // rectangle centred on (0, 0) and a point (200, 40), the sides allow 0.25 and 0.5; the smaller
    // wins and gives (50, 10). The 1e-9 tests avoid dividing by zero when an offset vanishes.
    double scale = 1.0;
    if (std::abs(d.x()) > 1e-9)
        scale = std::min(scale, rect.width() / 2.0 / std::abs(d.x()));
    if (std::abs(d.y()) > 1e-9)
        scale = std::min(scale, rect.height() / 2.0 / std::abs(d.y()));
    return centre + d * scale;
}

} // namespace

void EdgeItem::updateGeometry()
{
    if (graph_ && graph_->inBatch())
    {
        graph_->deferEdgeGeometry(this);
        return;
    }
    QQuickItem* parent = parentItem();
    // The ends are guarded pointers and may have become null. The old geometry then stays and no
    // signal is sent.
    if (!source_item_ || !destination_item_ || !parent)
        return;
    // Both rectangles are mapped into the parent's space, so a port nested in a node and a plain
    // node item can be compared directly. The item's own position is unsuitable as a base, since
    // it changes below.
    const QRectF source =
        source_item_->mapRectToItem(parent, QRectF(0, 0, source_item_->width(), source_item_->height()));
    const QRectF destination = destination_item_->mapRectToItem(
        parent, QRectF(0, 0, destination_item_->width(), destination_item_->height()));
    const QPointF from = border_point(source, destination.center());
    const QPointF to = border_point(destination, source.center());
    // The item covers the line's box; the end points are in its coordinates.
    const QRectF box = QRectF(from, to).normalized();
    setPosition(box.topLeft());
    // A level or upright line has a box with no height or width; the minimum of 1 keeps the item
    // from collapsing.
    setSize({std::max(box.width(), 1.0), std::max(box.height(), 1.0)});
    p1_ = from - box.topLeft();
    p2_ = to - box.topLeft();
    const double radians = std::atan2(p2_.y() - p1_.y(), p2_.x() - p1_.x());
    angle_ = radians * 180.0 / M_PI;
    const double arrow = style_ ? style_->getArrowSize() : 10.0;
    // Steps back from the tip against the line's direction, turned by the given radians. With
    // arrow size 10 and a tip at (100, 0) on a level line running right, the line ends at x = 92
    // and the corners lie near (90.8, 3.9) and (90.8, -3.9). The line thus reaches slightly into
    // the arrow and leaves no gap.
    const auto back = [&](double turn, double length)
    { return p2_ - QPointF(std::cos(radians + turn), std::sin(radians + turn)) * length; };
    line_end_ = back(0.0, arrow * 0.8);
    arrow_left_ = back(-0.4, arrow);
    arrow_right_ = back(0.4, arrow);
    emit geometryUpdated();
}

bool EdgeItem::contains(const QPointF& point) const
{
    const QLineF line(p1_, p2_);
    const double length = line.length();
    // Coinciding end points would make the projection below divide by zero, so the distance to the
    // single point decides.
    if (length < 1e-9)
        return QLineF(p1_, point).length() < 6.0;
    const QPointF d = p2_ - p1_;
    // t is the place of the nearest point along the line, clamped so that positions beyond an end
    // measure to that end. On a line from (0, 0) to (100, 0), the point (50, 5) gives t = 0.5 and
    // distance 5, a hit; (50, 6) misses.
    const double t = std::clamp(QPointF::dotProduct(point - p1_, d) / (length * length), 0.0, 1.0);
    return QLineF(p1_ + d * t, point).length() < 6.0;
}

void EdgeItem::mousePressEvent(QMouseEvent* event)
{
    if (graph_)
        graph_->edgePressed(this, event->button(), event->localPos());
    // Accepted even without a graph, so a press on the line does not fall through to items
    // beneath.
    event->accept();
}

void EdgeItem::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (graph_)
        graph_->edgeDoubleClicked_(this, event->localPos());
    event->accept();
}

} // namespace qan
