/*
 * Watches one recording manager in two ways: a slot on its change signal repeats a start that
 * failed over a taken directory name, and a checker thread measures the disk once per period. Both
 * work through one shared State, whose members stay unchanged after construction and so need no
 * lock; the guard's mutex covers only the stop flag. The destructor disconnects the slot first,
 * then stops and joins the thread.
 */
#include "keldo/util/rec/recording_location_guard.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/util/rec/recording_manager.h"

#include <ctime>
#include <exception>
#include <sstream>
#include <string>

namespace keldo::util::rec
{
namespace fs = std::filesystem;

struct Recording_location_guard::State
{
    // Weak, because the slot connected to the manager's signal holds this state: a shared pointer
    // would let the manager keep itself alive.
    std::weak_ptr<Recording_manager> manager;
    fs::path root;
    double maximum_disk_usage_fraction;

    bool name_taken_around(std::time_t now) const
    {
        // The failed start formed its name slightly earlier, perhaps before the second changed: a
        // start at 12.999 s that is seen here at 13.001 s is found under second 12.
        for (const std::time_t at : {now, now - 1})
        {
            std::tm local{};
            if (localtime_r(&at, &local) && fs::is_directory(root / recording_directory_name(local)))
                return true;
        }
        return false;
    }

    // Runs on the thread of the failed start, after the manager released its lock.
    void on_change(const Recording_change_event& event) const
    {
        // The retry below can fail with the same event on this thread; the flag makes that nested
        // call return instead of retrying without end.
        thread_local bool retrying = false;
        if (retrying || event.previous_state != Recording_manager::stopped ||
            event.new_state != Recording_manager::stopped)
            return;
        const auto now = std::chrono::system_clock::now();
        if (!name_taken_around(std::chrono::system_clock::to_time_t(now)))
            return;
        const auto manager = this->manager.lock();
        if (!manager)
            return;
        // The added millisecond moves a time exactly on a second forward: 12.000 gives 13, as
        // 12.400 does, and the wake-up is at 13.005.
        const auto next_second = std::chrono::ceil<std::chrono::seconds>(now + std::chrono::milliseconds(1));
        std::this_thread::sleep_until(next_second + std::chrono::milliseconds(5));
        // The manager may have been started by another caller during the sleep.
        if (manager->recording_state() != Recording_manager::stopped)
            return;
        KELDO_LOG(Info, format("Recording directory name taken in recording location '%s'; starting with the "
                               "next second's name.",
                               root.string()));
        retrying = true;
        try
        {
            manager->start_recording();
        }
        catch (...)
        {
            retrying = false;
            throw;
        }
        retrying = false;
    }

    bool check_disk_space() const
    {
        const auto manager = this->manager.lock();
        if (!manager || manager->recording_state() != Recording_manager::recording)
            return true;
        try
        {
            const fs::space_info space = fs::space(root);
            if (usable_recording_space(space.capacity, space.available, maximum_disk_usage_fraction) >= 0)
                return true;
            std::ostringstream fraction;
            fraction << maximum_disk_usage_fraction;
            KELDO_LOG(Error,
                      format("Recording location '%s' uses more than the maximum disk space fraction %s "
                             "(%s bytes available); recording stops.",
                             root.string(), fraction.str(), std::to_string(space.available)));
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not check the disk space of recording location '%s': %s",
                                    root.string(), e.what()));
            // A disk state that cannot be read is no reason to end a recording.
            return true;
        }
        manager->stop_recording();
        return false;
    }
};

Recording_location_guard::Recording_location_guard(const std::shared_ptr<Recording_manager>& manager,
                                                   fs::path root, double maximum_disk_usage_fraction,
                                                   std::chrono::milliseconds check_period)
    : state_(std::make_shared<State>(State{manager, std::move(root), maximum_disk_usage_fraction}))
{
    if (manager)
    {
        // The slot holds the state, so that a retry sleeping in it outlives the guard safely.
        connection_ = manager->subject_signal().connect([state = state_](const Recording_change_event& event)
                                                        { state->on_change(event); });
    }
    checker_ = std::thread(
        [this, check_period]
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (!wake_.wait_for(lock, check_period, [this] { return stopping_; }))
            {
                // Released during the check, so that the destructor can set the flag meanwhile;
                // the predicate sees it before the next wait.
                lock.unlock();
                state_->check_disk_space();
                lock.lock();
            }
        });
}

Recording_location_guard::~Recording_location_guard()
{
    connection_.disconnect();
    {
        // Without the mutex the checker could test the flag, miss the notification and sleep for a
        // whole further period.
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    checker_.join();
}

bool Recording_location_guard::check_disk_space()
{
    return state_->check_disk_space();
}

} // namespace keldo::util::rec
