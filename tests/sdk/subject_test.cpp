/*
 * Exercises the path from a write to its observers: a writer opens an access with an event,
 * changes the state, and the slots are called once the lock has been given up. Counter takes that
 * path with its own value, while other tests use a bare subject, a mixin made from a subject and a
 * wrapper around a vector. The combiner tests cover what happens when a slot throws. Slots run on
 * the thread that ends the write, so the vectors they fill need no lock of their own.
 */
#include "keldo/catching_combiner.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/subject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Signal = keldo::Subject_signal<int>;

// A class that is a subject: derives from Subject and Subject_mixin, as the
// property container does.
class Counter : public keldo::Subject<Signal>, public keldo::Subject_mixin<Signal>
{
public:
    int value() const
    {
        // The access lives until the function returns, so value_ is copied while the subject is
        // still held for reading.
        const auto access = read();
        return value_;
    }
    void set(int v, int event)
    {
        // The event goes out when this access is destroyed, after the assignment below, so slots
        // see the new value.
        const auto access = write(event);
        value_ = v;
    }
    // Uses the callable form of write. The exception reaches the caller, yet event 7 is still
    // emitted and the assignment is kept.
    void set_and_fail(int v)
    {
        write(7, [&] {
            value_ = v;
            throw std::runtime_error("writer failed");
        });
    }

private:
    int value_ = 0;
};

TEST(Catching_combiner, a_failing_observer_does_not_stop_the_others)
{
    Counter c;
    std::vector<int> calls;
    c.connect([&](int e) { calls.push_back(10 + e); });
    c.connect([&](int) {
        calls.push_back(20);
        throw std::runtime_error("observer failed");
    });
    c.connect([&](int e) { calls.push_back(30 + e); });
    EXPECT_NO_THROW(c.set(5, 1));
    EXPECT_EQ(calls, (std::vector<int>{11, 20, 31}));
    EXPECT_EQ(c.value(), 5);
}

TEST(Catching_combiner, an_exception_that_is_not_std_exception_ends_the_emission)
{
    Signal s;
    std::vector<int> calls;
    s.connect([&](int) { calls.push_back(1); });
    s.connect([&](int) { throw 42; });
    s.connect([&](int) { calls.push_back(3); });
    // The int passes through the combiner to the caller, so the third slot is not run and calls
    // holds just 1.
    EXPECT_THROW(s(0), int);
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

std::atomic<int> reported{0};
void count_report(const std::exception&) noexcept { ++reported; }

TEST(Catching_combiner, dropped_exceptions_reach_the_installed_reporter)
{
    // The reporter is global to the process, so the previous one is kept and put back at the end
    // for later tests.
    const auto previous = keldo::detail::set_observer_exception_reporter(&count_report);
    reported = 0;
    Signal s;
    s.connect([](int) { throw std::logic_error("x"); });
    s.connect([](int) { throw std::runtime_error("y"); });
    s(1);
    EXPECT_EQ(reported.load(), 2);
    keldo::detail::set_observer_exception_reporter(previous);
}

TEST(Subject_signal, slots_run_in_ascending_group_order)
{
    Signal s;
    std::string order;
    s.connect(3, [&](int) { order += "c"; });
    s.connect(1, [&](int) { order += "a"; });
    s.connect(2, [&](int) { order += "b"; });
    s(0);
    EXPECT_EQ(order, "abc");
    s.disconnect(2);
    order.clear();
    s(0);
    EXPECT_EQ(order, "ac");
}

TEST(Subject, an_observer_reads_the_subject_during_the_notification)
{
    Counter c;
    int seen = -1;
    c.connect([&](int) { seen = c.value(); }); // would deadlock if the lock were still held
    auto done = std::async(std::launch::async, [&] { c.set(9, 0); });
    // A ready future also orders the slot's write to seen before the read below.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(seen, 9);
}

TEST(Subject, the_event_is_emitted_when_the_writer_throws)
{
    Counter c;
    std::vector<int> events;
    c.connect([&](int e) { events.push_back(e); });
    EXPECT_THROW(c.set_and_fail(3), std::runtime_error);
    EXPECT_EQ(events, (std::vector<int>{7}));
    EXPECT_EQ(c.value(), 3);
}

TEST(Subject, writer_access_carries_a_changeable_event_and_emits_once)
{
    keldo::Subject<Signal> s;
    std::vector<int> events;
    s.subject_signal().connect([&](int e) { events.push_back(e); });
    {
        auto w = s.write(1);
        w.set_event(4);
        // The moved-from access must not emit: the block ends with two access objects but one
        // event, 4 instead of the initial 1.
        auto moved = std::move(w);
        EXPECT_TRUE(moved.lock().owns_lock());
    }
    EXPECT_EQ(events, (std::vector<int>{4}));
    {
        auto w = s.write(5);
        // Emits 5 at once and gives up the lock, and the destructor then adds nothing.
        w.release();
        EXPECT_FALSE(w.lock().owns_lock());
        EXPECT_EQ(events, (std::vector<int>{4, 5}));
    }
    EXPECT_EQ(events, (std::vector<int>{4, 5}));
}

TEST(Subject_mixin, a_held_subject_is_reached_through_a_mixin_made_from_it)
{
    keldo::Subject<Signal> s;
    keldo::Subject_mixin<Signal> m(s);
    int got = 0;
    m.connect([&](int e) { got = e; });
    // The temporary access dies at the end of this statement, so the slot has run before got is
    // checked.
    s.write(6);
    EXPECT_EQ(got, 6);
    keldo::Subject_mixin<Signal> lone;
    EXPECT_THROW(lone.signal(), keldo::Invalid_pointer);
}

TEST(Subject_wrapper, writer_access_notifies_after_releasing)
{
    keldo::Subject_wrapper<std::vector<int>, keldo::Subject_signal<int, int>> wrapper;
    std::vector<std::size_t> sizes;
    wrapper.signal().connect(0, [&](int) { sizes.push_back(wrapper.read()->size()); });
    wrapper.signal().connect(1, [&](int e) { sizes.push_back(static_cast<std::size_t>(100 + e)); });
    {
        auto w = wrapper.write(2);
        w->push_back(1);
        w->push_back(2);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 102}));
    wrapper.signal().disconnect(0);
    // Group 0 is gone, so this adds just 103 and no size of 0.
    wrapper.write(3)->clear();
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 102, 103}));
    EXPECT_TRUE(wrapper.read()->empty());
}

} // namespace
