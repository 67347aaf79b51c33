// Context<T>: a blocking runnable that makes one resource of type T on its
// own thread, keeps it for its whole life and runs every piece of work on it
// on that thread: subscribers connect a handler, ask for turns by their
// connection id, and are told of every change of state.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/exception.h"
#include "keldo/run/runnable.h"

#include <boost/config.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace keldo::contracts
{

// The order matters: a start is refused from Started on.
enum class Context_state : std::int32_t
{
    Idle = 0,     // built, never started
    Starting = 1, // the resource has just been made
    Started = 2,  // the context thread serves requests
    Stopping = 3, // a stop has been asked for
    Stopped = 4,  // the context thread has left its loop, or stop came before start
    Failed = 5,   // the factory gave no resource
};

enum class Context_reason : std::int32_t
{
    State_changed = 0, // every handler hears of a new state
    Requested = 1,     // one handler gets the turn it asked for
};

class BOOST_SYMBOL_VISIBLE Context_exception : public Exception
{
  public:
    explicit Context_exception(Message_text message) : Exception("keldo::contracts", std::move(message)) {}
};

class BOOST_SYMBOL_VISIBLE Start_after_start : public Context_exception
{
  public:
    Start_after_start() : Context_exception("Start is called after start.") {}
};

class BOOST_SYMBOL_VISIBLE Start_after_stop : public Context_exception
{
  public:
    Start_after_stop() : Context_exception("Start is called after stop.") {}
};

class BOOST_SYMBOL_VISIBLE Stop_before_start : public Context_exception
{
  public:
    Stop_before_start() : Context_exception("Stop is called before start.") {}
};

class BOOST_SYMBOL_VISIBLE Invalid_connection_id : public Context_exception
{
  public:
    Invalid_connection_id() : Context_exception("Invalid connection ID.") {}
};

// What connect gives: the id to ask for turns with, and the slot's connection
// (a weak reference: disconnect it, or hold it in a scoped_connection).
struct Context_connection
{
    std::int32_t id = -1;
    boost::signals2::connection connection;
};

// Life: Idle -> Starting -> Started -> Stopping -> Stopped, or Idle -> Failed
// when the factory gives nothing (or throws), or Idle -> Stopped by a stop
// before start. It cannot be started twice.
//
// Locks: the state mutex (held while the resource is made and Starting and
// Started are announced, by stop, and around the change to Stopped), the
// queue mutex (held only to append or take one id) and the table mutex (held
// only to change or copy the handler table). Handlers are never called under
// the table or queue mutex, so a handler may connect or request; handlers told
// of Starting, Started, Stopping and Stopped run under the state mutex and
// must not call stop.
template <typename T> class BOOST_SYMBOL_VISIBLE Context : public keldo::run::Runnable
{
  public:
    using Handler_signature = void(T* resource, Context_state state, Context_reason reason);
    using Handler = std::function<Handler_signature>;
    using Signal = boost::signals2::signal<Handler_signature, keldo::detail::Catching_combiner<void>>;
    using Factory = std::function<std::unique_ptr<T>()>;

    explicit Context(Factory factory) : factory_(std::move(factory)) {}
    ~Context() override = default;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Blocking: the thread that calls start stays there until the context stops.
    int type() const override { return blocking; }

    // The context's whole life on the calling thread. Throws Start_after_start
    // or Start_after_stop unless Idle; a factory's exception leaves start
    // after the state has become Failed.
    void start() override
    {
        std::unique_lock<std::mutex> state_lock(state_mutex_);
        const Context_state current = state_.load();
        if (current == Context_state::Started || current == Context_state::Stopping ||
            current == Context_state::Failed)
            throw Start_after_start();
        if (current == Context_state::Stopped)
            throw Start_after_stop();
        try
        {
            resource_ = factory_ ? factory_() : nullptr;
        }
        catch (...)
        {
            resource_.reset();
            set_state(Context_state::Failed);
            throw;
        }
        if (!resource_)
        {
            set_state(Context_state::Failed);
            return;
        }
        set_state(Context_state::Starting);
        set_state(Context_state::Started);
        state_lock.unlock();

        for (;;)
        {
            std::int32_t id = 0;
            {
                std::unique_lock<std::mutex> queue_lock(queue_mutex_);
                queue_changed_.wait(queue_lock, [this] { return !queue_.empty(); });
                id = queue_.front();
                queue_.pop_front();
            }
            if (id == -1)
                break;
            if (const std::shared_ptr<Signal> signal = find_signal(id))
                (*signal)(resource_.get(), state_.load(), Context_reason::Requested);
        }

        state_lock.lock();
        set_state(Context_state::Stopped);
        state_changed_.notify_all();
    }

    // Asks the context thread to leave and waits for it. Before start it
    // makes the context Stopped and throws Stop_before_start; in any state
    // but Idle and Started it does nothing.
    void stop() override
    {
        std::unique_lock<std::mutex> state_lock(state_mutex_);
        const Context_state current = state_.load();
        if (current == Context_state::Idle)
        {
            set_state(Context_state::Stopped);
            throw Stop_before_start();
        }
        if (current != Context_state::Started)
            return;
        set_state(Context_state::Stopping);
        {
            const std::lock_guard<std::mutex> queue_lock(queue_mutex_);
            queue_.push_back(-1);
        }
        queue_changed_.notify_one();
        state_changed_.wait(state_lock, [this] { return state_.load() == Context_state::Stopped; });
    }

    // Ids are 0, 1, 2, ... in the order of the calls.
    Context_connection connect(const Handler& handler)
    {
        const std::int32_t id = next_id_.fetch_add(1);
        auto signal = std::make_shared<Signal>();
        Context_connection made{id, signal->connect(handler)};
        const std::lock_guard<std::mutex> lock(table_mutex_);
        table_.emplace(id, std::move(signal));
        return made;
    }

    // One call of the id's handler on the context thread (later, once the
    // context runs). Does not wait. An id that connect never gave throws
    // Invalid_connection_id.
    void request(std::int32_t id)
    {
        if (id < 0 || id >= next_id_.load())
            throw Invalid_connection_id();
        {
            const std::lock_guard<std::mutex> lock(queue_mutex_);
            queue_.push_back(id);
        }
        queue_changed_.notify_one();
    }

    Context_state state() const { return state_.load(); }
    // Null before start and after a failed one. Only the context thread uses it.
    T* resource() const { return resource_.get(); }

  private:
    // Under the state mutex: stores the state and tells every handler, in
    // the order of their ids.
    void set_state(Context_state state)
    {
        state_.store(state);
        std::vector<std::shared_ptr<Signal>> signals;
        {
            const std::lock_guard<std::mutex> lock(table_mutex_);
            signals.reserve(table_.size());
            for (const auto& entry : table_)
                signals.push_back(entry.second);
        }
        for (const auto& signal : signals)
            (*signal)(resource_.get(), state, Context_reason::State_changed);
    }

    std::shared_ptr<Signal> find_signal(std::int32_t id) const
    {
        const std::lock_guard<std::mutex> lock(table_mutex_);
        const auto found = table_.find(id);
        return found == table_.end() ? nullptr : found->second;
    }

    std::mutex state_mutex_;
    std::condition_variable state_changed_;
    std::atomic<Context_state> state_{Context_state::Idle};
    std::unique_ptr<T> resource_;
    Factory factory_;

    std::atomic<std::int32_t> next_id_{0};
    mutable std::mutex table_mutex_;
    std::map<std::int32_t, std::shared_ptr<Signal>> table_;

    std::mutex queue_mutex_;
    std::deque<std::int32_t> queue_;
    std::condition_variable queue_changed_;
};

} // namespace keldo::contracts
