// Message delay: holds every input message for the configured time and then
// forwards it unchanged, in arrival order. A bounded single-producer
// single-consumer ring sits between the delivering thread and the worker
// that releases the messages.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/log/log_throttle.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace keldo::xtn::core
{

class Core_message_delay_component final : public cmp::Component
{
  public:
    static const cmp::Component_info& static_component_info();

    explicit Core_message_delay_component(const cmp::Property_id_to_value_map* values);
    ~Core_message_delay_component() override;

    const cmp::Component_info& get_component_info() const override { return static_component_info(); }

    // One pass of the worker: releases the oldest message when its time has
    // come, or waits up to a second for one to arrive.
    void worker_step();

  protected:
    bool initialize(const cmp::Component_context& context) override;
    Blocking_runnables create_blocking_runnables(const cmp::Component_context& context) override;
    bool start() override;
    bool stop() override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    struct Delayed_message
    {
        std::int64_t arrival_ns = 0; // steady clock
        Input_message message;
    };
    using Ring = boost::lockfree::spsc_queue<Delayed_message>;

    // Clears the running flag and wakes the worker, so that the worker's
    // runnable can end before the ring is emptied.
    void halt_worker();
    // Waits until the steady time or until the component stops; false when it stopped.
    bool wait_running_until(std::chrono::steady_clock::time_point deadline);

    double delay_seconds_ = 1.0;
    // The delay on the steady clock: clamped to the longest the clock holds.
    std::chrono::steady_clock::duration delay_ = std::chrono::seconds(1);
    std::int64_t whole_second_steps_ = 0;
    std::unique_ptr<Ring> ring_;
    std::atomic<bool> is_running_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    log::Log_throttle throttle_;
};

} // namespace keldo::xtn::core
