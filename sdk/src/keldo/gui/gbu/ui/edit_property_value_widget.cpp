/*
 * Edits one property, either in a single value editor or, for most collections, in a popup list
 * with one editor per value. In list mode each row's text lives in its list item: a row editor
 * saves into the item, the item's change signal rebuilds texts_ from all rows, and
 * commit_value_texts converts texts_ and hands them to the property. Without a list, the editor's
 * save signal fills texts_ directly and takes the same commit step. Filling the widget writes
 * nothing, because the change signals are connected only after the first values are in place.
 */
#include "keldo/gui/gbu/ui/edit_property_value_widget.h"

#include "keldo/exception.h"
#include "keldo/gui/cmp/property_value_text.h"
#include "keldo/gui/util/dialogs.h"
#include "keldo/gui/util/qt_boundary.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace keldo::gui::gbu::ui::pimpl
{

namespace vt = keldo::cmp::property_value_type;

namespace
{

const char* const hidden_text = "<hidden>";

} // namespace

Edit_property_value_widget::Edit_property_value_widget(std::shared_ptr<keldo::cmp::Property> property,
                                                       QWidget* parent)
    : QWidget(parent), property_(std::move(property))
{
    // Checked before the first use, since everything below dereferences property_.
    if (!property_)
        throw Invalid_pointer();
    // The editor is made in both modes. In list mode it is hidden, because as a child of this
    // widget it would otherwise appear outside the layout when the widget is shown.
    value_editor_ = make_value_editor(property_, this);
    texts_ = keldo::gui::cmp::values_to_text_list(property_->get_values());

    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    const auto type = property_->value_type();
    // Sensor_configuration and Key_value properties skip list mode even as collections: their
    // editor receives the whole text list at once, whereas a list row handles exactly one text.
    if (property_->is_collection() && type != vt::Sensor_configuration && type != vt::Key_value)
    {
        value_editor_->hide();
        // Qt::Popup makes this a window of its own that closes on a click outside it; the parent
        // still owns it and deletes it.
        popup_ = new QWidget(this, Qt::Popup);
        popup_->setObjectName("dark_grey_element");
        auto* popup_layout = new QVBoxLayout(popup_);
        summary_button_ = new QPushButton("...", this);
        summary_button_->setStyleSheet("Text-align:left");
        layout->addWidget(summary_button_);
        list_widget_ = new QListWidget(popup_);
        list_widget_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
        list_widget_->setStyleSheet("QListWidget {padding: 0px;} QListWidget::item { margin: 0px; }");
        list_widget_->setSelectionMode(QAbstractItemView::NoSelection);
        popup_layout->addWidget(list_widget_);
        for (const QString& text : texts_)
            add_list_row(text);
        add_button_ = new QPushButton(
            QString("Add %1").arg(QString::fromStdString(property_->display_name().str())), popup_);
        popup_layout->addWidget(add_button_);
        // Add only appends an empty row. The property changes once that row's editor saves a text,
        // or when another row is changed or removed.
        connect(add_button_, &QPushButton::clicked, this,
                [this]
                { util::guarded("Edit_property_value_widget::add", [&] { add_list_row(QString()); }); });
        // Connected after the loop above, so showing the existing values doesn't write them back
        // to the property. Removal needs the model's signal, because itemChanged reports changed
        // items only.
        connect(list_widget_->model(), &QAbstractItemModel::rowsRemoved, this,
                &Edit_property_value_widget::on_list_changed);
        connect(list_widget_, &QListWidget::itemChanged, this, &Edit_property_value_widget::on_list_changed);
        connect(summary_button_, &QPushButton::clicked, this,
                [this] { util::guarded("Edit_property_value_widget::open_popup", [&] { open_popup(); }); });
        update_list_summary();
    }
    else
    {
        layout->addWidget(value_editor_);
        value_editor_->set_value_texts(texts_);
        connect(value_editor_, &Property_value_widget::save_current_value, this,
                &Edit_property_value_widget::on_save_current_value_requested);
    }
}

void Edit_property_value_widget::add_list_row(const QString& text)
{
    auto* row = new QWidget(list_widget_);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setSpacing(1);
    row_layout->setContentsMargins(0, 0, 0, 0);
    // Each row gets its own editor for the same property, loaded with a one-element list.
    Property_value_widget* editor = make_value_editor(property_, row);
    editor->set_value_texts({text});
    row_layout->addWidget(editor);
    auto* remove = new QPushButton("x", row);
    remove->setToolTip("Remove");
    remove->setFixedWidth(20);
    remove->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    row_layout->addWidget(remove);

    // The size hint is set before the item joins the list: set later it
    // would raise itemChanged, and a new row writes nothing by itself.
    auto* item = new QListWidgetItem(text);
    item->setSizeHint(row->sizeHint());
    list_widget_->addItem(item);
    list_widget_->setItemWidget(item, row);

    // The item's text is the row's stored value, which on_list_changed reads. Setting a different
    // text raises itemChanged and so leads to the commit; an unchanged text raises nothing. An
    // editor that returns no text stores an empty one.
    connect(editor, &Property_value_widget::save_current_value, this,
            [item, editor] { item->setText(editor->value_texts().value(0)); });
    connect(remove, &QPushButton::clicked, this,
            [this, item]
            {
                util::guarded("Edit_property_value_widget::remove",
                              [&]
                              {
                                  // The last row stays, so removing can't empty the collection; a
                                  // property that starts with no values still starts with no rows.
                                  if (list_widget_->count() <= 1)
                                      return;
                                  QWidget* widget = list_widget_->itemWidget(item);
                                  list_widget_->removeItemWidget(item);
                                  // Deferred because the clicked button sits inside this row
                                  // widget and its signal is still being delivered.
                                  if (widget)
                                      widget->deleteLater();
                                  // Deleting the item takes it out of the list's model, which
                                  // emits rowsRemoved and thereby commits the remaining texts.
                                  delete item;
                              });
            });
}

void Edit_property_value_widget::open_popup()
{
    // The minimum width comes first, since it can widen the 300 pixels asked for below. The move
    // then uses the real width to line up the right edges: for a button whose lower right corner
    // is at (350, 224), a popup 300 wide goes to (50, 224).
    popup_->setMinimumWidth(summary_button_->width());
    popup_->resize(300, 400);
    const QPoint corner =
        summary_button_->mapToGlobal(QPoint(summary_button_->width(), summary_button_->height()));
    popup_->move(corner.x() - popup_->width(), corner.y());
    popup_->show();
}

void Edit_property_value_widget::update_list_summary()
{
    QString summary;
    if (texts_.isEmpty())
        summary = "No items";
    else if (keldo::gui::cmp::is_secret_property(*property_))
    {
        // One placeholder per value, so two secret values show as "<hidden> <hidden>" and their
        // number stays visible.
        QStringList hidden;
        for (int i = 0; i < texts_.size(); ++i)
            hidden << hidden_text;
        summary = hidden.join(' ');
    }
    else
        summary = texts_.join(' ');
    // Only the shown text is cut, at 210 pixels; the tool tip gives the full count.
    summary_button_->setText(summary_button_->fontMetrics().elidedText(summary, Qt::ElideRight, 210));
    summary_button_->setToolTip(QString("%1 items").arg(texts_.size()));
}

void Edit_property_value_widget::on_save_current_value_requested()
{
    util::guarded("Edit_property_value_widget::on_save_current_value_requested",
                  [&]
                  {
                      texts_ = value_editor_->value_texts();
                      commit_value_texts();
                  });
}

void Edit_property_value_widget::on_list_changed()
{
    util::guarded("Edit_property_value_widget::on_list_changed",
                  [&]
                  {
                      // The list is read afresh on each change, so texts_ follows the row order,
                      // rows still empty included.
                      QStringList texts;
                      for (int row = 0; row < list_widget_->count(); ++row)
                          texts << list_widget_->item(row)->text();
                      texts_ = texts;
                      commit_value_texts();
                      update_list_summary();
                  });
}

void Edit_property_value_widget::commit_value_texts()
{
    try
    {
        // Conversion and assignment share the try block, so a text that can't be converted and a
        // value the property refuses end in the same message.
        property_->set_values(keldo::gui::cmp::text_list_to_values(property_->value_type(), texts_));
    }
    catch (const std::exception& e)
    {
        util::Message_box_request request;
        request.parent = this;
        request.icon = QMessageBox::Warning;
        request.title = "Error setting the property";
        request.text = "Error setting the property";
        request.informative_text = QString::fromStdString(e.what());
        util::show_message_box(request);
    }
}

} // namespace keldo::gui::gbu::ui::pimpl
