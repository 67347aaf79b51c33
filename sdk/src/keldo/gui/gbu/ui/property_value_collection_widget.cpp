/*
 * Edits a list of property values held as storage texts, one item at a time in a modal dialog. The
 * collection widget notes the position, fills the dialog from that text and runs it; Save and
 * Delete come back as signals whose slots replace or erase the item at that position while exec is
 * still running. The dialog's fields reach the list only after validate_item has accepted them.
 * Changes made this way are announced with save_current_value, while texts set from outside are
 * not.
 */
#include "keldo/gui/gbu/ui/property_value_collection_widget.h"

#include "keldo/cmp/property_value_text.h"
#include "keldo/gui/util/dialogs.h"
#include "keldo/gui/util/plain_text.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <limits>

namespace keldo::gui::gbu::ui::pimpl
{

namespace vt = keldo::cmp::property_value_type;
using Unit = keldo::pb::container::v1::units::Unit;

namespace
{

// Matches an empty text too, so emptiness is left to validate_item.
const char* const no_comma_pattern = "^[^,]*$";

// Blanks of the classic locale removed at both ends.
QString trim_blanks(const QString& text)
{
    // Only these six characters count, so a no-break space stays, which QString::trimmed would
    // remove.
    const auto blank = [](QChar c)
    { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    int begin = 0;
    int end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The validator limits what can be typed but does not stop setText, and it lets unfinished input
// stand. The validate_item methods therefore check the texts again.
QLineEdit* add_row(QVBoxLayout* layout, QWidget* parent, const char* label, const char* tip,
                   const char* placeholder, const QString& pattern)
{
    auto* row = new QHBoxLayout;
    auto* name = new QLabel(label, parent);
    name->setToolTip(tip);
    auto* edit = new QLineEdit(parent);
    edit->setPlaceholderText(placeholder);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    row->addWidget(name);
    row->addWidget(edit);
    layout->addLayout(row);
    return edit;
}

// std::get throws when the parsed value holds another type, so the callers run this inside guarded
// with a fallback.
keldo::cmp::Key_value read_key_value(const std::string& text)
{
    return std::get<keldo::cmp::Key_value>(keldo::cmp::property_value_from_string(text, vt::Key_value));
}

keldo::cmp::Sensor_configuration read_sensor(const std::string& text)
{
    return std::get<keldo::cmp::Sensor_configuration>(
        keldo::cmp::property_value_from_string(text, vt::Sensor_configuration));
}

} // namespace

// "0, 3,5" gives 0, 3 and 5. "3," splits into "3" and an empty piece and is refused, and so is a
// single blank, although a wholly empty text is a valid empty list.
std::optional<std::vector<std::int32_t>> parse_index_list(const QString& text)
{
    std::vector<std::int32_t> indices;
    if (text.isEmpty())
        return indices;
    for (const QString& piece : text.split(','))
    {
        const QString number = trim_blanks(piece);
        if (number.isEmpty())
            return std::nullopt;
        bool ok = false;
        // Parsing into 64 bits lets a number such as 2147483648 be compared with the limit before
        // the cast, instead of wrapping to a negative index.
        const qulonglong value = number.toULongLong(&ok, 10);
        if (!ok || value > static_cast<qulonglong>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        indices.push_back(static_cast<std::int32_t>(value));
    }
    return indices;
}

// Creates both buttons but leaves them out of the layout until add_dialog_buttons is called.
Property_value_collection_item_dialog::Property_value_collection_item_dialog(QWidget* parent)
    : QDialog(parent), layout_(new QVBoxLayout(this)), save_button_(new QPushButton("Save", this)),
      delete_button_(new QPushButton("Delete", this))
{
    layout_->setAlignment(Qt::AlignRight);
    setMinimumSize(450, 180);
    resize(450, 180);
    connect(save_button_, &QPushButton::clicked, this,
            &Property_value_collection_item_dialog::on_save_button);
    connect(delete_button_, &QPushButton::clicked, this,
            &Property_value_collection_item_dialog::on_delete_button);
}

// The layout appends, so a derived constructor calls this last; otherwise the buttons would stand
// above its fields.
void Property_value_collection_item_dialog::add_dialog_buttons()
{
    auto* row = new QHBoxLayout;
    row->addWidget(delete_button_);
    row->addWidget(save_button_);
    layout_->addLayout(row);
}

// Escape and closing the window end here as well as Delete, so the result of exec alone cannot
// tell a cancel from a deletion.
void Property_value_collection_item_dialog::reject()
{
    QDialog::reject();
}

void Property_value_collection_item_dialog::on_save_button()
{
    util::guarded("Property_value_collection_item_dialog::on_save_button",
                  [&]
                  {
                      // A refused item leaves the dialog open with the fields as typed, so the
                      // user can correct them.
                      if (!validate_item())
                          return;
                      // Sent after validate_item has stored the fields, because the receiving slot
                      // reads them back through item_text.
                      emit on_save_item();
                      accept();
                  });
}

void Property_value_collection_item_dialog::on_delete_button()
{
    util::guarded("Property_value_collection_item_dialog::on_delete_button",
                  [&]
                  {
                      // The dialog is hidden before the deletion is announced, but exec returns
                      // only once this handler has ended. The item is therefore already gone when
                      // the code after exec runs.
                      reject();
                      emit on_delete_item();
                  });
}

void Property_value_collection_item_dialog::show_item_message(const QString& title, const QString& detail)
{
    util::show_warning(this, title, title, detail);
}

Property_value_collection_key_value_dialog::Property_value_collection_key_value_dialog(QWidget* parent)
    : Property_value_collection_item_dialog(parent)
{
    setWindowTitle("Edit Key-Value Pair");
    name_ =
        add_row(dialog_layout(), this, "Name", "The name of the key-value pair.", "Name", no_comma_pattern);
    key_ = add_row(dialog_layout(), this, "Key", "The input that is mapped to the output value.", "Key",
                   no_comma_pattern);
    value_ = add_row(dialog_layout(), this, "Value", "The output to which the input key is mapped.", "Value",
                     no_comma_pattern);
    add_dialog_buttons();
}

std::string Property_value_collection_key_value_dialog::new_item_text() const
{
    return keldo::cmp::property_value_to_string(keldo::cmp::Key_value{});
}

// Shows the raw storage text when the item cannot be read as a pair.
std::string Property_value_collection_key_value_dialog::item_display_text(const std::string& item_text) const
{
    return util::guarded("item_display_text", item_text, [&] { return read_key_value(item_text).name; });
}

void Property_value_collection_key_value_dialog::set_item_text(const std::string& item_text)
{
    // The text is kept even if it cannot be parsed: the fields then show a default pair, and
    // item_text still returns the original until a save succeeds.
    text_ = item_text;
    const auto pair =
        util::guarded("set_item_text", keldo::cmp::Key_value{}, [&] { return read_key_value(item_text); });
    name_->setText(QString::fromStdString(pair.name));
    key_->setText(QString::fromStdString(pair.key));
    value_->setText(QString::fromStdString(pair.value));
}

// text_ is written only after all checks have passed. Trimming serves just the test for emptiness,
// so blanks around a name, key or value are stored as typed.
bool Property_value_collection_key_value_dialog::validate_item()
{
    for (const QLineEdit* edit : {name_, key_, value_})
        if (trim_blanks(edit->text()).isEmpty())
        {
            show_item_message("Invalid text", "Text cannot be empty.");
            return false;
        }
    const keldo::cmp::Key_value pair{name_->text().toStdString(), key_->text().toStdString(),
                                     value_->text().toStdString()};
    // Reached with a comma when the pair was filled in by setText, which the validator does not
    // hold back.
    if (!keldo::cmp::key_value_is_storable(pair))
    {
        show_item_message("Invalid text", "Text cannot contain commas.");
        return false;
    }
    text_ = keldo::cmp::property_value_to_string(pair);
    return true;
}

Property_value_sensor_widget::Property_value_sensor_widget(QWidget* parent)
    : Property_value_collection_item_dialog(parent)
{
    setWindowTitle("Edit Sensor Profile");
    unit_ = new QComboBox(this);
    // The choices come from the protobuf enum's descriptor, so a unit added there appears here
    // without a change. They are listed by number, not in order of declaration.
    const auto* units = Unit::UnitType_descriptor();
    std::vector<int> numbers;
    for (int i = 0; i < units->value_count(); ++i)
        numbers.push_back(units->value(i)->number());
    std::sort(numbers.begin(), numbers.end());
    for (const int number : numbers)
        unit_->addItem(QString::fromStdString(units->FindValueByNumber(number)->name()));

    name_ = add_row(dialog_layout(), this, "Name", "The sensor profile name.", "Sensor profile name",
                    no_comma_pattern);
    auto* unit_row = new QHBoxLayout;
    auto* unit_label = new QLabel("Unit", this);
    unit_label->setToolTip("The unit that is tagged to the data.");
    unit_row->addWidget(unit_label);
    unit_row->addWidget(unit_);
    dialog_layout()->addLayout(unit_row);
    // While typing, the pattern lets an unfinished "0," stand, since more digits could complete
    // it; parse_index_list refuses it on Save.
    indices_ = add_row(dialog_layout(), this, "Indices",
                       "Comma-speparated, zero-based indices that specify which values are read.",
                       "E.g. 0,3,5", R"(^(\s*\d+\s*(,\s*\d+\s*)*)$)");
    add_dialog_buttons();
}

std::string Property_value_sensor_widget::new_item_text() const
{
    keldo::cmp::Sensor_configuration configuration;
    // With a name preset, an untouched new profile passes the name check.
    configuration.name = "New Sensor";
    return keldo::cmp::property_value_to_string(configuration);
}

std::string Property_value_sensor_widget::item_display_text(const std::string& item_text) const
{
    return util::guarded("item_display_text", item_text, [&] { return read_sensor(item_text).name; });
}

void Property_value_sensor_widget::set_item_text(const std::string& item_text)
{
    // The whole configuration is kept, not just the fields shown, because validate_item overwrites
    // only name, unit and indices and the rest must survive the edit.
    configuration_ = util::guarded("set_item_text", keldo::cmp::Sensor_configuration{},
                                   [&] { return read_sensor(item_text); });
    name_->setText(QString::fromStdString(configuration_.name));
    const auto* unit = Unit::UnitType_descriptor()->FindValueByNumber(configuration_.unit);
    // A unit number that the enum does not know selects no entry.
    unit_->setCurrentIndex(unit ? unit_->findText(QString::fromStdString(unit->name()), Qt::MatchExactly)
                                : -1);
    QStringList indices;
    for (const auto index : configuration_.ids)
        indices << QString::number(index);
    indices_->setText(indices.join(','));
}

// Serialises the stored configuration rather than the fields, so edits show up here only after
// validate_item has succeeded.
std::string Property_value_sensor_widget::item_text() const
{
    return util::guarded("item_text", std::string(),
                         [&] { return keldo::cmp::property_value_to_string(configuration_); });
}

// Name and indices are both checked before configuration_ is touched, so a refusal leaves no
// half-changed item. Unlike a pair's texts, the name is stored trimmed.
bool Property_value_sensor_widget::validate_item()
{
    const QString name = trim_blanks(name_->text());
    if (name.isEmpty())
    {
        show_item_message("Invalid name", "Name cannot be empty.");
        return false;
    }
    if (name.contains(','))
    {
        show_item_message("Invalid name", "Name cannot contain commas.");
        return false;
    }
    const auto indices = parse_index_list(indices_->text());
    if (!indices)
    {
        show_item_message("Invalid indices", "Indices must be comma-separated numbers.");
        return false;
    }
    configuration_.name = name.toStdString();
    const auto* unit = Unit::UnitType_descriptor()->FindValueByName(unit_->currentText().toStdString());
    // The combo box holds enum names, so the number is looked up again; a name that is not found
    // stores 0.
    configuration_.unit = unit ? unit->number() : 0;
    configuration_.ids = *indices;
    return true;
}

Property_value_collection_widget::Property_value_collection_widget(QWidget* parent)
    : Property_value_widget(parent), item_buttons_layout_(new QVBoxLayout),
      summary_button_(new QPushButton(this)), add_button_(nullptr), popup_(new QWidget(this, Qt::Popup))
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(summary_button_);

    // The item buttons have a layout of their own above "Add ...", so rebuilding them never moves
    // that button from the end.
    auto* popup_layout = new QVBoxLayout(popup_);
    popup_layout->addLayout(item_buttons_layout_);
    add_button_ = new QPushButton("Add ...", popup_);
    popup_layout->addWidget(add_button_);
    connect(summary_button_, &QPushButton::clicked, this,
            [this] { util::guarded("Property_value_collection_widget::open_popup", [&] { open_popup(); }); });
    update_collection_summary();
}

// Call this once, before set_value_texts. A second call would connect "Add ..." again and one
// press would run its slot twice, and item buttons made earlier keep showing storage texts until
// the next rebuild.
void Property_value_collection_widget::set_item_dialog(Property_value_collection_item_dialog* dialog)
{
    dialog_ = dialog;
    connect(add_button_, &QPushButton::clicked, this,
            &Property_value_collection_widget::on_add_button_pressed);
    connect(dialog_, &Property_value_collection_item_dialog::on_save_item, this,
            &Property_value_collection_widget::update_edited_item);
    connect(dialog_, &Property_value_collection_item_dialog::on_delete_item, this,
            &Property_value_collection_widget::delete_current_item);
}

void Property_value_collection_widget::set_editable(bool editable)
{
    // Disabling this button is enough to block editing, since the popup with the item buttons is
    // opened only by its click.
    summary_button_->setEnabled(editable);
}

// Does not emit save_current_value, which stands for changes made by the user.
void Property_value_collection_widget::set_value_texts(const QStringList& texts)
{
    items_.clear();
    for (const QString& text : texts)
        items_.push_back(text.toStdString());
    update_collection_summary();
    rebuild_item_buttons();
}

QStringList Property_value_collection_widget::value_texts() const
{
    QStringList texts;
    for (const auto& item : items_)
        texts << QString::fromStdString(item);
    return texts;
}

void Property_value_collection_widget::resizeEvent(QResizeEvent* event)
{
    Property_value_widget::resizeEvent(event);
    util::guarded("Property_value_collection_widget::resizeEvent", [&] { update_collection_summary(); });
}

void Property_value_collection_widget::open_popup()
{
    // Must come before the move: it widens a narrower popup at once, and the position is worked
    // out from the popup's width.
    popup_->setMinimumWidth(summary_button_->width());
    const QPoint corner =
        summary_button_->mapToGlobal(QPoint(summary_button_->width(), summary_button_->height()));
    // Lines up the right edges: with the button's lower right corner at x 500 and a popup 300
    // wide, the popup starts at x 200.
    popup_->move(corner.x() - popup_->width(), corner.y());
    popup_->show();
}

void Property_value_collection_widget::on_edit_button_pressed(const QPushButton* button)
{
    util::guarded("Property_value_collection_widget::on_edit_button_pressed",
                  [&]
                  {
                      if (!dialog_ || !button)
                          return;
                      const int index = button->property("index").toInt();
                      if (index < 0 || index >= static_cast<int>(items_.size()))
                          return;
                      // Set before exec, because the Save and Delete slots act on this position
                      // while the dialog runs.
                      current_index_ = index;
                      // With a single item Delete is hidden, so editing cannot empty the list.
                      dialog_->delete_button()->setVisible(items_.size() >= 2);
                      dialog_->set_item_text(items_[static_cast<std::size_t>(index)]);
                      dialog_->exec();
                      // The slots have changed the items and rebuilt the buttons by now, but they
                      // leave the summary to the caller.
                      update_collection_summary();
                  });
}

// The new item joins the list before the dialog opens, so that Save can treat it like an existing
// one. With two items present it becomes number 2 in a list of three; Save replaces its text and a
// cancel erases it.
void Property_value_collection_widget::on_add_button_pressed()
{
    util::guarded("Property_value_collection_widget::on_add_button_pressed",
                  [&]
                  {
                      if (!dialog_)
                          return;
                      items_.push_back(dialog_->new_item_text());
                      current_index_ = static_cast<int>(items_.size()) - 1;
                      dialog_->delete_button()->setVisible(items_.size() >= 2);
                      dialog_->set_item_text(items_.back());
                      // A deletion from an earlier edit may have left this set, which would keep a
                      // cancelled new item in the list.
                      deleted_in_dialog_ = false;
                      const int result = dialog_->exec();
                      // Without Save the new item goes again, once (a Delete has removed it already).
                      if (result != QDialog::Accepted && !deleted_in_dialog_)
                          delete_current_item();
                      update_collection_summary();
                  });
}

void Property_value_collection_widget::delete_current_item()
{
    util::guarded("Property_value_collection_widget::delete_current_item",
                  [&]
                  {
                      if (current_index_ < 0 || current_index_ >= static_cast<int>(items_.size()))
                          return;
                      items_.erase(items_.begin() + current_index_);
                      deleted_in_dialog_ = true;
                      // Now names the last remaining item, or -1 when none is left, and no longer
                      // the one that was edited. A second call for the same dialog would thus
                      // erase an unrelated item, which deleted_in_dialog_ prevents in
                      // on_add_button_pressed.
                      current_index_ = static_cast<int>(items_.size()) - 1;
                      rebuild_item_buttons();
                      // An emptied list is not announced, so cancelling the first item ever added
                      // emits nothing.
                      if (!items_.empty())
                          emit save_current_value();
                  });
}

// Runs inside the dialog's exec, after validate_item and before accept, so item_text already holds
// the accepted fields.
void Property_value_collection_widget::update_edited_item()
{
    util::guarded("Property_value_collection_widget::update_edited_item",
                  [&]
                  {
                      if (!dialog_ || current_index_ < 0 || current_index_ >= static_cast<int>(items_.size()))
                          return;
                      items_[static_cast<std::size_t>(current_index_)] = dialog_->item_text();
                      rebuild_item_buttons();
                      emit save_current_value();
                  });
}

// Replaces all buttons instead of patching them, because after an erase the later items have moved
// and their stored positions would be wrong.
void Property_value_collection_widget::rebuild_item_buttons()
{
    for (QPushButton* button : item_buttons_)
    {
        item_buttons_layout_->removeWidget(button);
        button->hide();
        // Deleting at once could destroy the button whose click is still being handled, since an
        // edit's Save or Delete gets here from within that click.
        button->deleteLater();
    }
    item_buttons_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i)
    {
        auto* button = new QPushButton(
            QString::fromStdString(dialog_ ? dialog_->item_display_text(items_[i]) : items_[i]), popup_);
        // The position in items_, read back by on_edit_button_pressed. Code that reorders or
        // removes items has to rebuild the buttons, or a click would open another item.
        button->setProperty("index", static_cast<int>(i));
        button->setStyleSheet(
            "QPushButton { color: white; font-size: 14px; font: regular; background-color: #1cb8e8;}");
        item_buttons_layout_->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, button] { on_edit_button_pressed(button); });
        item_buttons_.push_back(button);
    }
}

// No items give "No items", a single one its name cut to 210 pixels, and three give "3 items"; the
// tooltip lists the names in full, one per line.
void Property_value_collection_widget::update_collection_summary()
{
    QStringList names;
    for (const auto& item : items_)
        names << QString::fromStdString(dialog_ ? dialog_->item_display_text(item) : item);
    const QString summary = names.isEmpty() ? QString("No items") : names.join('\n');
    if (items_.size() >= 2)
        summary_button_->setText(QString("%1 items").arg(items_.size()));
    else
        summary_button_->setText(summary_button_->fontMetrics().elidedText(summary, Qt::ElideRight, 210));
    summary_button_->setToolTip(gui::util::verbatim(summary));
}

} // namespace keldo::gui::gbu::ui::pimpl
