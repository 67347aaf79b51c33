// A process-wide place for an object that someone else owns: it keeps only a
// weak reference, so the object still goes when its owner lets it go, and any
// thread may set or read it.
#pragma once

#include <memory>
#include <mutex>

namespace keldo::util
{

template <typename T>
class Weak_slot
{
  public:
    void set(const std::shared_ptr<T>& value)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        value_ = value;
    }

    // The object while its owner keeps it, else null.
    std::shared_ptr<T> get() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return value_.lock();
    }

    // The object while its owner keeps it, else what `make` returns, which is
    // then kept (weakly) for the next caller.
    template <typename Make>
    std::shared_ptr<T> get_or_keep(Make&& make)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (auto value = value_.lock())
            return value;
        std::shared_ptr<T> value = make();
        value_ = value;
        return value;
    }

  private:
    mutable std::mutex mutex_;
    std::weak_ptr<T> value_;
};

} // namespace keldo::util
