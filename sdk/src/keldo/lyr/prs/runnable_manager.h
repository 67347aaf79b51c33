// The runnable manager: starts every adapter that a manager announces (type
// 6) on the shared thread pool and stops them again. It holds the adapters
// only weakly; its runners hold them while they run. The clock is its first
// runnable.
#pragma once

#include "keldo/lyr/prs/message_router.h"
#include "keldo/run/runnable.h"
#include "keldo/run/runnable_runner.h"

#include <memory>
#include <mutex>
#include <vector>

namespace keldo::ext::bst::asio
{
class Io_service_context;
}

namespace keldo::lyr::prs
{

class Clock;

class Runnable_manager : public std::enable_shared_from_this<Runnable_manager>
{
  public:
    // Entry states.
    static constexpr int not_started = 0;
    static constexpr int started = 3;

    // Takes the shared thread pool and keeps it while the manager lives, then
    // adds the clock as the first runnable, which starts it at once.
    explicit Runnable_manager(std::shared_ptr<Clock> clock);
    Runnable_manager(const Runnable_manager&) = delete;
    Runnable_manager& operator=(const Runnable_manager&) = delete;
    // Stops every runnable, as the stop command does.
    ~Runnable_manager();

    // Receives types 1, 6 and 11. A manager not owned by a shared pointer
    // throws std::bad_weak_ptr, an empty router keldo::Invalid_pointer.
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // Remembers the runnable and starts it on the shared thread pool.
    void add(const std::shared_ptr<run::Runnable>& runnable);
    // 1 stops and drops every runnable; 3 starts those never started.
    void on_command(int command);
    // Drops (and so stops) every runnable that nothing but its runner holds.
    void purge();

    // The entries' states, in order of announcement.
    std::vector<int> states() const;

  private:
    struct Entry
    {
        std::weak_ptr<run::Runnable> runnable;
        std::unique_ptr<run::Runnable_runner> runner;
        int state = not_started;
    };

    void on_message(const msg::Message_ptr& message);
    void start(Entry& entry);
    void stop_all();

    // The shared thread pool, held while runners run on it.
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    std::shared_ptr<Clock> clock_;
    std::vector<Entry> entries_;
    mutable std::mutex mutex_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
