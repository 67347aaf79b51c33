// One row editor of the properties panel: shows a property's values in the
// editor its value type calls for and writes every confirmed change straight
// into the property (Property::set_values), which tells its subscribers (the
// vertex's definition among them). A value the property refuses opens
// "Error setting the property" and the property keeps its values. A
// collection of simple values is edited in a popup list behind a summary
// button.
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/gui/gbu/ui/property_value_widget.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QListWidget;
class QPushButton;

namespace keldo::gui::gbu::ui::pimpl
{

class Edit_property_value_widget : public QWidget
{
    Q_OBJECT

  public:
    // A null property throws keldo::Invalid_pointer.
    Edit_property_value_widget(std::shared_ptr<keldo::cmp::Property> property, QWidget* parent);

    const std::shared_ptr<keldo::cmp::Property>& property() const { return property_; }
    // The texts last shown or confirmed.
    const QStringList& texts() const { return texts_; }
    // Outside list mode.
    Property_value_widget* value_editor() const { return value_editor_; }
    // In list mode, else null.
    QListWidget* list_widget() const { return list_widget_; }
    QPushButton* summary_button() const { return summary_button_; }
    QPushButton* add_button() const { return add_button_; }
    QWidget* popup() const { return popup_; }

  private slots:
    void on_save_current_value_requested();
    void on_list_changed();

  private:
    void add_list_row(const QString& text);
    void open_popup();
    void update_list_summary();
    void commit_value_texts();

    std::shared_ptr<keldo::cmp::Property> property_;
    Property_value_widget* value_editor_ = nullptr;
    QStringList texts_;
    QListWidget* list_widget_ = nullptr;
    QPushButton* summary_button_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QWidget* popup_ = nullptr;
};

} // namespace keldo::gui::gbu::ui::pimpl
