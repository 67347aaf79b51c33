// Events of the NMEA library: handlers kept in subscription order and
// called one after the other on the firing thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <utility>

namespace nmea
{

// The next id of a new handler: 1, 2, 3 and so on, one counter for all.
std::uint64_t next_event_handler_id();

template <typename... Args> class EventHandler
{
  public:
    using Function = std::function<void(Args...)>;

    EventHandler() : id(next_event_handler_id()) {}
    explicit EventHandler(Function function) : id(next_event_handler_id()), function(std::move(function)) {}
    virtual ~EventHandler() = default;

    // Calls the function; an empty one throws std::bad_function_call.
    void operator()(Args... args) const { function(args...); }

    std::uint64_t id;
    Function function;
};

template <typename... Args> class Event
{
  public:
    using Handler = EventHandler<Args...>;

    virtual ~Event() = default;

    // Wraps the function in a new handler, appends it and returns a copy.
    Handler subscribe(typename Handler::Function function)
    {
        handlers.emplace_back(std::move(function));
        return handlers.back();
    }
    // Appends the handler unless one of its id is there already.
    void subscribe(const Handler& handler)
    {
        for (const Handler& h : handlers)
            if (h.id == handler.id)
                return;
        handlers.push_back(handler);
    }

    // Calls every handler in order while enabled; an exception of a handler
    // passes on and the later ones are not called.
    void fire(Args... args) const
    {
        if (!enabled)
            return;
        for (const Handler& handler : handlers)
            handler(args...);
    }

    std::list<Handler> handlers;
    bool enabled = true;
};

} // namespace nmea
