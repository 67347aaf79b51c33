// The list of component type tiles (icon and name) and the painter of one tile.
#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <memory>

namespace keldo::gui::mdl
{
class Component_description_model;
}

namespace keldo::gui::cmp
{

// Paints the rows that stand for a component (user-checkable): a framed
// tile with the icon above the upper-cased name in icon mode, a row with
// the icon left of the name in list mode.
class Component_item_delegate : public QStyledItemDelegate
{
    Q_OBJECT

  public:
    // A QListView parent has its pressed signal connected to on_pressed.
    explicit Component_item_delegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The description's tool tip as it stands, never read as markup.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    const QPersistentModelIndex& pressed_index() const { return pressed_; }

  public slots:
    void on_pressed(const QModelIndex& index);

  private:
    void paint_tile(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QPersistentModelIndex pressed_;
};

class Component_list_widget : public QListView
{
    Q_OBJECT

  public:
    explicit Component_list_widget(QWidget* parent = nullptr);

    // Kept so that the model outlives the view.
    void set_description_model(std::shared_ptr<mdl::Component_description_model> model)
    {
        description_model_ = std::move(model);
    }
    const std::shared_ptr<mdl::Component_description_model>& description_model() const
    {
        return description_model_;
    }
    Component_item_delegate* delegate() const { return delegate_; }

  private:
    Component_item_delegate* delegate_;
    std::shared_ptr<mdl::Component_description_model> description_model_;
};

} // namespace keldo::gui::cmp
