// Moving an item with the mouse: a press, then moves that shift the item
// once the mouse left the drag threshold, then a release that tells a
// click (no drag) from a drag.
#pragma once

#include <QGuiApplication>
#include <QPointF>
#include <QQuickItem>
#include <QStyleHints>

namespace qan
{

class Item_drag
{
  public:
    void press(QQuickItem& item, const QPointF& local)
    {
        pressed_ = true;
        dragging_ = false;
        press_point_ = item.mapToItem(item.parentItem(), local);
        press_position_ = item.position();
    }

    // Moves the item when allowed and past the threshold; true while dragging.
    bool move(QQuickItem& item, const QPointF& local, bool allowed)
    {
        if (!pressed_ || !allowed || !item.parentItem())
            return false;
        const QPointF delta = item.mapToItem(item.parentItem(), local) - press_point_;
        if (!dragging_ && delta.manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
            return false;
        dragging_ = true;
        item.setPosition(press_position_ + delta);
        return true;
    }

    // True when a press ends without a drag.
    bool release()
    {
        const bool clicked = pressed_ && !dragging_;
        pressed_ = false;
        dragging_ = false;
        return clicked;
    }

  private:
    QPointF press_point_;
    QPointF press_position_;
    bool pressed_ = false;
    bool dragging_ = false;
};

} // namespace qan
