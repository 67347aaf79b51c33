/*
 * Keeps a group's label and member list, and the state of the item that shows it. Setters emit
 * their signal only on a real change. A press is passed to the graph and, for the left button,
 * arms the drag; moves then shift the item, and a release without a drag is reported as a click.
 * When the item's geometry changes, the graph is told about each member's item so that its edges
 * follow.
 */
#include "keldo/ext/qan/group.h"

#include "keldo/ext/qan/graph.h"
#include "keldo/ext/qan/node.h"
#include "keldo/ext/qan/node_item.h"
#include "keldo/ext/qan/style.h"

#include <QMouseEvent>

#include <algorithm>

namespace qan
{

Group::Group(QObject* parent) : QObject(parent) {}

Group::~Group() = default;

void Group::setLabel(const QString& label)
{
    if (label_ == label)
        return;
    label_ = label;
    emit labelChanged();
}

bool Group::hasNode(const Node* node) const
{
    return std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
}

GroupItem::GroupItem(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    // Puts the group beneath siblings of z 0 and beneath node items, whose constructor sets z 1.
    setZ(-1.0);
}

GroupItem::~GroupItem() = default;

void GroupItem::setStyle(GroupStyle* style)
{
    if (style_ == style)
        return;
    style_ = style;
    emit styleChanged();
}

QQuickItem* GroupItem::getContainer() const
{
    // The QPointer turns null when the container is destroyed, and the group item takes over
    // again.
    return container_ ? container_.data() : const_cast<GroupItem*>(this);
}

void GroupItem::setContainer(QQuickItem* container)
{
    if (container_ == container)
        return;
    container_ = container;
    emit containerChanged();
}

void GroupItem::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    emit selectedChanged();
}

void GroupItem::setDraggable(bool draggable)
{
    if (draggable_ == draggable)
        return;
    draggable_ = draggable;
    emit draggableChanged();
}

void GroupItem::setResizable(bool resizable)
{
    if (resizable_ == resizable)
        return;
    resizable_ = resizable;
    emit resizableChanged();
}

void GroupItem::setMinimumSize(const QSizeF& size)
{
    if (minimum_size_ == size)
        return;
    minimum_size_ = size;
    emit minimumSizeChanged();
}

void GroupItem::geometryChanged(const QRectF& new_geometry, const QRectF& old_geometry)
{
    QQuickItem::geometryChanged(new_geometry, old_geometry);
    if (!group_ || !graph_)
        return;
    // Member positions are relative to the container, so moving the group leaves their own
    // geometry unchanged and they would not notify the graph themselves.
    for (Node* node : group_->getNodes())
        if (node->getItem())
            graph_->nodeItemMoved(node->getItem());
}

void GroupItem::mousePressEvent(QMouseEvent* event)
{
    if (graph_)
        graph_->groupPressed(this, event->button(), event->modifiers(), event->localPos());
    if (event->button() == Qt::LeftButton)
        drag_.press(*this, event->localPos());
    event->accept();
}

void GroupItem::mouseMoveEvent(QMouseEvent* event)
{
    if (drag_.move(*this, event->localPos(), draggable_))
        event->accept();
}

void GroupItem::mouseReleaseEvent(QMouseEvent* event)
{
    // release() stands first because it also resets the press state, which must happen even
    // without a graph.
    if (drag_.release() && graph_)
        graph_->groupReleased(this, event->localPos());
}

void GroupItem::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (graph_)
        graph_->groupDoubleClicked_(this, event->localPos());
    event->accept();
}

} // namespace qan
