// The editor of sensor configurations and key-value pairs: a summary button
// that opens a popup with one button per item and "Add ...", each item
// edited in a modal dialog. Items travel as the value types' storage texts.
#pragma once

#include "keldo/cmp/property_value.h"
#include "keldo/gui/gbu/ui/property_value_widget.h"

#include <QDialog>

#include <cstdint>
#include <optional>

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace keldo::gui::gbu::ui::pimpl
{

// A modal dialog over one item text with Delete and Save buttons. Save
// stores the fields when validate_item accepts them; Delete rejects the
// dialog and announces the deletion.
class Property_value_collection_item_dialog : public QDialog
{
    Q_OBJECT

  public:
    explicit Property_value_collection_item_dialog(QWidget* parent);

    QPushButton* save_button() const { return save_button_; }
    QPushButton* delete_button() const { return delete_button_; }
    QVBoxLayout* dialog_layout() const { return layout_; }

  signals:
    void on_save_item();
    void on_delete_item();

  public slots:
    virtual std::string new_item_text() const = 0;
    virtual std::string item_display_text(const std::string& item_text) const = 0;
    virtual void set_item_text(const std::string& item_text) = 0;
    virtual std::string item_text() const = 0;
    // Checks the fields; on success stores them as the item text (true).
    virtual bool validate_item() = 0;

  private slots:
    void reject() override;
    void on_save_button();
    void on_delete_button();

  protected:
    // The Delete and Save row, after the dialog's own rows.
    void add_dialog_buttons();
    // A modal message box with the title as title and text, and the detail.
    void show_item_message(const QString& title, const QString& detail);

  private:
    QVBoxLayout* layout_;
    QPushButton* save_button_;
    QPushButton* delete_button_;
};

// "Edit Key-Value Pair": name, key and value, none empty or with a comma.
class Property_value_collection_key_value_dialog : public Property_value_collection_item_dialog
{
    Q_OBJECT

  public:
    explicit Property_value_collection_key_value_dialog(QWidget* parent);

    std::string new_item_text() const override;
    std::string item_display_text(const std::string& item_text) const override;
    void set_item_text(const std::string& item_text) override;
    std::string item_text() const override { return text_; }
    bool validate_item() override;

    QLineEdit* name_edit() const { return name_; }
    QLineEdit* key_edit() const { return key_; }
    QLineEdit* value_edit() const { return value_; }

  private:
    std::string text_;
    QLineEdit* name_;
    QLineEdit* key_;
    QLineEdit* value_;
};

// "Edit Sensor Profile": name, unit and the comma-separated indices; the
// config number is kept as it was.
class Property_value_sensor_widget : public Property_value_collection_item_dialog
{
    Q_OBJECT

  public:
    explicit Property_value_sensor_widget(QWidget* parent);

    std::string new_item_text() const override;
    std::string item_display_text(const std::string& item_text) const override;
    void set_item_text(const std::string& item_text) override;
    std::string item_text() const override;
    bool validate_item() override;

    QLineEdit* name_edit() const { return name_; }
    QLineEdit* indices_edit() const { return indices_; }
    QComboBox* unit_combobox() const { return unit_; }

  private:
    keldo::cmp::Sensor_configuration configuration_;
    QLineEdit* name_;
    QLineEdit* indices_;
    QComboBox* unit_;
};

class Property_value_collection_widget : public Property_value_widget
{
    Q_OBJECT

  public:
    explicit Property_value_collection_widget(QWidget* parent);

    // The dialog that edits one item; made with this editor as parent.
    void set_item_dialog(Property_value_collection_item_dialog* dialog);

    void set_editable(bool editable) override;
    // Replaces all items.
    void set_value_texts(const QStringList& texts) override;
    QStringList value_texts() const override;

    QPushButton* summary_button() const { return summary_button_; }
    QPushButton* add_button() const { return add_button_; }
    const std::vector<QPushButton*>& item_buttons() const { return item_buttons_; }
    QWidget* popup() const { return popup_; }
    Property_value_collection_item_dialog* item_dialog() const { return dialog_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private slots:
    void on_edit_button_pressed(const QPushButton* button);
    void on_add_button_pressed();
    void delete_current_item();
    void update_edited_item();

  private:
    void rebuild_item_buttons();
    void update_collection_summary();
    void open_popup();

    std::vector<std::string> items_;
    std::vector<QPushButton*> item_buttons_;
    Property_value_collection_item_dialog* dialog_ = nullptr;
    QVBoxLayout* item_buttons_layout_;
    int current_index_ = -1;
    QPushButton* summary_button_;
    QPushButton* add_button_;
    QWidget* popup_;
    // Set when an item was deleted while its dialog ran.
    bool deleted_in_dialog_ = false;
};

// The indices of the sensor profile dialog's text: comma-separated numbers
// from 0 to 2147483647, blanks around them allowed; an empty text is no
// indices. Empty or blank pieces and larger numbers give nothing.
std::optional<std::vector<std::int32_t>> parse_index_list(const QString& text);

} // namespace keldo::gui::gbu::ui::pimpl
