// Subjects: guarded state with a change signal. Every writer access ends by
// releasing the lock and then emitting its event to the observers.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/exception.h"
#include "keldo/reader_writer_safe.h"

#include <boost/signals2/signal.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

namespace keldo
{

// The change event of subjects with one kind of change (properties).
enum class Simple_subject_change_event : int
{
    Changed = 0
};

// A signal whose slots take the event by constant reference, ordered by their
// group key (ascending), with the catching combiner.
template <typename E, typename G = int>
class Subject_signal
    : public boost::signals2::signal<void(const E&), detail::Catching_combiner<void>, G, std::less<G>>
{
public:
    using event_type = E;
    using group_type = G;
};

namespace detail
{

// The lock and notification part of a subject's writer access: holds the
// exclusive lock and the event; at its end (or at release()) it releases the
// lock first and then emits the event. Movable; a moved-from access does nothing.
template <typename Signal, typename Mutex, typename Writer_lock> class Subject_write_access
{
public:
    using event_type = typename Signal::event_type;

    Subject_write_access(Mutex& mutex, Signal& signal, event_type event)
        : lock_(mutex), signal_(&signal), event_(std::move(event))
    {
    }
    Subject_write_access(Subject_write_access&& other) noexcept
        : lock_(std::move(other.lock_)), signal_(std::exchange(other.signal_, nullptr)), event_(other.event_)
    {
    }
    Subject_write_access& operator=(Subject_write_access&&) = delete;
    Subject_write_access(const Subject_write_access&) = delete;
    ~Subject_write_access() { end(); }

    void set_event(event_type event) { event_ = std::move(event); }
    const event_type& event() const { return event_; }
    Writer_lock& lock() { return lock_; }

protected:
    // Releases the lock, then emits. Nothing escapes: the combiner drops the
    // slots' std::exceptions, and anything else is dropped here, since this
    // runs in destructors, also during unwinding.
    void end() noexcept
    {
        if (!signal_)
            return;
        Signal* const signal = std::exchange(signal_, nullptr);
        try
        {
            if (lock_.owns_lock())
                lock_.unlock();
            (*signal)(event_);
        }
        catch (const std::exception& e)
        {
            report_observer_exception(e);
        }
        catch (...)
        {
            report_observer_exception(std::bad_exception());
        }
    }

private:
    Writer_lock lock_;
    Signal* signal_;
    event_type event_;
};

} // namespace detail

// A subject's writer access over a guarded T (T = void: the lock only). The
// value reference is dropped, then the lock released, then the event emitted.
template <typename T, typename Signal, typename Mutex = Default_rw_mutex,
          typename Writer_lock = boost::unique_lock<Mutex>>
class Subject_writer_safe : public detail::Subject_write_access<Signal, Mutex, Writer_lock>
{
    using Base = detail::Subject_write_access<Signal, Mutex, Writer_lock>;

public:
    using value_type = T;

    Subject_writer_safe(Mutex& mutex, Signal& signal, std::shared_ptr<T> value, typename Base::event_type event)
        : Base(mutex, signal, std::move(event)), value_(std::move(value))
    {
    }
    Subject_writer_safe(Subject_writer_safe&&) = default;
    ~Subject_writer_safe() { value_.reset(); }

    T& operator*() const { return *value_; }
    T* operator->() const { return value_.get(); }
    T& get() const { return *value_; }

    // Ends the access now instead of at destruction.
    void release() noexcept
    {
        value_.reset();
        this->end();
    }

private:
    std::shared_ptr<T> value_;
};

template <typename Signal, typename Mutex, typename Writer_lock>
class Subject_writer_safe<void, Signal, Mutex, Writer_lock>
    : public detail::Subject_write_access<Signal, Mutex, Writer_lock>
{
    using Base = detail::Subject_write_access<Signal, Mutex, Writer_lock>;

public:
    using value_type = void;

    Subject_writer_safe(Mutex& mutex, Signal& signal, typename Base::event_type event)
        : Base(mutex, signal, std::move(event))
    {
    }
    Subject_writer_safe(Subject_writer_safe&&) = default;

    void release() noexcept { this->end(); }
};

// A subject: a reader/writer mutex, a change signal and a condition variable
// (for waiting on the subject's state under its lock). Derive from it, with
// Subject_mixin for the observers, or hold one.
template <typename Signal, typename Mutex = Default_rw_mutex, typename Shared_lock = boost::shared_lock<Mutex>,
          typename Writer_lock = boost::unique_lock<Mutex>, typename Condition = boost::condition_variable_any>
class Subject
{
public:
    using signal_type = Signal;
    using event_type = typename Signal::event_type;
    using group_type = typename Signal::group_type;
    using mutex_type = Mutex;
    using reader_type = Shared_lock;
    using writer_type = Subject_writer_safe<void, Signal, Mutex, Writer_lock>;
    using condition_type = Condition;

    Subject() = default;
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;
    virtual ~Subject() = default;

    // Reader access: the shared lock; raises nothing.
    reader_type read() const { return reader_type(mutex_); }
    // Writer access: the exclusive lock and the event emitted when it ends.
    writer_type write(event_type event) { return writer_type(mutex_, signal_, std::move(event)); }

    // Runs f under a reader access and returns its result.
    template <typename F> decltype(auto) read(F&& f) const
    {
        const reader_type access = read();
        return std::forward<F>(f)();
    }
    // Runs f under a writer access; the event is emitted after the lock is
    // released, also when f throws (the exception then goes on to the caller).
    template <typename F> decltype(auto) write(event_type event, F&& f)
    {
        const writer_type access = write(std::move(event));
        return std::forward<F>(f)();
    }

    Signal& subject_signal() const { return signal_; }
    Mutex& subject_mutex() const { return mutex_; }
    Condition& subject_condition() const { return condition_; }

protected:
    // Emits an event without taking the lock (the caller must not hold it).
    void notify(const event_type& event) const { signal_(event); }

private:
    mutable Mutex mutex_;
    mutable Signal signal_;
    mutable Condition condition_;
};

// Gives observers access to a subject's signal. A class that derives from
// both Subject and Subject_mixin may default-construct the mixin: it then
// finds its subject by a cross cast on first use.
template <typename Signal, typename Mutex = Default_rw_mutex, typename Shared_lock = boost::shared_lock<Mutex>,
          typename Writer_lock = boost::unique_lock<Mutex>, typename Condition = boost::condition_variable_any>
class Subject_mixin
{
public:
    using subject_type = Subject<Signal, Mutex, Shared_lock, Writer_lock, Condition>;
    using event_type = typename Signal::event_type;
    using group_type = typename Signal::group_type;
    using slot_type = typename Signal::slot_type;

    Subject_mixin() = default;
    explicit Subject_mixin(const subject_type& subject) : subject_(&subject) {}
    Subject_mixin(const Subject_mixin&) = delete;
    Subject_mixin& operator=(const Subject_mixin&) = delete;
    virtual ~Subject_mixin() = default;

    Signal& signal() const { return own_subject().subject_signal(); }

    boost::signals2::connection connect(const slot_type& slot,
                                        boost::signals2::connect_position at = boost::signals2::at_back) const
    {
        return signal().connect(slot, at);
    }
    boost::signals2::connection connect(const group_type& group, const slot_type& slot,
                                        boost::signals2::connect_position at = boost::signals2::at_back) const
    {
        return signal().connect(group, slot, at);
    }
    void disconnect(const group_type& group) const { signal().disconnect(group); }
    void disconnect_all() const { signal().disconnect_all_slots(); }

private:
    const subject_type& own_subject() const
    {
        if (!subject_)
        {
            subject_ = dynamic_cast<const subject_type*>(this);
            if (!subject_)
                throw Invalid_pointer();
        }
        return *subject_;
    }

    mutable const subject_type* subject_ = nullptr;
};

// A guarded T with a change signal; its writer access carries the event.
template <typename T, typename Signal, typename Mutex = Default_rw_mutex,
          typename Shared_lock = boost::shared_lock<Mutex>, typename Writer_lock = boost::unique_lock<Mutex>,
          typename Reader = Reader_safe<T, Mutex, Shared_lock>,
          typename Writer = Subject_writer_safe<T, Signal, Mutex, Writer_lock>>
class Subject_wrapper
{
public:
    using value_type = T;
    using signal_type = Signal;
    using event_type = typename Signal::event_type;
    using group_type = typename Signal::group_type;
    using reader_type = Reader;
    using writer_type = Writer;

    Subject_wrapper() : value_(std::make_shared<T>()) {}
    // A null value throws keldo::Invalid_pointer.
    explicit Subject_wrapper(std::shared_ptr<T> value) : value_(std::move(value))
    {
        if (!value_)
            throw Invalid_pointer();
    }
    template <typename... Args>
    explicit Subject_wrapper(std::in_place_t, Args&&... args)
        : value_(std::make_shared<T>(std::forward<Args>(args)...))
    {
    }
    Subject_wrapper(const Subject_wrapper&) = delete;
    Subject_wrapper& operator=(const Subject_wrapper&) = delete;

    Reader read() const { return Reader(mutex_, value_); }
    Writer write(event_type event) { return Writer(mutex_, signal_, value_, std::move(event)); }

    Signal& signal() const { return signal_; }

private:
    mutable Mutex mutex_;
    std::shared_ptr<T> value_;
    mutable Signal signal_;
};

} // namespace keldo
