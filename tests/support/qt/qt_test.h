// The fixture of the GUI's GoogleTest programs: the process's QApplication
// (made by the test main in its Qt_test_environment) and ways to let its
// event loop run.
#pragma once

#include "support/qt/event_wait.h"
#include "support/qt/qt_test_environment.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

namespace keldo::test::qt
{

class Qt_test : public ::testing::Test
{
  protected:
    ~Qt_test() override { Qt_test_environment::restore_default_answers(); }

    static QApplication& application() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

    // Handles pending events, the deferred deletions among them.
    static void process_events()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // Runs the event loop until the condition holds or the time is up.
    static bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000)
    {
        return wait_with_events(condition, timeout_ms);
    }
};

} // namespace keldo::test::qt
