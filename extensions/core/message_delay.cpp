#include "message_delay.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/run/simple_blocking_runnable.h"
#include "keldo/run/steady_period.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace keldo::xtn::core
{

namespace
{
const std::string queue_size_key = "queue_size_id";
const std::string delay_key = "delay_id";

const char* const delay_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)svg"
    R"svg(<circle cx="12" cy="13" r="8" fill="none" stroke="#ffffff" stroke-width="2"/>)svg"
    R"svg(<path d="M12 9v4l3 2M9 3h6" fill="none" stroke="#ffffff" stroke-width="2"/></svg>)svg";

std::int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::chrono::steady_clock::time_point steady_time(std::int64_t ns)
{
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ns)));
}

// The worker's runnable: its stop first halts the worker, which may be
// waiting out a delay, so that the runnable ends within a step.
class Delay_worker_runnable final : public run::Simple_blocking_runnable
{
  public:
    Delay_worker_runnable(Body body, std::function<void()> halt)
        : Simple_blocking_runnable(std::move(body), 0.0), halt_(std::move(halt))
    {
    }

    void stop() override
    {
        halt_();
        Simple_blocking_runnable::stop();
    }

  private:
    std::function<void()> halt_;
};
} // namespace

const cmp::Component_info& Core_message_delay_component::static_component_info()
{
    static const cmp::Component_info info(
        "keldo::xtn::core::Core_message_delay_component",
        cmp::builtin::make_pipes({{"input", {"base_type_safe"}, "Input", "Input."}}),
        cmp::builtin::make_pipes({{"output", {"base_type_safe"}, "Output", "Output."}}),
        cmp::message_processing_policy::Exclusive, "Message delay",
        "Delays the message for a specified amount of time.", {cmp::Component_keyword::control()},
        delay_icon);
    return info;
}

Core_message_delay_component::Core_message_delay_component(const cmp::Property_id_to_value_map* values)
    : Component(values), throttle_(boost::posix_time::microseconds(4000000))
{
    add_property(queue_size_key, cmp::prop::make_unsigned_property(
                                     "Queue size", "Max number of messages allowed in the queue.", 20));
    add_property(delay_key, cmp::prop::make_double_property("Delay", "The delay in seconds.", 1.0));
}

Core_message_delay_component::~Core_message_delay_component()
{
    // The worker uses the members of this class, which go before the base
    // stops the runnables.
    stop_component();
}

bool Core_message_delay_component::initialize(const cmp::Component_context&)
{
    const std::uint32_t queue_size = cmp::prop::read_unsigned(properties(), queue_size_key);
    double delay = cmp::prop::read_double(properties(), delay_key);
    // A negative delay means the default; NaN and infinity have no time to wait out.
    if (!(delay >= 0.0) || !std::isfinite(delay))
        delay = 1.0;
    delay_seconds_ = delay;
    // Beyond what the clock holds the delay is the longest it can wait: no
    // conversion of such a number is left to undefined behaviour.
    delay_ = run::steady_duration(delay);
    whole_second_steps_ = delay < 2.0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(delay_).count();
    ring_ = std::make_unique<Ring>(queue_size);
    return true;
}

cmp::Component::Blocking_runnables
Core_message_delay_component::create_blocking_runnables(const cmp::Component_context&)
{
    return {std::make_shared<Delay_worker_runnable>([this] { worker_step(); }, [this] { halt_worker(); })};
}

bool Core_message_delay_component::start()
{
    is_running_ = true;
    return true;
}

void Core_message_delay_component::halt_worker()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        is_running_ = false;
    }
    wake_.notify_all();
}

bool Core_message_delay_component::stop()
{
    // The worker's runnable has ended before the component stops, so the
    // emptying below never overlaps a pop of the worker.
    halt_worker();
    if (ring_)
        ring_->consume_all([](const Delayed_message&) {});
    return true;
}

bool Core_message_delay_component::process_message_exclusive(const std::string& input_pipe_id,
                                                             const Input_message& message,
                                                             const cmp::Delivery_record&)
{
    if (input_pipe_id != "input" || !ring_)
        return true;
    if (!ring_->push(Delayed_message{steady_now_ns(), message}))
    {
        log::Log_record_header header(log::Severity::Error);
        log::apply_log_throttle(header, throttle_);
        log::log_message(header, make_log_message("Message queue is full, message is dropped."));
        return false;
    }
    wake_.notify_all();
    return true;
}

bool Core_message_delay_component::wait_running_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (is_running_)
    {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return true;
        wake_.wait_for(lock, run::wait_slice(now, deadline));
    }
    return false;
}

void Core_message_delay_component::worker_step()
{
    Delayed_message entry;
    if (ring_ && ring_->pop(entry))
    {
        const auto arrival = steady_time(entry.arrival_ns);
        const auto deadline = run::deadline_after(arrival, delay_);
        auto step = arrival;
        for (std::int64_t k = 1; k <= whole_second_steps_; ++k)
        {
            step = run::deadline_after(step, std::chrono::seconds(1));
            if (!is_running_ || !wait_running_until(step))
                return;
        }
        std::this_thread::sleep_until(deadline);
        forward("input", entry.message, entry.message, "output");
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(1),
                   [this] { return !is_running_.load() || (ring_ && ring_->read_available() > 0); });
}

} // namespace keldo::xtn::core
