/*
 * Builds the editor for one property and implements the combobox and line edit editors.
 * make_value_editor looks at the valid values first and at the value type after that. Both kinds
 * of editor keep their content in one Qt control, which set_value_texts fills and value_texts
 * reads back as a single text. A change of that control runs through a private slot to
 * save_current_value, so a text set by code is announced in the same way as one entered by the
 * user.
 */
#include "keldo/gui/gbu/ui/property_value_widget.h"

#include "keldo/gui/cmp/property_value_text.h"
#include "keldo/gui/gbu/ui/property_value_collection_widget.h"
#include "keldo/gui/util/plain_text.h"
#include "keldo/gui/util/qt_boundary.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpressionValidator>

#include <limits>

namespace keldo::gui::gbu::ui::pimpl
{

namespace vt = keldo::cmp::property_value_type;

namespace
{

// The inner editor alone in a grid without spacing or margins.
void hold_alone(QWidget* editor, QWidget* inner)
{
    auto* layout = new QGridLayout(editor);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inner, 0, 0);
}

} // namespace

Property_value_widget* make_value_editor(const std::shared_ptr<keldo::cmp::Property>& property,
                                         QWidget* parent)
{
    // Valid values win over the type: a Bool property that has them gets the choice list, not the
    // bool editor.
    if (const auto* values = property->valid_values())
        return new Property_value_combobox_widget(*values, parent);
    switch (property->value_type())
    {
    case vt::Bool:
        return new Property_value_bool_widget(parent);
    case vt::Sensor_configuration:
    {
        auto* editor = new Property_value_collection_widget(parent);
        editor->set_item_dialog(new Property_value_sensor_widget(editor));
        return editor;
    }
    case vt::Key_value:
    {
        auto* editor = new Property_value_collection_widget(parent);
        editor->set_item_dialog(new Property_value_collection_key_value_dialog(editor));
        return editor;
    }
    default:
    {
        // Takes the numeric types, file sizes, secrets and every type without a case above; the
        // constructor picks the input check from the same value type.
        auto* editor = new Property_value_default_widget(property->value_type(), parent);
        // The secret attribute hides a value of any type, its input check kept.
        if (keldo::gui::cmp::is_secret_property(*property))
            editor->line_edit()->setEchoMode(QLineEdit::Password);
        return editor;
    }
    }
}

Property_value_choice_widget::Property_value_choice_widget(QWidget* parent)
    : Property_value_widget(parent), combobox_(new QComboBox(this))
{
    combobox_->setView(new QListView(combobox_));
    hold_alone(this, combobox_);
}

// Called by the derived constructors after their addItem calls: the first item added moves the
// current index from -1 to 0, which would otherwise be announced as a save.
void Property_value_choice_widget::watch_index()
{
    connect(combobox_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Property_value_choice_widget::on_current_index_changed);
}

void Property_value_choice_widget::set_editable(bool editable)
{
    combobox_->setEnabled(editable);
}

void Property_value_choice_widget::set_value_texts(const QStringList& texts)
{
    // No text, or several, leaves the selection as it is.
    if (texts.size() != 1)
        return;
    // Compares the item data, not the visible names, and with case: in the bool editor "True"
    // finds nothing, so index is -1 and item 0, "false", is selected.
    const int index =
        combobox_->findData(texts.front(), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combobox_->setCurrentIndex(index >= 0 ? index : 0);
}

QStringList Property_value_choice_widget::value_texts() const
{
    // Without a current item the data is an invalid QVariant, so the list still holds one text, an
    // empty one.
    return {combobox_->currentData(Qt::UserRole).toString()};
}

void Property_value_choice_widget::on_current_index_changed(int)
{
    emit save_current_value();
}

Property_value_bool_widget::Property_value_bool_widget(QWidget* parent) : Property_value_choice_widget(parent)
{
    combobox()->addItem("false", QString("false"));
    combobox()->addItem("true", QString("true"));
    watch_index();
}

Property_value_combobox_widget::Property_value_combobox_widget(const keldo::cmp::Property_value_list& values,
                                                               QWidget* parent)
    : Property_value_choice_widget(parent)
{
    for (const auto& entry : values.entries())
    {
        const QStringList text = keldo::gui::cmp::values_to_text_list({entry.value});
        // value(0) yields an empty text instead of failing if the conversion returns no text.
        combobox()->addItem(QString::fromStdString(entry.name.str()), text.value(0));
        // addItem appends, so the item just added is the one at count() - 1.
        combobox()->setItemData(combobox()->count() - 1,
                                util::verbatim(QString::fromStdString(entry.description.str())),
                                Qt::ToolTipRole);
    }
    watch_index();
}

Property_value_default_widget::Property_value_default_widget(std::int32_t value_type, QWidget* parent)
    : Property_value_widget(parent), line_edit_(new QLineEdit(this))
{
    hold_alone(this, line_edit_);
    switch (value_type)
    {
    case vt::Int:
        line_edit_->setValidator(new QIntValidator(std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max(), line_edit_));
        break;
    case vt::Unsigned_int:
    {
        auto* validator = new QIntValidator(line_edit_);
        validator->setBottom(0);
        line_edit_->setValidator(validator);
        break;
    }
    case vt::Double:
    {
        // Numbers are read back in the C locale's form.
        auto* validator = new QDoubleValidator(line_edit_);
        validator->setLocale(QLocale::c());
        line_edit_->setValidator(validator);
        break;
    }
    case vt::File_size:
        // A fraction needs a unit from KB up: "10", "10B" and "1.5 GB" are complete, "1.5" and
        // "1.5 B" are not. \W* admits any run of non-word characters before the unit, and the
        // units must be in capitals.
        line_edit_->setValidator(new QRegularExpressionValidator(
            QRegularExpression(R"(^\d+(((\.\d+)?\W*(TB|GB|MB|KB))|(\W*B))?$)"), line_edit_));
        break;
    case vt::Secret:
        line_edit_->setEchoMode(QLineEdit::Password);
        break;
    default:
        break;
    }
    connect(line_edit_, &QLineEdit::textChanged, this, &Property_value_default_widget::on_text_changed);
}

void Property_value_default_widget::set_editable(bool editable)
{
    // Read-only rather than disabled, unlike the combobox editors, so the line edit can still take
    // the focus.
    line_edit_->setReadOnly(!editable);
}

// setText does not refuse a text the validator rejects: such a value is shown, but on_text_changed
// does not announce it.
void Property_value_default_widget::set_value_texts(const QStringList& texts)
{
    if (texts.size() == 1)
        line_edit_->setText(texts.front());
}

QStringList Property_value_default_widget::value_texts() const
{
    return {line_edit_->text()};
}

void Property_value_default_widget::on_text_changed(const QString& text)
{
    if (const QValidator* validator = line_edit_->validator())
    {
        // validate() takes both arguments by reference and may change them, so it works on a copy
        // and the line edit keeps its own text and cursor. Without a validator, every change of
        // the text is announced.
        QString checked = text;
        int position = checked.size();
        if (validator->validate(checked, position) != QValidator::Acceptable)
            return;
    }
    emit save_current_value();
}

} // namespace keldo::gui::gbu::ui::pimpl
