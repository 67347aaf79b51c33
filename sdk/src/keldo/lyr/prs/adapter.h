// Adapters: the runnables through which the presentation layer moves data.
// Each owns a document that says what it is, asks for, takes and gives, and
// offers push interfaces: a Source_push of T emits values to whoever is
// connected, a Sink_push of T receives them. An adapter is always owned by a
// shared pointer; its interfaces share one weak self-reference, so any of
// them is reached from another by a dynamic cast of that reference.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/log/log_stream.h"
#include "keldo/lyr/prs/document.h"
#include "keldo/run/runnable.h"
#include "keldo/tsf/data.h"

#include <boost/config.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace keldo::lyr::prs
{

// What adapters carry: a whole container message behind its lock, and the
// items of the transformers.
using Safe_message = std::shared_ptr<tsf::Data_container>;
using Transformer_data = std::shared_ptr<tsf::Data>;

class BOOST_SYMBOL_VISIBLE Adapter : public run::Runnable
{
  public:
    // With a fresh document (a new "ids.id").
    Adapter();
    ~Adapter() override;

    // The handle; callers may read the document or replace the handle.
    virtual Document& document();
    // The same handle, for readers that hold the adapter as const.
    const Document& document_handle() const { return document_; }

  private:
    Document document_;
};

// The base of the adapters that carry transformer data.
class BOOST_SYMBOL_VISIBLE Transformer_data_adapter : public Adapter
{
};

class BOOST_SYMBOL_VISIBLE Multiple_shared_interface_base
    : public std::enable_shared_from_this<Multiple_shared_interface_base>
{
  public:
    virtual ~Multiple_shared_interface_base();
};

template <typename I> class Multiple_shared_interface : public virtual Multiple_shared_interface_base
{
  public:
    // The interface of the owning object; empty when the object is not
    // owned by a shared pointer (or no longer).
    std::shared_ptr<I> shared_interface()
    {
        const std::weak_ptr<Multiple_shared_interface_base> self = weak_from_this();
        return std::dynamic_pointer_cast<I>(self.lock());
    }
    std::weak_ptr<I> weak_interface() { return shared_interface(); }
};

// The signal of a Source_push: slots connected at the back, each tracking its
// receiver by a weak reference (a receiver that is gone is passed over and
// its slot dropped), a slot that throws a standard exception is reported and
// the others still run.
//
// Fast path: an emission takes the mutex only to copy the pointer to the
// current slot list; the list itself is never changed once published
// (connect and disconnect publish a new one), so the slots run without any
// lock and a slot may connect or disconnect during an emission. Each value
// thus costs one uncontended lock, one weak-reference lock per slot and the
// calls, with no allocation.
template <typename... Args> class Push_signal
{
    struct Slot
    {
        std::weak_ptr<void> tracked;
        std::function<void(Args...)> call;
    };
    using Slot_list = std::vector<std::shared_ptr<const Slot>>;
    struct State
    {
        std::mutex mutex;
        std::shared_ptr<const Slot_list> slots = std::make_shared<const Slot_list>();

        void remove(const std::shared_ptr<const Slot>& slot)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            auto next = std::make_shared<Slot_list>();
            for (const auto& held : *slots)
                if (held != slot)
                    next->push_back(held);
            slots = std::move(next);
        }
    };

  public:
    // Ends its slot's connection when destroyed or disconnected.
    class Connection
    {
      public:
        Connection() = default;
        Connection(std::weak_ptr<State> state, std::weak_ptr<const Slot> slot)
            : state_(std::move(state)), slot_(std::move(slot))
        {
        }
        Connection(Connection&&) noexcept = default;
        Connection& operator=(Connection&& other) noexcept
        {
            if (this != &other)
            {
                disconnect();
                state_ = std::move(other.state_);
                slot_ = std::move(other.slot_);
            }
            return *this;
        }
        ~Connection() { disconnect(); }

        void disconnect()
        {
            const auto state = state_.lock();
            const auto slot = slot_.lock();
            if (state && slot)
                state->remove(slot);
            state_.reset();
            slot_.reset();
        }

      private:
        std::weak_ptr<State> state_;
        std::weak_ptr<const Slot> slot_;
    };

    // At the back; the slot runs only while the tracked object lives.
    template <typename Tracked>
    Connection connect(std::function<void(Args...)> call, const std::weak_ptr<Tracked>& tracked)
    {
        auto slot = std::make_shared<const Slot>(Slot{std::weak_ptr<void>(tracked), std::move(call)});
        const std::lock_guard<std::mutex> lock(state_->mutex);
        auto next = std::make_shared<Slot_list>(*state_->slots);
        next->push_back(slot);
        state_->slots = std::move(next);
        return Connection(state_, slot);
    }

    void operator()(Args... args) const
    {
        std::shared_ptr<const Slot_list> slots;
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            slots = state_->slots;
        }
        for (const auto& slot : *slots)
        {
            const auto tracked = slot->tracked.lock();
            if (!tracked)
                continue;
            try
            {
                slot->call(args...);
            }
            catch (const std::exception& e)
            {
                keldo::detail::report_observer_exception(e);
            }
        }
    }

    // The slots whose receivers still live.
    std::size_t num_slots() const
    {
        std::shared_ptr<const Slot_list> slots;
        {
            const std::lock_guard<std::mutex> lock(state_->mutex);
            slots = state_->slots;
        }
        std::size_t count = 0;
        for (const auto& slot : *slots)
            count += slot->tracked.expired() ? 0 : 1;
        return count;
    }

  private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <typename T> class Source_push : public Multiple_shared_interface<Source_push<T>>
{
  public:
    using Signal = Push_signal<Source_push*, const T&>;

    // The source's identifier text.
    virtual std::string id() const = 0;

    Signal& signal() { return signal_; }
    // The connected slots (the sinks that still take this source's values).
    std::size_t connection_count() const { return signal_.num_slots(); }

  protected:
    // Synchronously, in connection order.
    void emit(const T& value) { signal_(this, value); }

  private:
    Signal signal_;
};

template <typename T> class Sink_push : public Multiple_shared_interface<Sink_push<T>>
{
  public:
    struct Connection_record
    {
        std::string source_id;
        typename Source_push<T>::Signal::Connection connection;
    };

    // Connects this sink at the back of the source's signal, once per source
    // identifier; the slot tracks this sink weakly, so a destroyed sink is
    // never called. A failure is written to standard output and leaves no
    // record.
    virtual void connect(const std::shared_ptr<Source_push<T>>& source)
    {
        try
        {
            if (!source)
                return;
            const std::string id = source->id();
            const std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& record : connections_)
                if (record->source_id == id)
                    return;
            const std::shared_ptr<Sink_push> self = this->shared_interface();
            if (!self)
                throw std::bad_weak_ptr();
            auto record = std::make_shared<Connection_record>();
            record->source_id = id;
            record->connection = source->signal().connect(
                [this](Source_push<T>* from, const T& value) { push(from, value); }, std::weak_ptr<Sink_push>(self));
            connections_.push_back(std::move(record));
        }
        catch (const std::exception& e)
        {
            KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
        }
    }

    virtual void push(Source_push<T>* source, const T& value) = 0;

    // The identifiers of the connection records, in connection order.
    std::vector<std::string> connection_ids() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> ids;
        for (const auto& record : connections_)
            ids.push_back(record->source_id);
        return ids;
    }
    // Removes every record of the identifier, which ends its connection;
    // how many went.
    std::size_t disconnect(const std::string& id)
    {
        std::list<std::shared_ptr<Connection_record>> removed;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = connections_.begin(); it != connections_.end();)
            {
                if ((*it)->source_id == id)
                {
                    removed.push_back(std::move(*it));
                    it = connections_.erase(it);
                }
                else
                    ++it;
            }
        }
        return removed.size();
    }
    // Removes every record and gives their identifiers, in connection order.
    std::vector<std::string> disconnect_all()
    {
        std::list<std::shared_ptr<Connection_record>> removed;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            removed.swap(connections_);
        }
        std::vector<std::string> ids;
        for (const auto& record : removed)
            ids.push_back(record->source_id);
        return ids;
    }

  private:
    mutable std::mutex mutex_;
    std::list<std::shared_ptr<Connection_record>> connections_;
};

// A source that can continue from a point in time and says which periods it
// can play.
class BOOST_SYMBOL_VISIBLE Seekable : public Multiple_shared_interface<Seekable>
{
  public:
    using Time = std::chrono::system_clock::time_point;
    struct Interval
    {
        Time begin;
        Time end;
    };

    virtual void seek(Time time) = 0;
    virtual std::vector<Interval> intervals() = 0;
};

// A source whose values can be held back (dropped) and let through again.
class BOOST_SYMBOL_VISIBLE Valve : public Multiple_shared_interface<Valve>
{
  public:
    virtual void unmute() = 0;
    virtual void mute() = 0;
    virtual bool is_unmuted() = 0;
};

} // namespace keldo::lyr::prs
