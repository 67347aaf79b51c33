// The GUI's modal dialogs go through these calls, so that tests can answer
// them (a hook) and nothing waits for a person. Without a hook the
// platform's dialog is shown.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace keldo::gui::util
{

enum class File_dialog_mode
{
    open = 0,
    save = 1,
};

struct File_dialog_request
{
    QWidget* parent = nullptr;
    File_dialog_mode mode = File_dialog_mode::open;
    QString title;
    QString folder;
    QString filter;
};

struct Message_box_request
{
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    // Shown below the text; empty for none.
    QString informative_text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

// The chosen path, empty when cancelled.
using File_dialog_hook = std::function<QString(const File_dialog_request&)>;
// The button pressed.
using Message_box_hook = std::function<QMessageBox::StandardButton(const Message_box_request&)>;

// Empty hooks bring the platform's dialogs back. GUI thread only.
void set_file_dialog_hook(File_dialog_hook hook);
void set_message_box_hook(Message_box_hook hook);

QString choose_file(const File_dialog_request& request);
QMessageBox::StandardButton show_message_box(const Message_box_request& request);
// A message box with the warning icon and an OK button.
void show_warning(QWidget* parent, const QString& title, const QString& text,
                  const QString& informative_text);

} // namespace keldo::gui::util
