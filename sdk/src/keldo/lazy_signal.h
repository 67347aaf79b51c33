// A Boost.Signals2 signal that emits nothing until a slot has been connected
// to it once: most signals of a pipeline's hot path have no observer, and an
// empty Boost emission still costs two locks.
#pragma once

#include <atomic>
#include <utility>

namespace keldo
{

// Signal is a boost::signals2::signal; every connect goes through this class,
// so call connect on it and not on a reference to the base. Once connected the
// signal stays armed: a slot disconnected later costs the emissions but never
// misses one. An emission that races with the first connect may or may not
// reach the new slot, as with the plain signal.
template <typename Signal> class Lazy_signal : public Signal
{
  public:
    using Signal::Signal;

    template <typename... Args> auto connect(Args&&... args)
    {
        armed_.store(true, std::memory_order_release);
        return Signal::connect(std::forward<Args>(args)...);
    }

    template <typename... Args> auto connect_extended(Args&&... args)
    {
        armed_.store(true, std::memory_order_release);
        return Signal::connect_extended(std::forward<Args>(args)...);
    }

    template <typename... Args> void operator()(Args&&... args)
    {
        if (armed())
            Signal::operator()(std::forward<Args>(args)...);
    }

    template <typename... Args> void operator()(Args&&... args) const
    {
        if (armed())
            Signal::operator()(std::forward<Args>(args)...);
    }

    // Whether a slot was ever connected.
    bool armed() const { return armed_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> armed_{false};
};

} // namespace keldo
