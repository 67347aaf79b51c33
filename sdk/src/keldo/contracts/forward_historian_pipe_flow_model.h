// A forwarding pipe flow model that keeps a history: every message written
// is passed on to the readers and then recorded, and a reader that connects
// late first gets what the history replays, so that it learns the current
// state before the next message.
#pragma once

#include "keldo/contracts/shared_pipe.h"
#include "keldo/exception.h"

#include <boost/signals2/shared_connection_block.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace keldo::contracts
{

// History: record(const Message&), and replay() giving the messages to hand
// a new reader, in order. It guards itself; it is shared by whoever clears it.
template <typename Message, typename History>
class Forward_historian_pipe_flow_model : public Pipe_flow_model<Message>
{
  public:
    using typename Pipe_flow_model<Message>::Slot;
    using typename Pipe_flow_model<Message>::Reader;

    // An empty history throws keldo::Invalid_pointer.
    explicit Forward_historian_pipe_flow_model(std::shared_ptr<History> history)
        : history_(std::move(history))
    {
        if (!history_)
            throw Invalid_pointer();
    }

    // Replays the history to the slot, then connects it, under the model's
    // mutex: no message falls between the replay and the connection.
    boost::signals2::connection connect_reader(const Slot& slot) override
    {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        replay_to(slot);
        last_reader_ = signal_.connect(slot);
        return last_reader_;
    }

    boost::signals2::connection connect_to_source(Pipe_implementation<Message>& source) override
    {
        return this->forward_from(source);
    }

    // What a source sends is written here.
    void receive(const Message& message) override { write(message); }

    // Passes the message on to the readers, then records it. The mutex is
    // recursive: a reader may write to this pipe again from inside its call.
    void write(const Message& message) override
    {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        signal_(message);
        history_->record(message);
    }

    // A write from the peer that connected last as a reader: it does not get
    // its own message back.
    void write_from_peer(const Message& message)
    {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        const boost::signals2::shared_connection_block block(last_reader_);
        signal_(message);
        history_->record(message);
    }

    // The reader is connected like any other; a later call replaces it.
    bool set_reader(Reader reader) override
    {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        reader_connection_.disconnect();
        reader_connection_ = connect_reader(std::move(reader));
        return true;
    }

    int direction() const override { return forward_direction; }

    const std::shared_ptr<History>& history() const { return history_; }

  private:
    void replay_to(const Slot& slot)
    {
        for (const auto& message : history_->replay())
        {
            try
            {
                slot(message);
            }
            catch (const std::exception& e)
            {
                keldo::detail::report_observer_exception(e);
            }
        }
    }

    std::shared_ptr<History> history_;
    std::recursive_mutex mutex_;
    typename Pipe_flow_model<Message>::Signal signal_;
    boost::signals2::connection last_reader_;
    boost::signals2::connection reader_connection_;
};

} // namespace keldo::contracts
