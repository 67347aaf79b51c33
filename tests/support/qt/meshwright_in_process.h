// keldo_app_mwb_exe's program run in the test's process: the step runs on the
// GUI thread once the event loop is about to start, then the program closes
// its windows and quits. Header only: its users link keldo_mwb_gui.
#pragma once

#include "application.h"

#include <QApplication>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace keldo::test::qt
{

// The arguments start with the program's path (its own name). Gives the
// program's exit code.
inline int run_meshwright_in_process(std::vector<std::string> arguments,
                                     const std::function<void(app::mwb::gui::Program_objects&)>& step)
{
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(arguments.size());
    app::mwb::gui::Start_hooks hooks;
    hooks.before_loop = [&](app::mwb::gui::Program_objects& objects)
    {
        QTimer::singleShot(0,
                           [&]
                           {
                               if (step)
                                   step(objects);
                               QApplication::closeAllWindows();
                               QApplication::quit();
                           });
    };
    return app::mwb::gui::run_meshwright(argc, argv.data(), hooks);
}

} // namespace keldo::test::qt
