// The item editor of sensor profiles and key-value pairs and its dialogs.
#include "keldo/gui/cmp/property_value_text.h"
#include "keldo/gui/gbu/ui/edit_property_value_widget.h"
#include "keldo/gui/gbu/ui/property_value_collection_widget.h"

#include "support/qt/plain_text.h"
#include "ui_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace keldo::test::gbu
{
namespace
{

namespace pimpl = keldo::gui::gbu::ui::pimpl;
using Kv_dialog = pimpl::Property_value_collection_key_value_dialog;
using Sensor_dialog = pimpl::Property_value_sensor_widget;

// Shared setup for editor tests: row() makes a property and an editor row over it, editor()
// reaches the collection widget inside, and written() reads the property back. A test can so
// compare three things after a click: what the editor holds, what the property holds, and which
// message boxes came up.
class Collection_editor : public qt::Qt_test
{
  protected:
    void SetUp() override
    {
        // The handler captures this, and GoogleTest makes a new fixture object for each test, so
        // it has to be installed anew every time.
        qt::Qt_test_environment::set_message_box_answer(
            [this](const keldo::gui::util::Message_box_request& request)
            {
                // Title and text are joined so that one string comparison covers both, as in
                // "Invalid text / Text cannot be empty.".
                messages.push_back(request.title + " / " + request.informative_text);
                return QMessageBox::Ok;
            });
    }

    // A row over a collection of the type with the texts.
    std::unique_ptr<pimpl::Edit_property_value_widget>
    row(Definition::PipelineComponentPropertyValueType type, const QStringList& texts, bool collection = true)
    {
        // Each call replaces property_, so after a second row() in the same test written() reports
        // on the second property only.
        property_ = property({"items", "Items", type, "", collection});
        property_->set_values(keldo::gui::cmp::text_list_to_values(property_->value_type(), texts));
        // The row has a Qt parent and a unique_ptr owner. That works because tests keep the
        // pointer in a local, which goes before the fixture's parent and takes itself off the
        // parent's child list.
        return std::make_unique<pimpl::Edit_property_value_widget>(property_, &parent);
    }
    QStringList written() const { return keldo::gui::cmp::values_to_text_list(property_->get_values()); }

    // The cast is unchecked: pass only rows whose value editor is the collection widget, as for
    // the KVPLIST and SENSORCONFIGURATION collections here.
    static pimpl::Property_value_collection_widget* editor(pimpl::Edit_property_value_widget& r)
    {
        return static_cast<pimpl::Property_value_collection_widget*>(r.value_editor());
    }

    QWidget parent;
    std::shared_ptr<keldo::cmp::Property> property_;
    QStringList messages;
};

TEST_F(Collection_editor, an_added_item_needs_save_and_delete_removes_only_it)
{
    auto r = row(Definition::KVPLIST, {});
    auto* e = editor(*r);
    EXPECT_EQ(e->summary_button()->text(), "No items");
    // Starts as true so that the EXPECT_FALSE below can only pass if the handler really ran; the
    // second half relies on the false left here in the same way.
    bool delete_shown = true;
    // Registered before the click, since the click brings up the dialog and the checks after it
    // need the handler's result.
    when_shown(e->item_dialog(),
               [&](QDialog* d)
               {
                   // isVisibleTo(d) asks about the button relative to the dialog, so the answer
                   // does not depend on whether the dialog itself is on screen yet.
                   delete_shown = static_cast<Kv_dialog*>(d)->delete_button()->isVisibleTo(d);
                   d->reject();
               });
    e->add_button()->click();
    EXPECT_FALSE(delete_shown);
    // A rejected new item must leave no trace, neither in the editor nor in the property.
    EXPECT_TRUE(e->value_texts().isEmpty());
    EXPECT_TRUE(written().isEmpty());

    auto two = row(Definition::KVPLIST, {"a,1,x", "b,2,y"});
    auto* e2 = editor(*two);
    EXPECT_EQ(e2->summary_button()->text(), "2 items");
    // The tool tip lists just the first field of each text, one per line: "a,1,x" and "b,2,y" give
    // "a" and "b".
    EXPECT_EQ(qt::shown_tool_tip(e2->summary_button()->toolTip()), "a\nb");
    when_shown(e2->item_dialog(),
               [&](QDialog* d)
               {
                   delete_shown = static_cast<Kv_dialog*>(d)->delete_button()->isVisibleTo(d);
                   // Delete is pressed on the item being added, which was never saved. The two
                   // stored items must both survive, so deletion may not fall back to a neighbour.
                   static_cast<Kv_dialog*>(d)->delete_button()->click();
               });
    e2->add_button()->click();
    EXPECT_TRUE(delete_shown);
    EXPECT_EQ(e2->value_texts(), (QStringList{"a,1,x", "b,2,y"}));
    EXPECT_EQ(written(), (QStringList{"a,1,x", "b,2,y"}));
}

TEST_F(Collection_editor, key_value_pairs_are_saved_when_their_fields_are_valid)
{
    auto r = row(Definition::KVPLIST, {"a,1,x"});
    auto* e = editor(*r);
    EXPECT_EQ(e->summary_button()->text(), "a");
    EXPECT_EQ(e->item_dialog()->windowTitle(), "Edit Key-Value Pair");
    // An ASSERT, because item_buttons()[0] is used below.
    ASSERT_EQ(e->item_buttons().size(), 1u);
    // One showing of the dialog takes three save attempts: the first two are refused and leave it
    // open, the third is accepted.
    when_shown(e->item_dialog(),
               [&](QDialog* d)
               {
                   auto* kv = static_cast<Kv_dialog*>(d);
                   EXPECT_EQ(kv->name_edit()->text(), "a");
                   // Three blanks count as empty, although the text has a length.
                   kv->key_edit()->setText("   ");
                   kv->save_button()->click();
                   // The comma separates the fields of the stored text: "a,k,2,x" would read as
                   // four fields instead of three.
                   kv->key_edit()->setText("k,2");
                   kv->save_button()->click();
                   EXPECT_TRUE(kv->isVisible()) << "refused fields keep the dialog open";
                   // Blanks are ignored when testing for emptiness but kept when storing, hence
                   // "a, k ,x" below.
                   kv->key_edit()->setText(" k ");
                   kv->save_button()->click();
               });
    e->item_buttons()[0]->click();
    EXPECT_EQ(messages, (QStringList{"Invalid text / Text cannot be empty.",
                                     "Invalid text / Text cannot contain commas."}));
    EXPECT_EQ(written(), QStringList{"a, k ,x"});
    EXPECT_EQ(e->value_texts(), QStringList{"a, k ,x"});
}

TEST_F(Collection_editor, sensor_profiles_keep_config_and_unit_and_read_their_indices)
{
    // The text is config, unit, name and then any number of indices: 4, 63, "Heading" and 0,3,5.
    // Unit 63 appears as "minute".
    auto r = row(Definition::SENSORCONFIGURATION, {"4,63,Heading,0,3,5"});
    auto* e = editor(*r);
    auto* dialog = static_cast<Sensor_dialog*>(e->item_dialog());
    EXPECT_EQ(dialog->windowTitle(), "Edit Sensor Profile");
    EXPECT_EQ(dialog->unit_combobox()->itemText(0), "UNKNOWN_UNITTYPE");
    EXPECT_EQ(dialog->unit_combobox()->itemText(1), "Unknown");
    EXPECT_EQ(dialog->unit_combobox()->itemText(dialog->unit_combobox()->count() - 1), "minute");
    when_shown(dialog,
               [&](QDialog* d)
               {
                   auto* s = static_cast<Sensor_dialog*>(d);
                   EXPECT_EQ(s->unit_combobox()->currentText(), "minute");
                   EXPECT_EQ(s->indices_edit()->text(), "0,3,5");
                   // The indices are still the valid "0,3,5" here, so the only complaint can be
                   // about the name.
                   s->name_edit()->setText("   ");
                   s->save_button()->click();
                   // Empty entries in the middle, at the start and at the end, blanks alone, and
                   // two numbers beyond the 32-bit signed maximum of 2147483647, one of them by
                   // just 1.
                   for (const char* bad : {"1,,2", ",1", "1,", " , ", "3000000000", "2147483648"})
                   {
                       // Replaces the blank name left by the step before; otherwise the name would
                       // be refused instead of the indices.
                       s->name_edit()->setText("x");
                       s->indices_edit()->setText(bad);
                       s->save_button()->click();
                   }
                   // Unlike the key of a key-value pair, a sensor name is stored trimmed. The
                   // indices also lose their blanks, and the largest 32-bit value is still
                   // accepted.
                   s->name_edit()->setText("  Course  ");
                   s->indices_edit()->setText(" 2 , 4,2147483647");
                   s->save_button()->click();
               });
    e->item_buttons()[0]->click();
    // One refused name plus six refused index texts; the accepted save adds no message.
    ASSERT_EQ(messages.size(), 7);
    EXPECT_EQ(messages[0], "Invalid name / Name cannot be empty.");
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(messages[i], "Invalid indices / Indices must be comma-separated numbers.");
    EXPECT_EQ(written(), QStringList{"4,63,Course,2,4,2147483647"});

    // An empty indices text is no indices; a new item is "0,0,New Sensor".
    messages.clear();
    // The same dialog object serves editing and adding, so it must show the new item's values and
    // not those of "Course" saved before.
    when_shown(dialog,
               [&](QDialog* d)
               {
                   auto* s = static_cast<Sensor_dialog*>(d);
                   EXPECT_EQ(s->name_edit()->text(), "New Sensor");
                   EXPECT_EQ(s->unit_combobox()->currentText(), "UNKNOWN_UNITTYPE");
                   s->indices_edit()->setText("");
                   s->save_button()->click();
               });
    e->add_button()->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(written(), (QStringList{"4,63,Course,2,4,2147483647", "0,0,New Sensor"}));
    EXPECT_EQ(e->summary_button()->text(), "2 items");
    EXPECT_EQ(qt::shown_tool_tip(e->summary_button()->toolTip()), "Course\nNew Sensor");
}

TEST_F(Collection_editor, shows_one_button_per_item_in_order)
{
    pimpl::Property_value_collection_widget e(&parent);
    // The dialog is a child of the editor, which deletes it.
    e.set_item_dialog(new Kv_dialog(&e));
    e.set_value_texts({"c,1,1", "a,2,2", "b,3,3"});
    ASSERT_EQ(e.item_buttons().size(), 3u);
    // The names c, a, b are out of alphabetical order on purpose of the check: sorting the buttons
    // would fail here.
    EXPECT_EQ(e.item_buttons()[0]->text(), "c");
    EXPECT_EQ(e.item_buttons()[2]->text(), "b");
    EXPECT_EQ(e.item_buttons()[1]->property("index").toInt(), 1);
    EXPECT_EQ(e.summary_button()->text(), "3 items");
    // New texts replace the old ones. A single item is summed up by its own name, more than one by
    // a count.
    e.set_value_texts({"only,1,1"});
    EXPECT_EQ(e.summary_button()->text(), "only");
    EXPECT_EQ(qt::shown_tool_tip(e.summary_button()->toolTip()), "only");
    // Names from a pipeline, markup in them: the tool tip shows them as they stand.
    e.set_value_texts({"<b>x</b>,1,1", "<img src='file:///x.png'>,2,2"});
    EXPECT_EQ(qt::shown_tool_tip(e.summary_button()->toolTip()), "<b>x</b>\n<img src='file:///x.png'>");
    e.set_editable(false);
    EXPECT_FALSE(e.summary_button()->isEnabled());
}

TEST(Index_list, reads_comma_separated_numbers)
{
    using pimpl::parse_index_list;
    // An empty text is a successful result with no numbers, which differs from the failed result
    // of the texts below; a single blank already fails.
    EXPECT_EQ(parse_index_list(""), std::vector<std::int32_t>{});
    EXPECT_EQ(parse_index_list(" 0 ,3, 5 "), (std::vector<std::int32_t>{0, 3, 5}));
    // One bad entry fails the whole text, so "1,,2" does not yield 1 and 2. Signs and exponents
    // are refused too.
    for (const char* bad : {",", "1,,2", " ", "-1", "1e3", "2147483648"})
        EXPECT_FALSE(parse_index_list(bad)) << bad;
}

} // namespace
} // namespace keldo::test::gbu
