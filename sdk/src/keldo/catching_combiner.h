// The combiner of the SDK's Boost.Signals2 signals: a std::exception thrown by
// one slot is dropped (and reported) and the remaining slots still run.
#pragma once

#include <exception>

namespace keldo::detail
{

// Receives every std::exception that a slot threw into a Catching_combiner.
// The logging layer installs one so that the failure is logged; without one
// the exception is dropped silently. The reporter must not throw.
using Observer_exception_reporter = void (*)(const std::exception&) noexcept;

// Installs the reporter (null removes it); returns the previous one.
Observer_exception_reporter set_observer_exception_reporter(Observer_exception_reporter reporter) noexcept;

// Hands the exception to the installed reporter, if any.
void report_observer_exception(const std::exception& e) noexcept;

// Combiner for slots without result (R = void). Slots are called in the
// signal's order; an exception that is not a std::exception leaves the
// emission at once, and the later slots are not called.
template <typename R = void> struct Catching_combiner;

template <> struct Catching_combiner<void>
{
    using result_type = void;

    template <typename Input_iterator> void operator()(Input_iterator first, Input_iterator last) const
    {
        for (; first != last; ++first)
        {
            try
            {
                *first;
            }
            catch (const std::exception& e)
            {
                report_observer_exception(e);
            }
        }
    }
};

} // namespace keldo::detail
