// What the GUI thread lets go of without freeing it there: a list of
// thousands of descriptions and discovered devices, or a message that carries
// them, takes a long time to free on a loaded machine (and longer while other
// threads free into the same heap), and the GUI thread would not answer its
// events meanwhile.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace keldo::gui::util
{

namespace detail
{

// One thread frees what it is handed, in the order handed, for the life of
// the program (it is never stopped: what is still queued at exit is left to
// the system).
class Destroyer
{
  public:
    static Destroyer& instance()
    {
        static Destroyer* const destroyer = new Destroyer;
        return *destroyer;
    }

    void take(std::shared_ptr<void> value)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queued_.push_back(std::move(value));
        }
        queued_changed_.notify_one();
    }

  private:
    Destroyer()
    {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run()
    {
        std::vector<std::shared_ptr<void>> taken;
        for (;;)
        {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                queued_changed_.wait(lock, [this] { return !queued_.empty(); });
                taken.swap(queued_);
            }
            taken.clear();
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_changed_;
    std::vector<std::shared_ptr<void>> queued_;
};

} // namespace detail

// Destroys the value on the one freeing thread. The value must be safe to
// destroy on any thread (no widget, pixmap or icon).
template <typename T> void destroy_elsewhere(T value)
{
    detail::Destroyer::instance().take(std::make_shared<T>(std::move(value)));
}

} // namespace keldo::gui::util
