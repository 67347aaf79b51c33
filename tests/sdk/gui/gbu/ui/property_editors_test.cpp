// The property row editors: the editor chosen per value type, the simple
// editors, list mode with its popup and summary, refused values.
#include "keldo/gui/cmp/property_value_text.h"
#include "keldo/gui/gbu/ui/edit_property_value_widget.h"
#include "keldo/gui/gbu/ui/property_value_collection_widget.h"

#include "ui_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace keldo::test::gbu
{
namespace
{

using keldo::gui::gbu::ui::pimpl::Edit_property_value_widget;
namespace pimpl = keldo::gui::gbu::ui::pimpl;

// Rows built in these tests are locals of the test body with parent as their Qt parent. They are
// destroyed before the fixture and leave the parent's child list by themselves, so nothing is
// deleted twice.
class Property_editors : public qt::Qt_test
{
  protected:
    // Every refusal the rows show.
    std::vector<keldo::gui::util::Message_box_request> refusals;
    // Answers each message box with Ok and records its request. A test can then count the refusals
    // and read their texts, or check that an edit caused none.
    void SetUp() override
    {
        qt::Qt_test_environment::set_message_box_answer(
            [this](const keldo::gui::util::Message_box_request& request)
            {
                refusals.push_back(request);
                return QMessageBox::Ok;
            });
    }
    QWidget parent;
};

// Reads the property's values back as text, so a list can be compared with what a user would type:
// the integers 1 and 3 become "1", "3".
QStringList texts_of(const keldo::cmp::Property& p)
{
    return keldo::gui::cmp::values_to_text_list(p.get_values());
}

// Builds a row per case and compares the class name of its editor. The list flag alone does not
// bring list mode: the KVPLIST case sets it and still gets one collection editor and no
// list_widget, while an INTEGER with the flag gets the popup list tested below.
TEST_F(Property_editors, the_value_type_chooses_the_editor)
{
    // The spec's fields are id, name, type, default text, list flag, valid values and secret flag,
    // in that order. The integer "c" gets a combobox only because it has valid values; "i" has
    // none and gets the default editor.
    struct Case
    {
        Property_spec spec;
        std::string editor;
    };
    const std::vector<Case> cases{
        {{"b", "B", Definition::BOOLEAN, "0"}, "keldo::gui::gbu::ui::pimpl::Property_value_bool_widget"},
        {{"c", "C", Definition::INTEGER, "1", false, {"1", "2"}},
         "keldo::gui::gbu::ui::pimpl::Property_value_combobox_widget"},
        {{"s", "S", Definition::SENSORCONFIGURATION, "0,1,a"},
         "keldo::gui::gbu::ui::pimpl::Property_value_collection_widget"},
        {{"k", "K", Definition::KVPLIST, "a,b,c", true},
         "keldo::gui::gbu::ui::pimpl::Property_value_collection_widget"},
        {{"i", "I", Definition::INTEGER, "1"}, "keldo::gui::gbu::ui::pimpl::Property_value_default_widget"},
        {{"x", "X", Definition::SECRET, "********"},
         "keldo::gui::gbu::ui::pimpl::Property_value_default_widget"},
    };
    for (const auto& c : cases)
    {
        Edit_property_value_widget row(property(c.spec), &parent);
        EXPECT_EQ(row.value_editor()->metaObject()->className(), c.editor) << c.spec.id;
        EXPECT_FALSE(row.list_widget());
    }
    EXPECT_THROW(Edit_property_value_widget(nullptr, &parent), keldo::Invalid_pointer);
    Edit_property_value_widget secret(property({"x", "X", Definition::SECRET, "********"}), &parent);
    // The static_cast is not checked at run time. It relies on the case above that gives a SECRET
    // the default widget.
    auto* line = static_cast<pimpl::Property_value_default_widget*>(secret.value_editor())->line_edit();
    // The echo mode changes only what is painted; text() still returns the real content, so the
    // next check compares the property's own value.
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    EXPECT_EQ(line->text(), "********");

    // The secret attribute hides a value of any type.
    for (const auto type : {Definition::STRING, Definition::INTEGER})
    {
        Edit_property_value_widget attributed(property({"p", "P", type, "1", false, {}, true}), &parent);
        EXPECT_EQ(static_cast<pimpl::Property_value_default_widget*>(attributed.value_editor())
                      ->line_edit()
                      ->echoMode(),
                  QLineEdit::Password)
            << type;
    }
}

TEST_F(Property_editors, choices_show_their_items_and_write_the_chosen_value)
{
    // The stored "1" must select index 1, "true". Changing the index then writes to the property
    // at once, with no separate save step.
    const auto flag = property({"b", "B", Definition::BOOLEAN, "1"});
    Edit_property_value_widget row(flag, &parent);
    auto* combo = static_cast<pimpl::Property_value_choice_widget*>(row.value_editor())->combobox();
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "false");
    EXPECT_EQ(combo->itemText(1), "true");
    EXPECT_EQ(combo->currentIndex(), 1);
    combo->setCurrentIndex(0);
    EXPECT_EQ(std::get<bool>(flag->get_value()), false);
    // A text that matches no item leaves the selection where it was, here on index 0, and raises
    // no refusal.
    row.value_editor()->set_value_texts({"maybe"});
    EXPECT_EQ(combo->currentIndex(), 0);

    // The items show the names of the valid values, while the property receives the value itself.
    // Start value "2" selects index 1, and choosing index 2 writes 3, neither the index nor the
    // text "Name 3".
    const auto mode = property({"m", "Mode", Definition::INTEGER, "2", false, {"1", "2", "3"}});
    Edit_property_value_widget choice(mode, &parent);
    auto* list = static_cast<pimpl::Property_value_choice_widget*>(choice.value_editor())->combobox();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), "Name 1");
    // The service's description as it stands, whatever it holds.
    QTextDocument tip;
    // The tooltip is rendered as rich text and read back as plain text, so the check compares what
    // a user reads and not the markup around it.
    tip.setHtml(list->itemData(0, Qt::ToolTipRole).toString());
    EXPECT_EQ(tip.toPlainText(), "About 1");
    EXPECT_EQ(list->currentIndex(), 1);
    list->setCurrentIndex(2);
    EXPECT_EQ(std::get<std::int32_t>(mode->get_value()), 3);
    EXPECT_TRUE(refusals.empty());
}

TEST_F(Property_editors, line_edits_write_each_complete_text_and_nothing_on_the_way)
{
    const auto count = property({"u", "U", Definition::UNSIGNED_INTEGER, "0"});
    Edit_property_value_widget row(count, &parent);
    auto* line = static_cast<pimpl::Property_value_default_widget*>(row.value_editor())->line_edit();
    line->clear();
    // An unsigned value cannot begin with a minus sign, so the key is rejected and the field stays
    // empty.
    QTest::keyClicks(line, "-");
    EXPECT_EQ(line->text(), "");
    std::vector<std::uint32_t> written;
    // Connected after the clear, so only the digits are recorded. The value is read inside the
    // signal, which means the property must hold the new value by the time it notifies: "1" gives
    // 1, then "12" gives 12.
    count->subject_signal().connect([&](const auto&)
                                    { written.push_back(std::get<std::uint32_t>(count->get_value())); });
    QTest::keyClicks(line, "12");
    EXPECT_EQ(written, (std::vector<std::uint32_t>{1, 12}));

    const auto rate = property({"d", "D", Definition::DOUBLE, "2"});
    Edit_property_value_widget real(rate, &parent);
    auto* field = static_cast<pimpl::Property_value_default_widget*>(real.value_editor())->line_edit();
    field->clear();
    // "1" is complete and writes 1.0. "1e" is only the start of a number, so nothing is written
    // and 1.0 stays; the "5" completes "1e5" and writes 100000.
    QTest::keyClicks(field, "1e");
    EXPECT_EQ(std::get<double>(rate->get_value()), 1.0) << "\"1e\" is not written as 0";
    QTest::keyClicks(field, "5");
    EXPECT_EQ(std::get<double>(rate->get_value()), 1e5);

    const auto size = property({"f", "F", Definition::FILESIZE, "1024"});
    Edit_property_value_widget file_size(size, &parent);
    auto* size_field =
        static_cast<pimpl::Property_value_default_widget*>(file_size.value_editor())->line_edit();
    size_field->clear();
    // Units count in steps of 1024, so "2 MB" is 2097152 bytes. The unfinished texts on the way,
    // such as "2 M", must not open an error box, which the empty refusals confirm.
    QTest::keyClicks(size_field, "2 MB");
    EXPECT_EQ(std::get<keldo::cmp::File_size>(size->get_value()).bytes, 2u * 1024 * 1024);
    EXPECT_TRUE(refusals.empty());
}

// Follows one list through removing, adding and editing rows, and compares the property after
// these steps. The summary button and the popup's list must keep in step with it.
TEST_F(Property_editors, a_list_of_values_is_edited_in_a_popup_with_a_summary)
{
    auto ports = property({"p", "Ports", Definition::INTEGER, "1", true});
    ports->set_values({1, 2, 3});
    Edit_property_value_widget row(ports, &parent);
    ASSERT_TRUE(row.list_widget());
    EXPECT_EQ(row.summary_button()->text(), "1 2 3");
    EXPECT_EQ(row.summary_button()->toolTip(), "3 items");
    EXPECT_EQ(row.add_button()->text(), "Add Ports");
    EXPECT_EQ(row.popup()->objectName(), "dark_grey_element");
    ASSERT_EQ(row.list_widget()->count(), 3);

    // Removing the row of 2 writes 1, 3.
    auto remove = [&](int index)
    {
        // Looks up the item's widget on each call, since a removal shifts the rows behind it.
        // findChild takes the first push button inside the row and so relies on that being the one
        // that removes it.
        QWidget* widget = row.list_widget()->itemWidget(row.list_widget()->item(index));
        widget->findChild<QPushButton*>()->click();
    };
    remove(1);
    EXPECT_EQ(texts_of(*ports), (QStringList{"1", "3"}));
    EXPECT_EQ(row.summary_button()->text(), "1 3");

    // A new row writes nothing until it is edited.
    row.add_button()->click();
    // Two rows were left, so the new one is the third at index 2, while the property still has two
    // values.
    EXPECT_EQ(row.list_widget()->count(), 3);
    EXPECT_EQ(texts_of(*ports), (QStringList{"1", "3"}));
    auto* line = row.list_widget()->itemWidget(row.list_widget()->item(2))->findChild<QLineEdit*>();
    QTest::keyClicks(line, "7");
    EXPECT_EQ(texts_of(*ports), (QStringList{"1", "3", "7"}));

    // Index 0 is the first remaining row each time: 1, 3, 7 becomes 3, 7 and then 7. The third
    // call finds a single row and may not remove it.
    remove(0);
    remove(0);
    EXPECT_EQ(texts_of(*ports), (QStringList{"7"}));
    remove(0);
    EXPECT_EQ(row.list_widget()->count(), 1) << "the last row stays";

    row.summary_button()->click();
    EXPECT_TRUE(row.popup()->isVisible());
    EXPECT_EQ(row.popup()->size(), QSize(300, 400));
    row.popup()->hide();
    EXPECT_TRUE(refusals.empty());
}

TEST_F(Property_editors, summaries_are_cut_at_210_pixels_and_hide_secrets)
{
    auto names = property({"n", "Names", Definition::STRING, "a", true});
    // 200 letters are far wider than the limit, so the text must be cut and end in the ellipsis
    // U+2026. The width is measured with the button's own font and includes the ellipsis.
    names->set_values({std::string(200, 'w'), std::string("b")});
    Edit_property_value_widget row(names, &parent);
    const QString text = row.summary_button()->text();
    EXPECT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
    EXPECT_LE(row.summary_button()->fontMetrics().horizontalAdvance(text), 210);

    auto secrets = property({"s", "Keys", Definition::SECRET, "********", true, {}, true});
    // One value is a real text and the other equals the mask; both must read "<hidden>", so the
    // summary does not tell them apart. The number of items is still shown.
    secrets->set_values({keldo::auth::Secret("alpha"), keldo::auth::Secret("********")});
    Edit_property_value_widget hidden(secrets, &parent);
    EXPECT_EQ(hidden.summary_button()->text(), "<hidden> <hidden>");
    EXPECT_EQ(hidden.summary_button()->toolTip(), "2 items");
    auto* line = hidden.list_widget()->itemWidget(hidden.list_widget()->item(0))->findChild<QLineEdit*>();
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
}

TEST_F(Property_editors, a_refused_value_opens_the_error_box_and_the_property_keeps_its_value)
{
    // A second pair for a property that takes one.
    const auto pair = property({"k", "Pair", Definition::KVPLIST, "n,k,v"});
    Edit_property_value_widget row(pair, &parent);
    auto* editor = static_cast<pimpl::Property_value_collection_widget*>(row.value_editor());
    auto* dialog = static_cast<pimpl::Property_value_collection_key_value_dialog*>(editor->item_dialog());
    // Must be set up before the click below, because the dialog runs modally and the click does
    // not return until it is closed. Clicking save in the callback ends it.
    when_shown(dialog,
               [](QDialog* d)
               {
                   auto* kv = static_cast<pimpl::Property_value_collection_key_value_dialog*>(d);
                   kv->name_edit()->setText("m");
                   kv->key_edit()->setText("x");
                   kv->value_edit()->setText("y");
                   kv->save_button()->click();
               });
    editor->add_button()->click();
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].title, "Error setting the property");
    EXPECT_EQ(refusals[0].text, "Error setting the property");
    EXPECT_FALSE(refusals[0].informative_text.isEmpty());
    EXPECT_EQ(texts_of(*pair), QStringList{"n,k,v"});
    // After a refusal editor and property differ: the property holds only "n,k,v", while the typed
    // pair stays in the editor as name, key and value joined by commas.
    EXPECT_EQ(editor->value_texts(), (QStringList{"n,k,v", "m,x,y"})) << "the editor keeps both";
}

} // namespace
} // namespace keldo::test::gbu
