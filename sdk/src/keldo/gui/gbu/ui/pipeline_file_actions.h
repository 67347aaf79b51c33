// The graph editor's three pipeline file actions, served with the file
// dialogs before anything reaches the controller: "LOAD_PIPELINE" and
// "SAVE_AS_PIPELINE" ask for a file (starting where the last chosen file
// was, setting "last_location_key") and have the window load or save it
// (load_pipeline_file, save_pipeline_file, which show a failure to the
// user); "SAVE_PIPELINE" does nothing (false); any other text
// goes on as the window's system_action_requested, whose result is answered.
#pragma once

#include "keldo/gui/util/dialogs.h"

#include <QString>
#include <QWidget>

#include <string>

namespace keldo::gui::gbu::ui
{

// The file chosen in the "Open Keldo Pipeline" or "Save Keldo Pipeline"
// dialog (filter "Keldo Pipeline (*.kdp);;All files (*.*)"), empty when
// cancelled; a choice is remembered, made absolute, under "last_location_key".
QString choose_pipeline_file(QWidget* parent, util::File_dialog_mode mode);

template <typename Window> bool handle_file_action(Window& window, const QString& action)
{
    if (action == "SAVE_PIPELINE")
        return false;
    if (action == "LOAD_PIPELINE" || action == "SAVE_AS_PIPELINE")
    {
        const bool load = action == "LOAD_PIPELINE";
        const QString path =
            choose_pipeline_file(&window, load ? util::File_dialog_mode::open : util::File_dialog_mode::save);
        if (!path.isEmpty())
        {
            if (load)
                window.load_pipeline_file(path);
            else
                window.save_pipeline_file(path);
        }
        return true;
    }
    return emit window.system_action_requested(action.toStdString());
}

} // namespace keldo::gui::gbu::ui
