// The queue from which a fixed set of workers takes tasks: a policy decides
// which pushes are accepted and which queued task may start next.
#pragma once

#include "keldo/run/runnable.h"
#include "keldo/util/exec/inline_task.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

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
// pair of keys (for a message bus: one sender to one receiver) has
// Maximum_waiting tasks waiting, so that a second key that falls behind
// fills only its own places and never refuses the tasks of the first key for
// the other second keys; a task of policy 0 may always start, one of policy
// 1 only while fewer than Exclusive_running tasks of its second key run, and
// one of any other policy never.
template <typename First_key, typename Second_key, std::uint32_t Maximum_waiting,
          std::uint32_t Exclusive_running>
struct Smart
{
    // `waiting`: the tasks of the push's pair of keys that wait.
    static bool accepts(std::uint32_t waiting) { return waiting < Maximum_waiting; }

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
    static bool accepts(std::uint32_t) { return true; }
    static bool may_start(int, const Key_counters&) { return true; }
};

namespace detail
{

// A pause for a thread that spins while another holds what it wants.
inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word must be a plain 32-bit word");

// Sleeps while the word holds `value`, for at most `timeout` when one is
// given; may come back early.
inline void futex_wait(std::atomic<std::uint32_t>& word, std::uint32_t value,
                       const timespec* timeout = nullptr)
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, timeout, nullptr,
              0);
}

inline void futex_wake_one(std::atomic<std::uint32_t>& word)
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// The task queue's lock, held for moments but wanted by every worker and
// sender. A thread that finds it taken watches the word for a while, some
// ten microseconds, before it sleeps in the kernel, which would cost it
// microseconds more and the holder a system call on unlock. It watches by
// reading, so that the holder keeps the word's cache line until it lets
// go; a mutex's try_lock writes the line on every attempt and takes it
// from the holder each time. The word is 0 when free, 1 when held, and 2
// when held and a thread may sleep on it; only an unlock that finds 2 makes
// the wake-up call. Safe: a thread sets 2 before each sleep and sleeps only
// while the word still holds 2, so an unlock between the two finds 2 and
// wakes it, or makes the wait return at once.
class Queue_lock
{
  public:
    bool try_lock() noexcept
    {
        std::uint32_t expected = 0;
        return word_.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed);
    }

    void lock() noexcept
    {
        for (unsigned attempt = 0; attempt < spins; ++attempt)
        {
            if (word_.load(std::memory_order_relaxed) == 0 && try_lock())
                return;
            spin_pause();
        }
        while (word_.exchange(2, std::memory_order_acquire) != 0)
            futex_wait(word_, 2);
    }

    void unlock() noexcept
    {
        if (word_.exchange(0, std::memory_order_release) == 2)
            futex_wake_one(word_);
    }

  private:
    static constexpr unsigned spins = 256;
    std::atomic<std::uint32_t> word_{0};
};

// A non-blocking runnable: start opens the queue and stop closes it. A closed
// queue refuses pushes and holds its workers asleep until it is opened again
// or ended; end sends every worker away empty-handed for good. Entries left in
// a closed queue stay queued until it is opened again or destroyed. Once warm,
// queueing allocates nothing: entries are recycled and small tasks are kept
// inline.
template <typename First_key, typename Second_key, typename Policy> class Task_queue : public run::Runnable
{
  public:
    using Task = Inline_task;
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

    // Does nothing once the queue has ended.
    void start() override
    {
        std::lock_guard<Queue_lock> lock(mutex_);
        if (ended_)
            return;
        running_ = true;
        // Entries left from before a stop may start again.
        wake_all();
    }

    void stop() override
    {
        std::lock_guard<Queue_lock> lock(mutex_);
        running_ = false;
        wake_all();
    }

    // Closes the queue for good: every pop, waiting or to come, returns
    // nothing, so that the workers can be stopped.
    void end()
    {
        std::lock_guard<Queue_lock> lock(mutex_);
        running_ = false;
        ended_ = true;
        wake_all();
    }

    // False, and the task is dropped, when the queue is closed or the policy
    // refuses it.
    bool push(Task task, const Keys& keys)
    {
        std::unique_lock<Queue_lock> lock(mutex_);
        if (!running_)
            return false;
        std::uint32_t& pair_waiting = pair_waiting_[{keys.first, keys.second}];
        if (!Policy::accepts(pair_waiting))
            return false;
        Key_counters& first_counts = first_counters_[keys.first];
        Key_counters& second_counts = second_counters_[keys.second];
        if (spare_.empty())
        {
            tasks_.push_back(
                Entry{std::move(task), keys, &first_counts, &second_counts, &pair_waiting, pushes_});
        }
        else
        {
            tasks_.splice(tasks_.end(), spare_, spare_.begin());
            Entry& entry = tasks_.back();
            entry.task = std::move(task);
            entry.keys = keys;
            entry.number = pushes_;
            entry.first = &first_counts;
            entry.second = &second_counts;
            entry.pair_waiting = &pair_waiting;
        }
        ++pushes_;
        ++first_counts.waiting;
        ++second_counts.waiting;
        ++pair_waiting;
        wake_if_needed(lock);
        return true;
    }

    // The oldest task that the policy lets start, waiting while the queue is
    // open and has none or while it is closed; nothing once it has ended. The
    // caller runs the task without the queue's lock and then calls complete.
    std::optional<Taken> pop()
    {
        std::unique_lock<Queue_lock> lock(mutex_);
        return take(lock);
    }

    // Ends a taken task, whether it returned or threw; keys that were never
    // pushed throw std::out_of_range.
    void complete(const Keys& keys)
    {
        std::unique_lock<Queue_lock> lock(mutex_);
        finish(keys);
        wake_if_needed(lock);
    }

    // complete, then pop, in one hold of the lock.
    std::optional<Taken> complete_and_pop(const Keys& keys)
    {
        std::unique_lock<Queue_lock> lock(mutex_);
        finish(keys);
        return take(lock);
    }

    // Tasks queued and not yet taken.
    std::size_t size() const
    {
        std::lock_guard<Queue_lock> lock(mutex_);
        return tasks_.size();
    }

    // Tasks of the second key queued or running: 0 once everything pushed
    // for it has completed.
    std::uint32_t outstanding(const Second_key& key) const
    {
        std::lock_guard<Queue_lock> lock(mutex_);
        const auto found = second_counters_.find(key);
        return found == second_counters_.end() ? 0 : found->second.waiting + found->second.running;
    }

    // Takes out the waiting tasks of the second key, none of which will run
    // (its receiver takes no more): how many each first key had there. The
    // tasks are let go of without the lock.
    std::map<First_key, std::uint32_t> take_waiting(const Second_key& key)
    {
        std::map<First_key, std::uint32_t> counts;
        std::list<Entry> taken;
        {
            std::lock_guard<Queue_lock> lock(mutex_);
            for (auto entry = tasks_.begin(); entry != tasks_.end();)
            {
                const auto next = std::next(entry);
                if (entry->keys.second == key)
                {
                    ++counts[entry->keys.first];
                    --entry->first->waiting;
                    --entry->second->waiting;
                    --*entry->pair_waiting;
                    taken.splice(taken.end(), tasks_, entry);
                }
                entry = next;
            }
        }
        for (Entry& entry : taken)
            entry.task.reset();
        std::lock_guard<Queue_lock> lock(mutex_);
        spare_.splice(spare_.end(), taken);
        return counts;
    }

  private:
    struct Entry
    {
        Task task;
        Keys keys;
        // The counters of its keys and of its pair of keys, which stay put:
        // entries of the maps are never removed.
        Key_counters* first;
        Key_counters* second;
        std::uint32_t* pair_waiting;
        // Pushes made before this one.
        std::uint64_t number;
    };

    // Under the lock: the oldest startable task, waiting as pop says; the
    // lock is released when it returns a task. A watcher back from its watch
    // (see sleep) leaves a task that was pushed during the watch to the
    // workers that are running, one of which takes it on its way back
    // faster than a task can move to another thread, and watches again. It
    // takes a task that was already queued when the watch began, and so has
    // waited a whole watch; and any task once no worker runs, or once the
    // running workers took none during the watch, being held in their tasks.
    std::optional<Taken> take(std::unique_lock<Queue_lock>& lock)
    {
        bool watched = false;
        while (!ended_)
        {
            const auto entry = running_ ? first_startable(tasks_.begin()) : tasks_.end();
            if (watched)
                watch_time_ = entry == tasks_.end() && !progressing_
                                  ? std::min(2 * watch_time_, longest_watch)
                                  : shortest_watch;
            if (entry != tasks_.end() &&
                (!watched || busy_ == 0 || !progressing_ || entry->number < watch_pushes_))
            {
                Taken taken{std::move(entry->task), entry->keys};
                entry->task.reset();
                Key_counters& first = *entry->first;
                Key_counters& second = *entry->second;
                --*entry->pair_waiting;
                spare_.splice(spare_.end(), tasks_, entry);
                --first.waiting;
                ++first.running;
                --second.waiting;
                ++second.running;
                ++busy_;
                ++takes_;
                // More work than this worker: another may run it meanwhile.
                wake_if_needed(lock);
                return taken;
            }
            watched = sleep(lock);
        }
        return std::nullopt;
    }

    // A sleeping worker's place: its own wake-up word, so that a wake-up
    // meant for it cannot go to another that began to wait in the meantime
    // and leave it asleep uncounted. Places are kept as long as the queue,
    // so a late wake-up that finds its place reused is only a spurious one:
    // the word, set under the lock, says whether the sleeper was woken.
    struct Sleeper
    {
        std::atomic<std::uint32_t> woken{0};
    };

    // Under the lock, which it gives up while it sleeps and holds again when
    // it returns: waits until woken; opening, closing and ending the queue
    // wake every sleeper. A closed queue's workers sleep here too, so that
    // they cost nothing until it opens again.
    //
    // The sleeper waits on its own word rather than on a condition variable
    // of a mutex: a thread back from such a wait holds the mutex in the
    // state that says others wait for it, so that its next unlock makes a
    // wake-up system call for nobody; on a busy line that was one call in
    // three. Here the queue's lock is only ever taken as a lock. Safe: the
    // word is set under the lock before the wake-up call, and the sleeper
    // looks at it before every wait, so a wake-up that comes before the
    // sleeper waits is not lost, and one that comes late finds the word of a
    // later sleep at 0 and only makes that sleeper look again.
    //
    // While a worker runs, one sleeper is the watcher: its sleep has a
    // timeout, after which it looks at the queue again. The watch is what
    // lets a sender leave a task to a running worker (see may_wait): should
    // that worker be held in its task after all, the watcher takes the task
    // within two watches. A watch that finds nothing startable, and in
    // which the running workers took no task, doubles the next one, up to a
    // limit, so that a worker held for long in a task of a line that sends
    // nothing costs the watcher little. While they take tasks, the watch
    // stays at its shortest even when nothing was startable at its end:
    // the line's next task was then in a running worker's hands, and during
    // a longer watch every push would wake a sleeper (see may_wait), which
    // on a busy line spread its tasks over every worker.
    // Back from a watch that timed out: true.
    bool sleep(std::unique_lock<Queue_lock>& lock)
    {
        if (idle_.empty())
        {
            places_.push_back(std::make_unique<Sleeper>());
            idle_.push_back(places_.back().get());
        }
        Sleeper& self = *idle_.back();
        idle_.pop_back();
        self.woken.store(0, std::memory_order_relaxed);
        sleeping_.push_back(&self);
        const bool watch = busy_ > 0 && watching_ == 0;
        if (watch)
        {
            ++watching_;
            watch_pushes_ = pushes_;
            watch_takes_ = takes_;
        }
        lock.unlock();
        if (watch)
            wait_on(self.woken, watch_time_);
        else
            while (self.woken.load(std::memory_order_acquire) == 0)
                wait_on(self.woken);
        lock.lock();
        if (watch)
        {
            --watching_;
            progressing_ = takes_ != watch_takes_;
        }
        const bool woken = self.woken.load(std::memory_order_relaxed) != 0;
        if (woken)
            --woken_;
        else
            sleeping_.erase(std::find(sleeping_.begin(), sleeping_.end(), &self));
        idle_.push_back(&self);
        return !woken;
    }

    // Under the lock: the sleeper that slept last, whose thread is the most
    // likely to still be warm, marked woken and no longer sleeping. The
    // caller then wakes it with wake_up, with or without the lock.
    Sleeper& wake_last()
    {
        Sleeper& sleeper = *sleeping_.back();
        sleeping_.pop_back();
        sleeper.woken.store(1, std::memory_order_release);
        ++woken_;
        return sleeper;
    }

    // Sleeps while the word is 0, for at most `time` when one is given; may
    // come back early.
    static void wait_on(std::atomic<std::uint32_t>& word,
                        std::optional<std::chrono::microseconds> time = std::nullopt)
    {
        static_assert(longest_watch < std::chrono::seconds(1), "a timeout here is below one second");
        const timespec timeout{0, time ? static_cast<long>(time->count()) * 1000 : 0};
        futex_wait(word, 0, time ? &timeout : nullptr);
    }

    static void wake_up(Sleeper& sleeper) { futex_wake_one(sleeper.woken); }

    void finish(const Keys& keys)
    {
        Key_counters& first = counters(first_counters_, keys.first);
        Key_counters& second = counters(second_counters_, keys.second);
        --first.running;
        --second.running;
        --busy_;
    }

    typename std::list<Entry>::iterator first_startable(typename std::list<Entry>::iterator from)
    {
        for (; from != tasks_.end(); ++from)
        {
            if (Policy::may_start(from->keys.policy, *from->second))
                break;
        }
        return from;
    }

    // Releases the lock, and then wakes the last sleeper when a task could
    // start now and no woken worker is on its way yet. One at a time: a woken
    // worker takes long to come back, and every further wake-up meanwhile
    // would cost its sender a system call for a worker that, once there,
    // mostly finds the task gone to one that was running. A woken worker
    // that takes a task wakes the next one if more could start. The wake-up
    // is made without the lock, which would otherwise hold up every other
    // worker and sender for its length.
    void wake_if_needed(std::unique_lock<Queue_lock>& lock)
    {
        Sleeper* const sleeper = running_ && !sleeping_.empty() && woken_ == 0 && !may_wait() &&
                                         first_startable(tasks_.begin()) != tasks_.end()
                                     ? &wake_last()
                                     : nullptr;
        lock.unlock();
        if (sleeper)
            wake_up(*sleeper);
    }

    // Under the lock: true when a task that could start now is better left
    // to a worker that runs than given to a sleeper. A woken sleeper needs
    // some twenty microseconds to come back, and the task then moves to its
    // thread and cache; a line of short tasks runs two to three times as
    // fast on the worker that is already running, which takes the task when
    // its own task ends. That is only so while the running workers go from
    // task to task: the watcher, back from each watch, notes whether they
    // took any during it, and while it watches at its shortest it takes the
    // task should they be held after all. The queue counts pushes and takes
    // for this rather than reading the clock, which on every push and take
    // cost a line of short tasks a tenth of its rate. Which task starts
    // next, and the policy's limits, are the same either way: only which
    // worker runs it, and when, changes.
    bool may_wait() const
    {
        return busy_ > 0 && watching_ > 0 && watch_time_ == shortest_watch && progressing_;
    }

    // Under the lock: the queue was opened or closed, and every sleeper must look.
    void wake_all()
    {
        while (!sleeping_.empty())
            wake_up(wake_last());
    }

    template <typename Key> static Key_counters& counters(std::map<Key, Key_counters>& map, const Key& key)
    {
        const auto found = map.find(key);
        if (found == map.end())
            throw std::out_of_range("invalid map<K, T> key");
        return found->second;
    }

    mutable Queue_lock mutex_;
    bool running_ = false;
    bool ended_ = false;
    // Workers waiting for a wake-up, the last to sleep at the back; the
    // places not in use; every place made; and the workers woken that have
    // not yet taken the lock again.
    std::vector<Sleeper*> sleeping_;
    std::vector<Sleeper*> idle_;
    std::vector<std::unique_ptr<Sleeper>> places_;
    std::size_t woken_ = 0;
    // Tasks taken and not yet completed; pushes and takes ever made, and how
    // many there were when the last watch began; whether tasks were taken
    // during the last watch; the watcher, if one watches, and the length of
    // its next watch.
    std::size_t busy_ = 0;
    std::uint64_t pushes_ = 0;
    std::uint64_t takes_ = 0;
    std::uint64_t watch_pushes_ = 0;
    std::uint64_t watch_takes_ = 0;
    bool progressing_ = true;
    std::size_t watching_ = 0;
    static constexpr std::chrono::microseconds shortest_watch{50};
    static constexpr std::chrono::microseconds longest_watch{1600};
    std::chrono::microseconds watch_time_ = shortest_watch;
    std::list<Entry> tasks_;
    // Entries of taken tasks, for later pushes to reuse; each holds no task.
    std::list<Entry> spare_;
    // One entry per key ever pushed; a key's entry is never removed, so its
    // counts stay valid across its tasks.
    std::map<First_key, Key_counters> first_counters_;
    std::map<Second_key, Key_counters> second_counters_;
    // The tasks waiting per pair of keys, which the policy bounds; kept as
    // the maps above are.
    std::map<std::pair<First_key, Second_key>, std::uint32_t> pair_waiting_;
};

} // namespace detail
} // namespace keldo::util::exec
