/*
 * Tests the filtered component list, the description cards and the location list as single
 * widgets, without a controller. The first two are fed from a description model and driven through
 * their search field, selection or slots; results are read from proxy rows, label texts and
 * signals. The location tests run inside a temporary current folder, since that widget keeps one
 * file per machine there, and they reload the widget to tell what was saved from what is merely
 * shown.
 */
#include "keldo/gui/cmp/component_description_widget.h"
#include "keldo/gui/cmp/component_location_widget.h"
#include "keldo/gui/cmp/filtered_component_list_widget.h"

#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/discovered_system_safe.h"
#include "support/qt/component_descriptions.h"
#include "support/qt/plain_text.h"
#include "support/qt/qt_test.h"

#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextStream>
#include <QToolTip>

#include <memory>

namespace keldo::gui::cmp
{
namespace
{

namespace v1 = keldo::pb::controlmessages::v1;

// Builds a new model on each call, so a test can add descriptions or devices without touching
// another test's data. The samples make up three rows in an unfiltered list.
std::shared_ptr<mdl::Component_description_model> sample_model()
{
    auto model = std::make_shared<mdl::Component_description_model>();
    for (const auto& d : test::qt::sample_descriptions())
        model->add_description(d);
    return model;
}

// Gathers label and line edit texts at any depth, because findChildren searches recursively. All
// labels come before all line edits, so the order says nothing about the layout; callers should
// only count or search the result.
QStringList texts_of(const QWidget& widget)
{
    QStringList texts;
    for (const auto* label : widget.findChildren<QLabel*>())
        texts << label->text();
    for (const auto* line : widget.findChildren<QLineEdit*>())
        texts << line->text();
    return texts;
}

class Component_widgets_test : public test::qt::Qt_test
{
};

TEST_F(Component_widgets_test, the_list_filters_by_the_chosen_part_and_hides_devices)
{
    auto model = sample_model();
    // The row count below is still three, so a discovered device in the model takes up no row in
    // this list.
    model->add_discovered_device(test::qt::device("test::Camera", "c1", "Alpha camera"));
    Filtered_component_list_widget list;
    list.set_model(model);
    EXPECT_EQ(list.proxy()->rowCount(), 3);
    EXPECT_EQ(list.part_box()->currentData().toString(), "Name");
    // findData returns -1 for a missing entry: searching by Id is not offered.
    EXPECT_EQ(list.part_box()->findData("Id"), -1);

    // Picks the part to search, enters the text and returns the number of rows left. textEdited is
    // emitted by hand because setText does not send it.
    const auto search = [&](const char* part, const char* text)
    {
        list.part_box()->setCurrentIndex(list.part_box()->findData(part));
        list.search_field()->setText(text);
        emit list.search_field()->textEdited(text);
        return list.proxy()->rowCount();
    };
    // Upper case finds the component too, so the match ignores case.
    EXPECT_EQ(search("Name", "CLOCK"), 1);
    // The same words match nothing in the names and all three descriptions, which shows that only
    // the chosen part is searched.
    EXPECT_EQ(search("Name", "does its"), 0);
    EXPECT_EQ(search("Description", "does its"), 3);
    EXPECT_EQ(search("Description", "camera does"), 1);
    EXPECT_EQ(search("Output_pipes", "out"), 3);

    std::vector<std::vector<std::string>> selections;
    // Connected after the searches above, so the count further down covers only what happens from
    // here on.
    QObject::connect(&list, &Filtered_component_list_widget::selection_component_id_changed, &list,
                     [&](std::vector<std::string> ids) { selections.push_back(std::move(ids)); });
    EXPECT_EQ(search("Name", "camera"), 1);
    list.list()->selectionModel()->select(list.proxy()->index(0, 0), QItemSelectionModel::Select);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0], std::vector<std::string>{"test::Camera"});

    // Takes the list from the one row left by the camera search back to all three, with the search
    // field empty.
    list.reset();
    EXPECT_TRUE(list.search_field()->text().isEmpty());
    EXPECT_EQ(list.proxy()->rowCount(), 3);
}

TEST_F(Component_widgets_test, a_source_that_is_not_the_description_model_is_refused_at_the_boundary)
{
    // Has rows of its own, so index(0, 0) is valid and the selection below really reaches the
    // handler.
    QStandardItemModel other(2, 1);
    Filtered_component_list_widget list;
    // Set on the proxy directly, since set_model takes a description model and could not be given
    // this one.
    list.proxy()->setSourceModel(&other);
    int emitted = 0;
    QObject::connect(&list, &Filtered_component_list_widget::selection_component_id_changed, &list,
                     [&](std::vector<std::string>) { ++emitted; });
    // The handler throws Bad_down_cast, which the boundary logs; nothing is emitted.
    list.list()->selectionModel()->select(list.proxy()->index(0, 0), QItemSelectionModel::Select);
    EXPECT_EQ(emitted, 0);
}

TEST_F(Component_widgets_test, description_cards_show_pipes_and_properties)
{
    auto model = sample_model();
    auto plain = test::qt::description("test::Plain", "Plain");
    // Emptied by hand, as the helper's descriptions come with pipes and a property already filled
    // in.
    plain.clear_inputpipes();
    plain.clear_outputpipes();
    plain.clear_supportedproperties();
    auto two_pipes = test::qt::description("test::Mixer", "Mixer");
    // Only the id is set, so the "aux" expected in the card's pipe text has to come from the id.
    two_pipes.add_inputpipes()->set_id("aux");
    auto* secret = two_pipes.add_supportedproperties();
    secret->set_name("Password");
    secret->set_id("password");
    // A property of this type with a default value: the card has to show its name, while the
    // default must appear in none of its texts.
    secret->set_valuetype(v1::PipelineComponentPropertyDefinition::SECRET);
    secret->set_required(false);
    secret->set_defaultvalue("hunter2");
    model->add_description(plain);
    model->add_description(two_pipes);

    Component_description_list_widget panel;
    panel.set_model(model);
    // The null entry at the end yields no card, hence a count of two for three entries.
    panel.on_selection_component_description_changed(
        {model->find_description("test::Plain"), model->find_description("test::Mixer"), nullptr});
    ASSERT_EQ(panel.cards_layout()->count(), 2);
    // Cards stand in the order of the descriptions passed in: Plain first, then Mixer.
    const QWidget& first = *panel.cards_layout()->itemAt(0)->widget();
    const QWidget& second = *panel.cards_layout()->itemAt(1)->widget();
    // Once for the missing input pipes and once for the missing output pipes.
    EXPECT_EQ(texts_of(first).count("none"), 2);
    EXPECT_TRUE(texts_of(first).contains("No properties"));
    EXPECT_TRUE(texts_of(second).contains("in, aux"));
    EXPECT_TRUE(texts_of(second).contains("Password"));
    EXPECT_FALSE(texts_of(second).contains("No properties"));
    EXPECT_FALSE(texts_of(second).join(" ").contains("hunter2"));

    panel.clear();
    EXPECT_EQ(panel.cards_layout()->count(), 0);
}

TEST_F(Component_widgets_test, names_and_descriptions_holding_markup_are_shown_as_they_stand)
{
    // The first text serves as the name and the second as the description, for the component and
    // for its property alike.
    const QStringList texts = test::qt::markup_texts();
    auto model = std::make_shared<mdl::Component_description_model>();
    auto markup = test::qt::description("test::Markup", texts[0].toStdString());
    markup.set_description(texts[1].toStdString());
    markup.mutable_supportedproperties(0)->set_name(texts[0].toStdString());
    markup.mutable_supportedproperties(0)->set_description(texts[1].toStdString());
    model->add_description(markup);

    Component_description_list_widget panel;
    panel.set_model(model);
    panel.on_selection_component_description_changed({model->find_description("test::Markup")});
    // Every problem found is joined into one string, so a failure prints them all; an empty string
    // means there were none.
    for (const QString& text : texts)
        EXPECT_EQ(test::qt::markup_problems(&panel, text).join("; ").toStdString(), "") << text.toStdString();

    // The list's tool tip is the description, as it stands.
    Filtered_component_list_widget list;
    list.set_model(model);
    list.resize(600, 400);
    // The view needs a real size and has to be shown before visualRect gives a usable position for
    // the row.
    list.show();
    ASSERT_TRUE(wait_until([&] { return list.isVisible(); }));
    auto* view = list.list();
    const QModelIndex index = list.proxy()->index(0, 0);
    const QPoint at = view->visualRect(index).center();
    // The event takes the point twice, relative to the viewport and on the screen.
    QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QStyleOptionViewItem option;
    option.initFrom(view);
    // Calls the delegate directly instead of waiting for the mouse to rest on the row; true means
    // that it handled the event.
    ASSERT_TRUE(view->itemDelegate()->helpEvent(&help, view, option, index));
    // The tool tip may hold escaped rich text, so it is rendered first and the text a user would
    // read is compared, not the raw string.
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText(), texts[1]);
    // Tool tips are shared by the whole application, so this one is hidden before other tests run.
    QToolTip::hideText();
}

// Moves the process into a temporary folder for each test. The widgets are local to the test
// bodies, so they are gone before TearDown switches back, and the folder is removed later still,
// with the fixture.
class Component_location_test : public test::qt::Qt_test
{
  protected:
    QTemporaryDir folder;
    QString previous = QDir::currentPath();

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QDir::setCurrent(folder.path());
    }
    void TearDown() override { QDir::setCurrent(previous); }

    // Makes the record of a machine with the given host name; the tests use that name to tell the
    // locations files apart.
    static std::shared_ptr<keldo::msg::controlmessages::v1::Discovered_system_safe> system(const char* host)
    {
        auto record = std::make_shared<lyr::msg::sys::Discovered_system>();
        record->set_hostname(host);
        record->set_system(lyr::msg::sys::Discovered_system::SystemV2);
        return std::make_shared<keldo::msg::controlmessages::v1::Discovered_system_safe>(std::move(record));
    }
};

TEST_F(Component_location_test, the_locations_file_is_one_file_in_the_working_folder)
{
    // Characters that could lead out of the folder become underscores, one for one: the two dots
    // and the slash of "../evil" give "___evil", and in the last host both the backslash and the
    // newline are replaced, which leaves two underscores in a row before "component". The hyphen
    // in "lab-host" is kept.
    for (const auto& [host, file] :
         std::vector<std::pair<std::string, std::string>>{{"lab-host", "lab-host_component_location.cfg"},
                                                          {"../evil", "___evil_component_location.cfg"},
                                                          {"a/b", "a_b_component_location.cfg"},
                                                          {"a\\b\n", "a_b__component_location.cfg"}})
    {
        EXPECT_EQ(component_location_file_name(host), file) << host;
        Component_location_widget widget;
        auto record = system(host.c_str());
        widget.on_current_system_changed(record);
        // Adding a location writes the file at once; no button has to be pressed for the checks
        // below.
        widget.add_location("/opt/plugins");
        EXPECT_EQ(QFileInfo(widget.file_path()).absolutePath(), QDir(folder.path()).absolutePath()) << host;
        EXPECT_TRUE(QFile::exists(QDir(folder.path()).filePath(QString::fromStdString(file)))) << host;
    }
    // Four hosts, four files and no folder: no name was taken for a path, and no two hosts fell
    // onto the same file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 4);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 0);
}

TEST_F(Component_location_test, locations_are_kept_per_machine_and_sent_when_confirmed)
{
    Component_location_widget widget;
    auto lab = system("lab");
    widget.on_current_system_changed(lab);
    EXPECT_EQ(widget.location_list()->count(), 0);
    widget.add_location("/opt/Plugins");
    widget.add_location("/opt/plugins");
    widget.add_location("/srv/keldo_cmp_plg_clock.so");
    // Three were added but two are kept, because "/opt/Plugins" and "/opt/plugins" differ only in
    // case and count as one.
    ASSERT_EQ(widget.location_list()->count(), 2);

    // Created after the locations were added, so it counts the click alone.
    QSignalSpy confirmed(&widget, &Component_location_widget::location_list_changed);
    widget.ok_button()->click();
    EXPECT_EQ(confirmed.count(), 1);

    // Another machine has its own list; coming back reads the file again.
    auto other = system("other");
    widget.on_current_system_changed(other);
    EXPECT_EQ(widget.location_list()->count(), 0);
    widget.on_current_system_changed(lab);
    ASSERT_EQ(widget.location_list()->count(), 2);
    EXPECT_EQ(widget.location_list()->item(1)->text(), "/srv/keldo_cmp_plg_clock.so");

    widget.location_list()->item(0)->setSelected(true);
    widget.delete_button()->click();
    // Reads the file again, so the count that follows shows the deletion was saved and not just
    // taken off the screen. The same goes for clearing below.
    widget.reload();
    ASSERT_EQ(widget.location_list()->count(), 1);
    widget.clear_button()->click();
    widget.reload();
    EXPECT_EQ(widget.location_list()->count(), 0);

    // An unwritable file leaves the list shown as it is.
    QFile::remove(widget.file_path());
    // A folder of the same name makes opening the file fail for any user, which file permissions
    // would not do for an administrator.
    QDir().mkdir(widget.file_path());
    widget.add_location("/kept");
    EXPECT_EQ(widget.location_list()->count(), 1);
    // An unreadable one gives an empty list.
    widget.reload();
    EXPECT_EQ(widget.location_list()->count(), 0);
}

// The pattern itself does not settle the case; the caller adds the case-insensitive option, and
// "Clock.DYLIB" passes thanks to it.
TEST_F(Component_location_test, the_plugin_pattern_accepts_plugin_files_only)
{
    const QRegularExpression pattern(Component_location_widget::plugin_file_pattern(),
                                     QRegularExpression::CaseInsensitiveOption);
    for (const char* name : {"keldo_cmp_plg_clock.so", "clock.dll", "Clock.DYLIB"})
        EXPECT_TRUE(pattern.match(name).hasMatch()) << name;
    // Refused for a foreign ending, for no ending, and for an ending with no name before it.
    for (const char* name : {"notes.txt", "clock", ".so"})
        EXPECT_FALSE(pattern.match(name).hasMatch()) << name;
}

} // namespace
} // namespace keldo::gui::cmp
