/*
 * Prepares the process around a Qt test: folders and platform variables before the application
 * object exists, URL handlers after it, and hooks that answer dialogs in between. The order
 * matters because Qt picks its platform from the environment when the application is made. The
 * default hooks report a dialog through one function shared by the process and then refuse it; a
 * test's own hooks stay in place until the defaults are restored or the environment ends.
 */
#include "support/qt/qt_test_environment.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <filesystem>

namespace keldo::test::qt
{
namespace
{

// The default hooks capture nothing and look the reporter up here at each call, so restoring them
// needs no environment object.
std::function<void(const QString&)>& unexpected()
{
    static std::function<void(const QString&)> report;
    return report;
}

// The 0 keeps a value that is already set: with QT_QPA_PLATFORM=xcb given from outside,
// "offscreen" is not applied.
void set_default(const char* name, const std::string& value)
{
    ::setenv(name, value.c_str(), 0);
}

void set(const char* name, const std::filesystem::path& value)
{
    std::filesystem::create_directories(value);
    ::setenv(name, value.c_str(), 1);
}

const char* const url_schemes[] = {"http", "https", "file", "mailto", "ftp", "ssh", "keldo"};

} // namespace

Captured_urls& Captured_urls::instance()
{
    // Not deleted, so the handlers registered with QDesktopServices keep a live receiver until the
    // process ends.
    static Captured_urls* urls = new Captured_urls;
    return *urls;
}

QList<QUrl> Captured_urls::take()
{
    QList<QUrl> taken;
    taken.swap(urls_);
    return taken;
}

void Captured_urls::install()
{
    for (const char* scheme : url_schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

void Captured_urls::open(const QUrl& url)
{
    urls_ << url;
}

Qt_test_environment::Qt_test_environment(std::function<void(const QString&)> unexpected_dialog)
{
    unexpected() = std::move(unexpected_dialog);
    const auto& home = folder_.path();
    set("HOME", home);
    set("XDG_CONFIG_HOME", home / ".config");
    set("XDG_DATA_HOME", home / ".local/share");
    set("XDG_CACHE_HOME", home / ".cache");
    set("XDG_STATE_HOME", home / ".local/state");
    set("XDG_RUNTIME_DIR", home / "runtime");
    // Qt expects mode 0700 on the runtime folder, while the mode of a newly created one depends on
    // the umask.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    // Without a display: the offscreen platform and Qt Quick's software
    // renderer, unless the test's command line names others (xvfb).
    set_default("QT_QPA_PLATFORM", "offscreen");
    // The variable is set by now, so getenv does not return null here.
    if (std::string(std::getenv("QT_QPA_PLATFORM")) == "offscreen")
        set_default("QT_QUICK_BACKEND", "software");
    QStandardPaths::setTestModeEnabled(true);
    restore_default_answers();
}

Qt_test_environment::~Qt_test_environment()
{
    keldo::gui::util::set_file_dialog_hook({});
    keldo::gui::util::set_message_box_hook({});
}

void Qt_test_environment::application_available()
{
    QStandardPaths::setTestModeEnabled(true);
    Captured_urls::instance().install();
}

void Qt_test_environment::set_file_dialog_answer(keldo::gui::util::File_dialog_hook hook)
{
    keldo::gui::util::set_file_dialog_hook(std::move(hook));
}

void Qt_test_environment::set_message_box_answer(keldo::gui::util::Message_box_hook hook)
{
    keldo::gui::util::set_message_box_hook(std::move(hook));
}

void Qt_test_environment::restore_default_answers()
{
    keldo::gui::util::set_file_dialog_hook(
        [](const keldo::gui::util::File_dialog_request& request)
        {
            // Calling an empty std::function throws, so without a reporter the dialog is refused
            // silently.
            if (unexpected())
                unexpected()(QStringLiteral("file dialog \"%1\"").arg(request.title));
            return QString();
        });
    keldo::gui::util::set_message_box_hook(
        [](const keldo::gui::util::Message_box_request& request)
        {
            if (unexpected())
                unexpected()(QStringLiteral("message box \"%1\": %2").arg(request.title, request.text));
            return QMessageBox::Cancel;
        });
}

} // namespace keldo::test::qt
