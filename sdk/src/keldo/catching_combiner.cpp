/*
 * Keeps one process-wide reporter in an atomic pointer, so installing and calling it needs no
 * lock.
 */
#include "keldo/catching_combiner.h"

#include <atomic>

namespace keldo::detail
{
namespace
{
std::atomic<Observer_exception_reporter> reporter{nullptr};
}

Observer_exception_reporter set_observer_exception_reporter(Observer_exception_reporter r) noexcept
{
    return reporter.exchange(r);
}

void report_observer_exception(const std::exception& e) noexcept
{
    // A single load serves test and call, so a concurrent removal cannot null the pointer in
    // between.
    if (const auto r = reporter.load())
        r(e);
}

} // namespace keldo::detail
