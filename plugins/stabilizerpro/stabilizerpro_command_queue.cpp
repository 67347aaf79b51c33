/*
 * Holds outgoing frames in order, hands them one at a time to the send signal, and adds a stop
 * frame when a movement's commands cease. The sending loop takes the front frame through
 * send_next_command(). Touching a timer restarts its count, and the tick that reaches the
 * threshold pushes the frame once. Timers push while holding their own lock, and the send signal
 * runs under the queue's, so a slot on it must neither touch a timer nor call a locking method of
 * the queue.
 */
#include "stabilizerpro_command_queue.h"

#include <stdexcept>
#include <string>

namespace keldo::cmp::plg::stabilizerpro
{

using ptc::stabilizerpro::Long_command_builder;

// trim() computes capacity_ - 1 in unsigned arithmetic, where 0 would wrap round.
Stabilizerpro_command_queue::Stabilizerpro_command_queue(std::uint64_t capacity)
    : capacity_(capacity > 0 ? capacity : 1)
{
}

void Stabilizerpro_command_queue::push(std::shared_ptr<Builder> builder)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(builder));
    trim();
}

void Stabilizerpro_command_queue::push(const Builders& builders)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.insert(queue_.end(), builders.begin(), builders.end());
    trim();
}

std::optional<std::int32_t> Stabilizerpro_command_queue::send_next()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty())
        return std::nullopt;
    const std::shared_ptr<Builder> builder = std::move(queue_.front());
    // Removed before the signal is raised, so a frame whose write fails is not tried again.
    queue_.pop_front();
    send_(builder);
    return builder->fire_and_forget();
}

std::size_t Stabilizerpro_command_queue::size() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

std::deque<std::shared_ptr<Builder>> Stabilizerpro_command_queue::entries() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return queue_;
}

void Stabilizerpro_command_queue::trim()
{
    // At the default capacity of 1000, the thousandth frame makes the excess 1000 - 999 = 1, so
    // 999 remain.
    if (queue_.size() < capacity_)
        return;
    // One pass: the oldest builders that end no movement go first.
    std::size_t excess = queue_.size() - static_cast<std::size_t>(capacity_ - 1);
    std::deque<std::shared_ptr<Builder>> kept;
    for (auto& builder : queue_)
    {
        if (excess > 0 && !builder->ends_movement())
        {
            --excess;
            continue;
        }
        kept.push_back(std::move(builder));
    }
    // Excess left over here means that only frames ending a movement were kept, so the oldest of
    // those go.
    for (; excess > 0 && !kept.empty(); --excess)
        kept.pop_front();
    queue_.swap(kept);
}

bool send_next_command(Stabilizerpro_command_queue& queue, std::timed_mutex& reply_lock,
                       std::chrono::nanoseconds wait)
{
    const auto flag = queue.send_next();
    // Flag 0 marks a frame that is answered; an empty queue or another flag needs no wait.
    if (!flag || *flag != 0)
        return true;
    // The lock is taken only to learn that no reply is being handled, and is released at once.
    if (!reply_lock.try_lock_until(std::chrono::steady_clock::now() + wait))
        return false;
    reply_lock.unlock();
    return true;
}

Stabilizerpro_timeout_service::Stabilizerpro_timeout_service(
    std::shared_ptr<Stabilizerpro_command_queue> queue, std::uint64_t threshold)
    : queue_(std::move(queue)), threshold_(threshold)
{
    enabled_.fill(true);
}

std::size_t Stabilizerpro_timeout_service::index(std::int32_t channel)
{
    if (channel < 0 || channel >= channel_count)
        throw std::out_of_range("No timeout channel " + std::to_string(channel) + ".");
    return static_cast<std::size_t>(channel);
}

void Stabilizerpro_timeout_service::touch(std::int32_t channel)
{
    const std::size_t i = index(channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    counters_[i] = 0;
    active_[i] = 1;
}

void Stabilizerpro_timeout_service::set_enabled(std::int32_t channel, bool enabled)
{
    const std::size_t i = index(channel);
    const std::lock_guard<std::mutex> lock(mutex_);
    enabled_[i] = enabled;
}

void Stabilizerpro_timeout_service::run_once()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (std::int32_t channel = 0; channel < channel_count; ++channel)
    {
        const auto i = static_cast<std::size_t>(channel);
        // Untouched channels count too. With threshold 3, a touch sets 0 and the ticks give 1, 2
        // and 3; the third one acts.
        if (++counters_[i] < threshold_)
            continue;
        // A disabled channel stays active, so enabling it later lets the next due tick queue its
        // frame.
        if (active_[i] == 1 && enabled_[i])
        {
            send_stop(channel);
            active_[i] = 0;
        }
        counters_[i] = 0;
    }
}

void Stabilizerpro_timeout_service::send_stop(std::int32_t channel)
{
    std::int32_t command = -1;
    switch (channel)
    {
    case 0:
    case 1:
        command = 2;
        break;
    case 3:
    case 4:
        command = 5;
        break;
    case 15:
        command = 15;
        break;
    default:
        // Returns before the push, so the initial -1 never becomes a command.
        return;
    }
    queue_->push(ptc::stabilizerpro::make_camera_builder(command, true));
}

Stabilizerpro_timeout_service_roll::Stabilizerpro_timeout_service_roll(
    std::shared_ptr<Stabilizerpro_command_queue> queue, std::uint64_t threshold)
    : queue_(std::move(queue)), threshold_(threshold)
{
}

void Stabilizerpro_timeout_service_roll::touch()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    counter_ = 0;
    armed_ = 1;
}

void Stabilizerpro_timeout_service_roll::run_once()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (++counter_ < threshold_)
        return;
    if (armed_ == 1)
    {
        auto neutral = std::make_shared<Long_command_builder>();
        // The frame keeps its neutral modes of 0; the mark makes trim() prefer dropping others.
        neutral->mark_ends_movement();
        queue_->push(std::move(neutral));
        armed_ = 0;
    }
    counter_ = 0;
}

} // namespace keldo::cmp::plg::stabilizerpro
