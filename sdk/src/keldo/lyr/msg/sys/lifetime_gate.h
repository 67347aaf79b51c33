// Lets work that runs on other threads (bus deliveries, posted tasks) reach an
// object only while the object lives: the owner closes the gate before it
// goes, which waits for any work that is inside.
#pragma once

#include <boost/thread/lock_types.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <utility>

namespace keldo::lyr::msg::sys
{

class Lifetime_gate
{
  public:
    // Runs the function unless the gate is closed; several may run at once.
    template <typename Function> bool run(Function&& function)
    {
        const boost::shared_lock<boost::shared_mutex> lock(mutex_);
        if (!open_)
            return false;
        std::forward<Function>(function)();
        return true;
    }

    // Waits for the functions inside; none runs afterwards. Must not be
    // called from inside run.
    void close()
    {
        const boost::unique_lock<boost::shared_mutex> lock(mutex_);
        open_ = false;
    }

  private:
    boost::shared_mutex mutex_;
    bool open_ = true;
};

} // namespace keldo::lyr::msg::sys
