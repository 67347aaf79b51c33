/*
 * Runs the open or save dialog for pipeline files and carries the last choice over to the next
 * dialog, also across program runs, through QSettings.
 */
#include "keldo/gui/gbu/ui/pipeline_file_actions.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace keldo::gui::gbu::ui
{

namespace
{
const char* const last_location_key = "last_location_key";
}

QString choose_pipeline_file(QWidget* parent, util::File_dialog_mode mode)
{
    QSettings settings;
    util::File_dialog_request request;
    request.parent = parent;
    request.mode = mode;
    request.title = mode == util::File_dialog_mode::open ? "Open Keldo Pipeline" : "Save Keldo Pipeline";
    // Until a file has been chosen, the dialog starts in the user's documents folder.
    request.folder =
        settings.value(last_location_key, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .toString();
    request.filter = "Keldo Pipeline (*.kdp);;All files (*.*)";
    const QString answer = util::choose_file(request);
    // Cancelling leaves the remembered path as it was.
    if (!answer.isEmpty())
        settings.setValue(last_location_key, QFileInfo(answer).absoluteFilePath());
    return answer;
}

} // namespace keldo::gui::gbu::ui
