// The queue from which a fixed set of workers takes tasks: a policy decides
// which pushes are accepted and which queued task may start next.
#pragma once

#include "keldo/run/runnable.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace keldo::util::exec
{

// The two keys of a task (for a message bus: sender and receiver) and the
// processing policy of its second key.
template <typename First_key, typename Second_key> struct Task_keys
{
    First_key first;
    Second_key second;
    int policy;
};

// What a queue counts per key.
struct Key_counters
{
    // Pushed and not yet taken.
    std::uint32_t waiting = 0;
    // Taken and not yet completed.
    std::uint32_t running = 0;
};

// Bounded queueing with exclusive second keys: a push is refused once its
// first key has Maximum_waiting tasks waiting; a task of policy 0 may always
// start, one of policy 1 only while fewer than Exclusive_running tasks of its
// second key run, and one of any other policy never.
template <typename First_key, typename Second_key, std::uint32_t Maximum_waiting,
          std::uint32_t Exclusive_running>
struct Smart
{
    static bool accepts(const Key_counters* first)
    {
        return first == nullptr || first->waiting < Maximum_waiting;
    }

    static bool may_start(int policy, const Key_counters& second)
    {
        if (policy == 0)
            return true;
        if (policy == 1)
            return second.running < Exclusive_running;
        return false;
    }
};

// Unbounded queueing in strict arrival order, whatever the policy.
template <typename First_key, typename Second_key> struct Fifo
{
    static bool accepts(const Key_counters*) { return true; }
    static bool may_start(int, const Key_counters&) { return true; }
};

namespace detail
{

// A non-blocking runnable: start opens the queue, stop closes it and sends
// every waiting worker away empty-handed. Entries left in a closed queue stay
// queued until it is opened again or destroyed.
template <typename First_key, typename Second_key, typename Policy> class Task_queue : public run::Runnable
{
  public:
    using Task = std::function<void()>;
    using Keys = Task_keys<First_key, Second_key>;

    struct Taken
    {
        Task task;
        Keys keys;
    };

    Task_queue() = default;
    Task_queue(const Task_queue&) = delete;
    Task_queue& operator=(const Task_queue&) = delete;

    int type() const override { return non_blocking; }

    void start() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
        // Entries left from before a stop may start again.
        wake_.notify_all();
    }

    void stop() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        wake_.notify_all();
    }

    // False, and the task is dropped, when the queue is closed or the policy
    // refuses it.
    bool push(Task task, const Keys& keys)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_)
            return false;
        const auto first = first_counters_.find(keys.first);
        if (!Policy::accepts(first == first_counters_.end() ? nullptr : &first->second))
            return false;
        tasks_.push_back(Entry{std::move(task), keys});
        ++first_counters_[keys.first].waiting;
        ++second_counters_[keys.second].waiting;
        wake_.notify_one();
        return true;
    }

    // The oldest task that the policy lets start, waiting while the queue is
    // open and has none; nothing once the queue is closed. The caller runs
    // the task without the queue's lock and then calls complete.
    std::optional<Taken> pop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (running_)
        {
            for (auto entry = tasks_.begin(); entry != tasks_.end(); ++entry)
            {
                if (!Policy::may_start(entry->keys.policy, counters(second_counters_, entry->keys.second)))
                    continue;
                Taken taken{std::move(entry->task), entry->keys};
                tasks_.erase(entry);
                Key_counters& first = counters(first_counters_, taken.keys.first);
                Key_counters& second = counters(second_counters_, taken.keys.second);
                --first.waiting;
                ++first.running;
                --second.waiting;
                ++second.running;
                return taken;
            }
            wake_.wait(lock);
        }
        return std::nullopt;
    }

    // Ends a taken task, whether it returned or threw; keys that were never
    // pushed throw std::out_of_range.
    void complete(const Keys& keys)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Key_counters& first = counters(first_counters_, keys.first);
        Key_counters& second = counters(second_counters_, keys.second);
        --first.running;
        --second.running;
        wake_.notify_one();
    }

    // Tasks queued and not yet taken.
    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return tasks_.size();
    }

  private:
    struct Entry
    {
        Task task;
        Keys keys;
    };

    template <typename Key> static Key_counters& counters(std::map<Key, Key_counters>& map, const Key& key)
    {
        const auto found = map.find(key);
        if (found == map.end())
            throw std::out_of_range("invalid map<K, T> key");
        return found->second;
    }

    mutable std::mutex mutex_;
    bool running_ = false;
    std::condition_variable wake_;
    std::list<Entry> tasks_;
    // One entry per key ever pushed; a key's entry is never removed, so its
    // counts stay valid across its tasks.
    std::map<First_key, Key_counters> first_counters_;
    std::map<Second_key, Key_counters> second_counters_;
};

} // namespace detail
} // namespace keldo::util::exec
