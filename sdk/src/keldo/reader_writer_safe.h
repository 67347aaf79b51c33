// Guarded values: an object behind a reader/writer lock, reached only through
// an access object that holds the lock (Reader_safe shared, Writer_safe exclusive).
#pragma once

#include "keldo/exception.h"

#include <boost/thread/lock_types.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <memory>
#include <utility>

namespace keldo
{

using Default_rw_mutex = boost::shared_mutex;

// Read access: the shared lock and a reference to the value for its whole
// life. Members are declared lock first, so destruction drops the value
// reference before it releases the lock.
template <typename T, typename Mutex = Default_rw_mutex, typename Shared_lock = boost::shared_lock<Mutex>>
class Reader_safe
{
public:
    using value_type = T;

    // Blocks until no writer holds the mutex.
    template <typename Safe> explicit Reader_safe(const Safe& safe) : lock_(safe.mutex_), value_(safe.value_) {}
    Reader_safe(Mutex& mutex, std::shared_ptr<T> value) : lock_(mutex), value_(std::move(value)) {}

    Reader_safe(Reader_safe&&) = default;
    Reader_safe& operator=(Reader_safe&&) = default;

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    const T& get() const { return *value_; }

    // The held lock, e.g. to move it into a caller's lock object.
    Shared_lock& lock() { return lock_; }

private:
    Shared_lock lock_;
    std::shared_ptr<T> value_;
};

// Write access: the exclusive lock and a reference to the value.
template <typename T, typename Mutex = Default_rw_mutex, typename Exclusive_lock = boost::unique_lock<Mutex>>
class Writer_safe
{
public:
    using value_type = T;

    // Blocks until neither reader nor writer holds the mutex.
    template <typename Safe> explicit Writer_safe(Safe& safe) : lock_(safe.mutex_), value_(safe.value_) {}
    Writer_safe(Mutex& mutex, std::shared_ptr<T> value) : lock_(mutex), value_(std::move(value)) {}

    Writer_safe(Writer_safe&&) = default;
    Writer_safe& operator=(Writer_safe&&) = default;

    T& operator*() const { return *value_; }
    T* operator->() const { return value_.get(); }
    T& get() const { return *value_; }

    Exclusive_lock& lock() { return lock_; }

private:
    Exclusive_lock lock_;
    std::shared_ptr<T> value_;
};

// A T behind a reader/writer mutex. Not copyable; share it through a shared pointer.
template <typename T, typename Mutex = Default_rw_mutex, typename Shared_lock = boost::shared_lock<Mutex>,
          typename Exclusive_lock = boost::unique_lock<Mutex>, typename Reader = Reader_safe<T, Mutex, Shared_lock>,
          typename Writer = Writer_safe<T, Mutex, Exclusive_lock>>
class Reader_writer_safe
{
public:
    using value_type = T;
    using mutex_type = Mutex;
    using reader_type = Reader;
    using writer_type = Writer;

    Reader_writer_safe() : value_(std::make_shared<T>()) {}
    // A null value throws keldo::Invalid_pointer.
    explicit Reader_writer_safe(std::shared_ptr<T> value) : value_(std::move(value))
    {
        if (!value_)
            throw Invalid_pointer();
    }
    // Builds the T in place from the arguments.
    template <typename... Args>
    explicit Reader_writer_safe(std::in_place_t, Args&&... args)
        : value_(std::make_shared<T>(std::forward<Args>(args)...))
    {
    }

    Reader_writer_safe(const Reader_writer_safe&) = delete;
    Reader_writer_safe& operator=(const Reader_writer_safe&) = delete;

    Reader read() const { return Reader(*this); }
    Writer write() { return Writer(*this); }
    // The deleter of the value's pointer when it is of that type, else null
    // (it never changes, so no lock is needed).
    template <typename Deleter> Deleter* deleter() const noexcept
    {
        return std::get_deleter<Deleter>(value_);
    }

private:
    friend Reader;
    friend Writer;

    mutable Mutex mutex_;
    std::shared_ptr<T> value_;
};

} // namespace keldo
