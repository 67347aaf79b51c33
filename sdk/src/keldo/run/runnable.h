// The SDK's unit of long-lived work: something that can be started and
// stopped and that says whether its start blocks.
#pragma once

namespace keldo::run
{

class Runnable
{
  public:
    // Values of type().
    static constexpr int blocking = 0;
    static constexpr int non_blocking = 1;

    virtual ~Runnable() = default;

    // 0: start does not return until the work has ended; 1: start returns at
    // once and the work goes on elsewhere.
    virtual int type() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace keldo::run
