// What every Qt test of the GUI runs in: its own temporary HOME and XDG
// folders with QStandardPaths' test mode (no real profile or settings are
// touched), the offscreen platform unless the test names another, dialogs
// answered by hooks instead of a person, and opened URLs caught instead of
// handed to a browser.
#pragma once

#include "keldo/gui/util/dialogs.h"
#include "support/temporary_folder.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace keldo::test::qt
{

// Receives every URL the program asks the desktop to open.
class Captured_urls : public QObject
{
    Q_OBJECT

  public:
    static Captured_urls& instance();
    // The URLs opened since the last take, in order; the list is emptied.
    QList<QUrl> take();
    // Routes the schemes a program opens to this object (after the application exists).
    void install();

  public slots:
    void open(const QUrl& url);

  private:
    QList<QUrl> urls_;
};

class Qt_test_environment
{
  public:
    // Before the application object: sets HOME, the XDG folders and the
    // platform defaults. unexpected_dialog is told of a dialog that no test
    // hook answered (it is then cancelled).
    explicit Qt_test_environment(std::function<void(const QString&)> unexpected_dialog);
    ~Qt_test_environment();

    // After the application object: the URL handlers and the test mode.
    void application_available();

    const std::filesystem::path& home() const { return folder_.path(); }

    // A test answers the next dialogs itself; restore() brings the
    // refusing defaults back.
    static void set_file_dialog_answer(keldo::gui::util::File_dialog_hook hook);
    static void set_message_box_answer(keldo::gui::util::Message_box_hook hook);
    static void restore_default_answers();

  private:
    Temporary_folder folder_;
};

} // namespace keldo::test::qt
