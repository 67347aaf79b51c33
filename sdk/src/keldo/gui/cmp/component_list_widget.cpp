/*
 * Draws component tiles through a custom delegate whose sizes and look follow the view mode of the
 * list that owns it. The list creates the delegate as its child, and the delegate reads the mode
 * back through its parent on each size query and paint, so it keeps no copy that could go stale.
 * Rows that are not user-checkable are neither painted nor given a size. A press in the list is
 * remembered by the delegate.
 */
#include "keldo/gui/cmp/component_list_widget.h"

#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/plain_text.h"
#include "keldo/gui/util/qt_boundary.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace keldo::gui::cmp
{
namespace
{

bool is_component(const QModelIndex& index)
{
    return index.isValid() && (index.flags() & Qt::ItemIsUserCheckable);
}

QFont din_font(int points, bool bold)
{
    QFont font(QStringLiteral("DIN"), points);
    font.setBold(bold);
    return font;
}

} // namespace

Component_item_delegate::Component_item_delegate(QObject* parent) : QStyledItemDelegate(parent)
{
    if (auto* view = qobject_cast<QListView*>(parent))
        connect(view, &QAbstractItemView::pressed, this, &Component_item_delegate::on_pressed);
}

void Component_item_delegate::on_pressed(const QModelIndex& index)
{
    // Stored as a persistent index, so the model keeps it in step when rows move and makes it
    // invalid when the pressed row is removed.
    util::guarded("Component_item_delegate::on_pressed", [&] { pressed_ = index; });
}

QSize Component_item_delegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return util::guarded("Component_item_delegate::sizeHint", QSize(),
                         [&]
                         {
                             if (!is_component(index))
                                 return QSize();
                             const auto* list = qobject_cast<const Component_list_widget*>(parent());
                             // Only a Component_list_widget parent gives sizes that depend on the
                             // mode; with another parent or none, each tile is 100 by 100.
                             if (list == nullptr)
                                 return QSize(100, 100);
                             return list->viewMode() == QListView::IconMode ? QSize(120, 120) : QSize(45, 45);
                         });
}

bool Component_item_delegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                        const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event == nullptr || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = util::verbatim(index.data(Qt::ToolTipRole).toString());
    // An empty tip hides one that may still be shown from another row; returning true in both
    // cases tells the view that the event is handled.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

void Component_item_delegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    util::guarded("Component_item_delegate::paint",
                  [&]
                  {
                      if (!is_component(index))
                          return;
                      painter->save();
                      paint_tile(painter, option, index);
                      painter->setClipping(false);
                      painter->restore();
                  });
}

// Offsets are relative to the tile. In a 120 by 120 icon tile the 60-pixel icon covers 30 to 90
// across and 15 to 75 down, and the name gets a box 110 wide and 36 high that starts at 80 and
// ends 4 pixels above the bottom.
void Component_item_delegate::paint_tile(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QString text = index.data(Qt::DisplayRole).toString().toUpper();
    const auto* view = qobject_cast<const QListView*>(parent());
    if (view == nullptr)
        return;
    const bool icon_mode = view->viewMode() == QListView::IconMode;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor frame(icon_mode ? QStringLiteral("#6a6a6b") : QStringLiteral("transparent"));
    const QColor selected_frame(QStringLiteral("#b6b7b7"));
    const QRect r = option.rect;
    painter->setClipRect(r);
    painter->setPen(QColor(QStringLiteral("#fff")));
    if (icon_mode)
    {
        painter->drawPixmap(r.x() + 30, r.y() + 15, icon.pixmap(60, 60));
        painter->setFont(din_font(7, selected));
        painter->drawText(QRect(r.x() + 5, r.y() + 80, r.width() - 10, r.height() - 84),
                          Qt::AlignCenter | Qt::TextWordWrap, text);
    }
    else
    {
        painter->drawPixmap(r.x() + 5, r.y() + 5, icon.pixmap(35, 35));
        painter->setFont(din_font(9, selected));
        // This drawText takes a baseline, so the text is centred by font height: with h = 15 in a
        // 45-pixel row the baseline lies at 30. The measuring font ignores the selection, so the
        // name does not shift vertically when it turns bold.
        const int h = QFontMetrics(din_font(10, false)).height();
        painter->drawText(r.x() + 50, r.y() + (h + r.height()) / 2, text);
    }
    painter->setPen(QPen(selected ? selected_frame : frame, 3));
    painter->setBrush(Qt::NoBrush);
    const qreal radius = icon_mode ? 20 : 10;
    painter->drawRoundedRect(r, radius, radius, Qt::AbsoluteSize);
}

Component_list_widget::Component_list_widget(QWidget* parent)
    : QListView(parent), delegate_(new Component_item_delegate(this))
{
    setAcceptDrops(false);
    setViewMode(QListView::IconMode);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDropIndicatorShown(false);
    // setItemDelegate does not take ownership; the delegate is deleted as a child of the view.
    setItemDelegate(delegate_);
}

} // namespace keldo::gui::cmp
