// keldo_app_mwb_exe's program in process with its own servers off (no server
// of its own, no discoverer), in a test environment where any dialog fails
// the test. The check runs on the GUI thread with the main window's modules
// panel, which shows while a system is connected; the program quits when the
// check returns. Header only: its users link keldo_mwb_gui and
// keldo_qt_test_support.
#pragma once

#include "application.h"
#include "main_window.h"

#include "support/qt/meshwright_in_process.h"
#include "support/qt/qt_test_environment.h"

#include <QObject>
#include <QQmlApplicationEngine>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace keldo::test::qt
{

// The program's path is its own name. Gives the program's exit code.
inline int
run_meshwright_alone(std::string program,
                     const std::function<void(app::mwb::gui::Program_objects&, QObject* modules)>& check)
{
    Qt_test_environment environment{[](const QString& dialog)
                                    { ADD_FAILURE() << "unexpected dialog " << dialog.toStdString(); }};
    return run_meshwright_in_process(
        {std::move(program), "--v2-server", "off", "--discoverer-service", "off"},
        [&](app::mwb::gui::Program_objects& objects)
        {
            environment.application_available();
            QObject* root = objects.window.engine()->rootObjects().value(0);
            ASSERT_NE(root, nullptr);
            QObject* modules = root->property("modulesPanel").value<QObject*>();
            ASSERT_NE(modules, nullptr);
            check(objects, modules);
        });
}

} // namespace keldo::test::qt
