// The GUI tests' own set-up: nothing of a real profile is touched, no URL
// reaches a browser and no dialog waits for a person.
#include "keldo/gui/util/dialogs.h"
#include "support/qt/qt_test.h"

#include <QDesktopServices>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest-spi.h>

namespace keldo::test::qt
{
namespace
{

class Qt_test_environment_test : public Qt_test
{
};

TEST_F(Qt_test_environment_test, settings_and_folders_are_the_tests_own)
{
    const QString home = QString::fromLocal8Bit(qgetenv("HOME"));
    EXPECT_TRUE(home.contains("keldo-test-")) << home.toStdString();
    EXPECT_TRUE(QStandardPaths::isTestModeEnabled());
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation).startsWith(home));
    QSettings settings;
    settings.setValue("probe", 1);
    // Writes the probe out now, so that the file whose path is checked next has really been used.
    settings.sync();
    EXPECT_TRUE(settings.fileName().startsWith(home)) << settings.fileName().toStdString();
}

TEST_F(Qt_test_environment_test, opened_urls_are_caught_and_unanswered_dialogs_fail_the_test)
{
    // Drops what was caught earlier, since the comparison below expects exactly one URL.
    Captured_urls::instance().take();
    // The .invalid domain is reserved and never resolves.
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl("https://keldo.invalid/help")));
    EXPECT_EQ(Captured_urls::instance().take(), (QList<QUrl>{QUrl("https://keldo.invalid/help")}));

    keldo::gui::util::Message_box_request request;
    request.title = "Shutting down";
    // Passes only if exactly one failure with this text is raised. The inner EXPECT_EQ must
    // therefore hold: an unanswered box has to return Cancel, or a second failure would be
    // counted.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(keldo::gui::util::show_message_box(request), QMessageBox::Cancel),
                            "A dialog no test answered: message box \"Shutting down\"");
    Qt_test_environment::set_message_box_answer([](const auto&) { return QMessageBox::Yes; });
    // The same request now returns the answer that was set, and raises no failure.
    EXPECT_EQ(keldo::gui::util::show_message_box(request), QMessageBox::Yes);
}

} // namespace
} // namespace keldo::test::qt
