// The editors of one property value: the abstract editor that the property
// rows of the properties panel hold, the factory that picks one for a
// property, and the three simple editors (bool, choice list, line edit).
// Editors only show texts and announce confirmations; the property row
// reads their texts and writes the property.
#pragma once

#include "keldo/cmp/property.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>

class QComboBox;
class QLineEdit;

namespace keldo::gui::gbu::ui::pimpl
{

class Property_value_widget : public QWidget
{
    Q_OBJECT

  public:
    using QWidget::QWidget;

  signals:
    // The user confirmed a value.
    void save_current_value();

  public slots:
    virtual void set_editable(bool editable) = 0;
    // Shows these texts.
    virtual void set_value_texts(const QStringList& texts) = 0;
    // The texts the editor holds now.
    virtual QStringList value_texts() const = 0;
};

// The first that applies: a choice list for a property with valid values, a
// bool editor, the collection editor with the sensor profile dialog (value
// type 7) or the key-value dialog (8), a line edit. Owned by the parent.
Property_value_widget* make_value_editor(const std::shared_ptr<keldo::cmp::Property>& property,
                                         QWidget* parent);

// What the two combobox editors share: one item per choice, its data the
// value text; a text that matches no item selects the first.
class Property_value_choice_widget : public Property_value_widget
{
    Q_OBJECT

  public:
    explicit Property_value_choice_widget(QWidget* parent);

    void set_editable(bool editable) override;
    void set_value_texts(const QStringList& texts) override;
    QStringList value_texts() const override;

    QComboBox* combobox() const { return combobox_; }

  protected:
    // Connects the combobox once its items are in.
    void watch_index();

  private slots:
    void on_current_index_changed(int index);

  private:
    QComboBox* combobox_;
};

// "false" and "true".
class Property_value_bool_widget : public Property_value_choice_widget
{
    Q_OBJECT

  public:
    explicit Property_value_bool_widget(QWidget* parent);
};

// The property's valid values by name, with their descriptions as tool tips.
class Property_value_combobox_widget : public Property_value_choice_widget
{
    Q_OBJECT

  public:
    Property_value_combobox_widget(const keldo::cmp::Property_value_list& values, QWidget* parent);
};

// A line edit with the value type's input check (integers, unsigned, doubles,
// file sizes; password echo for secrets). Every text the check accepts as
// complete is a confirmation; texts on the way to one ("1e", "-") are not.
class Property_value_default_widget : public Property_value_widget
{
    Q_OBJECT

  public:
    Property_value_default_widget(std::int32_t value_type, QWidget* parent);

    void set_editable(bool editable) override;
    void set_value_texts(const QStringList& texts) override;
    QStringList value_texts() const override;

    QLineEdit* line_edit() const { return line_edit_; }

  private slots:
    void on_text_changed(const QString& text);

  private:
    QLineEdit* line_edit_;
};

} // namespace keldo::gui::gbu::ui::pimpl
