// Waiting on a condition in a test that runs on Qt's GUI thread: the events
// are handled meanwhile, so that queued signals, timers and sockets move on.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>

namespace keldo::test::qt
{

// Runs Qt's events until the condition holds; false after the timeout.
inline bool wait_with_events(const std::function<bool()>& condition, int timeout_ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace keldo::test::qt
