/*
 * Clicks a file selection widget twice with scripted dialog answers, first a path and then
 * nothing, and checks what it requests, emits, shows and stores. The second click builds on the
 * first: its dialog starts from the path stored under last_location_key. One captured request and
 * one signal spy serve both clicks.
 */
#include "keldo/gui/util/file_selection_widget.h"

#include "support/qt/qt_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>

Q_DECLARE_METATYPE(std::string)

namespace keldo::gui::util
{
namespace
{

class File_selection_widget_test : public test::qt::Qt_test
{
  protected:
    void click() { widget.findChild<QPushButton*>("limited_size")->click(); }
    QString shown() const { return widget.findChild<QLineEdit*>()->text(); }

    File_selection_widget widget{nullptr, 0, "Setup file", QStringLiteral("Setups (*.xml)")};
};

TEST_F(File_selection_widget_test, remembers_the_chosen_location_and_a_cancel_empties_the_field)
{
    // Settings outlive a run; a leftover path would replace the documents folder expected from the
    // first dialog.
    QSettings().remove("last_location_key");
    File_dialog_request asked;
    test::qt::Qt_test_environment::set_file_dialog_answer(
        [&](const File_dialog_request& request)
        {
            asked = request;
            return QStringLiteral("/tmp/setups/a.xml");
        });
    // The spy resolves the signal's argument types when constructed, so std::string is registered
    // first.
    qRegisterMetaType<std::string>();
    QSignalSpy selected(&widget, &File_selection_widget::path_selected);
    click();
    EXPECT_EQ(asked.title, "Open File");
    EXPECT_EQ(asked.filter, "Setups (*.xml)");
    EXPECT_EQ(asked.folder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].value<std::string>(), "/tmp/setups/a.xml");
    EXPECT_EQ(shown(), "/tmp/setups/a.xml");
    EXPECT_EQ(QSettings().value("last_location_key").toString(), "/tmp/setups/a.xml");

    test::qt::Qt_test_environment::set_file_dialog_answer(
        [&](const File_dialog_request& request)
        {
            asked = request;
            return QString();
        });
    click();
    // The whole file path comes back as the folder, not its directory.
    EXPECT_EQ(asked.folder, "/tmp/setups/a.xml");
    // A cancel emits too, with an empty path, so listeners can drop the earlier choice.
    EXPECT_EQ(selected.last()[0].value<std::string>(), "");
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(QSettings().value("last_location_key").toString(), "/tmp/setups/a.xml");
    EXPECT_EQ(widget.findChild<QLabel*>("subtitle_widget")->text(), "Setup file");
}

} // namespace
} // namespace keldo::gui::util
