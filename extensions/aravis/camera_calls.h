// Calls to a camera made for control requests, on a thread of their own: a
// control request waits for its call a short time only, so that a camera that
// has stopped answering, whose every call waits out Aravis's time-outs, holds
// up no other control request of the service.
#pragma once

#include "keldo/log/severity.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace keldo::xtn::aravis
{

class Camera_calls
{
  public:
    enum class Outcome
    {
        Done,    // the call ended within the wait
        Pending, // the call goes on after the wait, on the calls' thread
        Busy,    // an earlier call was still under way: this one was not made
    };

    // How a call logs: a line logged while the owner of the calls exists,
    // and dropped once it has gone (the process may be ending meanwhile).
    using Report = std::function<void(log::Severity, const std::string&)>;
    using Call = std::function<void(const Report&)>;

    explicit Camera_calls(std::chrono::milliseconds wait);
    // A call under way ends on its own thread, silent from then on; it must
    // hold what it uses.
    ~Camera_calls();

    Camera_calls(const Camera_calls&) = delete;
    Camera_calls& operator=(const Camera_calls&) = delete;

    // Makes the call on the calls' thread, one at a time, and waits for it up
    // to the wait given at construction. A std::exception out of the call is
    // reported at Error and goes no further.
    Outcome run(Call call);

    std::chrono::milliseconds wait() const { return wait_; }

  private:
    struct State;
    std::chrono::milliseconds wait_;
    std::shared_ptr<State> state_;
};

} // namespace keldo::xtn::aravis
