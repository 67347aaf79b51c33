// The frames waiting for the line, and the two inactivity timers that queue
// the frame ending a continuous movement (zoom, focus, tracking, roll) once
// no command of its kind has come for a few tenths of a second.
#pragma once

#include "pb2stabilizerpro.h"

#include "keldo/catching_combiner.h"

#include <boost/signals2/signal.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace keldo::cmp::plg::stabilizerpro
{

// Shared by the component and both timers; every operation takes its lock.
class Stabilizerpro_command_queue
{
  public:
    using Send_signal = boost::signals2::signal<void(const std::shared_ptr<Builder>&),
                                                keldo::detail::Catching_combiner<void>>;

    static constexpr std::uint64_t default_capacity = 1000;

    // A capacity below 1 counts as 1.
    explicit Stabilizerpro_command_queue(std::uint64_t capacity = default_capacity);

    // Appends at the back and trims.
    void push(std::shared_ptr<Builder> builder);
    // Appends all in order under one lock and trims once.
    void push(const Builders& builders);

    // Takes the front builder, raises send with it while the lock is held
    // (the slot writes the frame) and returns its wait flag; nothing when the
    // queue is empty.
    std::optional<std::int32_t> send_next();

    Send_signal& send() { return send_; }
    std::size_t size() const;
    std::uint64_t capacity() const { return capacity_; }
    // The builders in order, for inspection.
    std::deque<std::shared_ptr<Builder>> entries() const;

  private:
    // While capacity or more builders wait, drops the oldest that does not
    // end a movement, and only when all of them do, the oldest.
    void trim();

    mutable std::mutex mutex_;
    Send_signal send_;
    const std::uint64_t capacity_;
    std::deque<std::shared_ptr<Builder>> queue_;
};

// The body of the component's 1 ms runnable: at most one frame a run. After
// a frame that is answered, waits until no reply is being handled, for at
// most the wait; false when the wait ran out (the next frame goes anyway).
bool send_next_command(Stabilizerpro_command_queue& queue, std::timed_mutex& reply_lock,
                       std::chrono::nanoseconds wait);

// Channels 0 (zoom wide), 1 (zoom tele), 3 and 4 (focus) and 15 (tracking
// re-send); a touched channel gets its stop frame queued on the threshold's
// tick after its last touch.
class Stabilizerpro_timeout_service
{
  public:
    static constexpr std::int32_t channel_count = 16;
    static constexpr std::uint64_t default_threshold = 3;
    // Seconds between ticks.
    static constexpr double period = 0.1;

    explicit Stabilizerpro_timeout_service(std::shared_ptr<Stabilizerpro_command_queue> queue,
                                           std::uint64_t threshold = default_threshold);

    // A channel outside 0 to 15 throws std::out_of_range.
    void touch(std::int32_t channel);
    void set_enabled(std::int32_t channel, bool enabled);
    // One tick, every channel in ascending order.
    void run_once();
    // Queues the channel's stop frame: camera command 2 for channels 0 and
    // 1, 5 for 3 and 4, 15 for 15; nothing for the others.
    void send_stop(std::int32_t channel);

  private:
    static std::size_t index(std::int32_t channel);

    std::mutex mutex_;
    std::shared_ptr<Stabilizerpro_command_queue> queue_;
    std::array<std::uint64_t, channel_count> counters_{};
    std::array<std::int32_t, channel_count> active_{};
    std::array<bool, channel_count> enabled_;
    const std::uint64_t threshold_;
};

// The roll of the D-pad: the neutral control frame (all modes 0) is queued on
// the threshold's tick after the last touch.
class Stabilizerpro_timeout_service_roll
{
  public:
    static constexpr std::uint64_t default_threshold = 5;
    static constexpr double period = 0.1;

    explicit Stabilizerpro_timeout_service_roll(std::shared_ptr<Stabilizerpro_command_queue> queue,
                                                std::uint64_t threshold = default_threshold);

    void touch();
    void run_once();

  private:
    std::mutex mutex_;
    std::shared_ptr<Stabilizerpro_command_queue> queue_;
    std::uint64_t counter_ = 0;
    const std::uint64_t threshold_;
    std::int32_t armed_ = 0;
};

} // namespace keldo::cmp::plg::stabilizerpro
