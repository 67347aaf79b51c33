// How long a test's GUI thread went without answering a timer: the longest
// time between two ticks of a 5 ms timer (and since the last one), while the
// test lets the events run.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace keldo::test::qt
{

class Tick_gaps
{
  public:
    Tick_gaps()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(5);
        since_.start();
    }
    // In milliseconds.
    qint64 longest() const { return std::max(longest_, since_.elapsed()); }

  private:
    void tick()
    {
        longest_ = std::max(longest_, since_.elapsed());
        since_.restart();
    }

    QTimer timer_;
    QElapsedTimer since_;
    qint64 longest_ = 0;
};

} // namespace keldo::test::qt
