// The boundary between Qt's event loop and our code: an exception that
// unwinds through a slot, an invokable, an item-model method or an event
// handler ends the program, so each of them catches here and logs at Error.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace keldo::gui::util
{

// Logs "<where>: <what()>" (or "unknown exception") at Error.
void log_caught_exception(const char* where, const std::exception* e) noexcept;

// Runs f and returns its result; an exception is logged and the fallback returned.
template <typename R, typename F> R guarded(const char* where, R fallback, F&& f) noexcept
{
    try
    {
        return std::forward<F>(f)();
    }
    catch (const std::exception& e)
    {
        log_caught_exception(where, &e);
    }
    catch (...)
    {
        log_caught_exception(where, nullptr);
    }
    return fallback;
}

template <typename F> void guarded(const char* where, F&& f) noexcept
{
    try
    {
        std::forward<F>(f)();
    }
    catch (const std::exception& e)
    {
        log_caught_exception(where, &e);
    }
    catch (...)
    {
        log_caught_exception(where, nullptr);
    }
}

} // namespace keldo::gui::util
