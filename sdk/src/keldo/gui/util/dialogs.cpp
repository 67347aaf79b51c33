/*
 * Passes each dialog request to the installed hook or, without one, to Qt's modal dialogs. The
 * hook is looked up on every call, so a new one applies from the next request on.
 */
#include "keldo/gui/util/dialogs.h"

#include "keldo/gui/util/plain_text.h"

#include <QFileDialog>

namespace keldo::gui::util
{
namespace
{

// Created empty on first use and returned by reference, so that the setter can replace it in
// place.
File_dialog_hook& file_dialog_hook()
{
    static File_dialog_hook hook;
    return hook;
}

Message_box_hook& message_box_hook()
{
    static Message_box_hook hook;
    return hook;
}

} // namespace

void set_file_dialog_hook(File_dialog_hook hook)
{
    file_dialog_hook() = std::move(hook);
}

void set_message_box_hook(Message_box_hook hook)
{
    message_box_hook() = std::move(hook);
}

QString choose_file(const File_dialog_request& request)
{
    if (file_dialog_hook())
        return file_dialog_hook()(request);
    if (request.mode == File_dialog_mode::save)
        return QFileDialog::getSaveFileName(request.parent, request.title, request.folder, request.filter);
    return QFileDialog::getOpenFileName(request.parent, request.title, request.folder, request.filter);
}

QMessageBox::StandardButton show_message_box(const Message_box_request& request)
{
    // The hook receives the texts as the caller gave them, before verbatim is applied.
    if (message_box_hook())
        return message_box_hook()(request);
    // The texts often name what a peer or a file gave: shown as they stand.
    QMessageBox box(request.icon, request.title, verbatim(request.text), request.buttons, request.parent);
    box.setInformativeText(verbatim(request.informative_text));
    // Blocks in a nested event loop until the box is closed, so other events of the GUI thread are
    // still handled meanwhile.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void show_warning(QWidget* parent, const QString& title, const QString& text, const QString& informative_text)
{
    Message_box_request request;
    request.parent = parent;
    request.icon = QMessageBox::Warning;
    request.title = title;
    request.text = text;
    request.informative_text = informative_text;
    // The result is dropped, as the default Ok is the sole button.
    show_message_box(request);
}

} // namespace keldo::gui::util
