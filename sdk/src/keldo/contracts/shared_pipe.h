// Pipes that carry one kind of message handle: their flow models (in, out,
// forward), the named implementation with its connections, and Shared_pipe,
// the form in which containers hold them.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/contracts/pipe.h"
#include "keldo/exception.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace keldo::contracts
{

template <typename Message> class Pipe_implementation;

// How messages move through one pipe. Readers that throw never reach the writer.
template <typename Message>
class Pipe_flow_model : public std::enable_shared_from_this<Pipe_flow_model<Message>>
{
  public:
    using Signal = boost::signals2::signal<void(const Message&), keldo::detail::Catching_combiner<void>>;
    using Slot = typename Signal::slot_type;
    using Reader = std::function<void(const Message&)>;

    virtual ~Pipe_flow_model() = default;

    // Adds a reader of what the pipe sends; an empty connection where it sends nothing.
    virtual boost::signals2::connection connect_reader(const Slot& slot) = 0;
    // Takes the messages that the source sends; an empty connection where
    // this pipe cannot receive or the source cannot send.
    virtual boost::signals2::connection connect_to_source(Pipe_implementation<Message>& source) = 0;
    virtual void receive(const Message& message) = 0;
    virtual void write(const Message& message) = 0;
    // The code that consumes received messages; false where the pipe has none.
    virtual bool set_reader(Reader reader) = 0;
    virtual int direction() const = 0;

  protected:
    // A slot on the source that forwards to this model while it lives.
    boost::signals2::connection forward_from(Pipe_implementation<Message>& source)
    {
        const auto flow = source.flow_model();
        if (!flow || (flow->direction() & out_direction) == 0)
            return {};
        std::weak_ptr<Pipe_flow_model> self = this->shared_from_this();
        return flow->connect_reader(
            [self](const Message& message)
            {
                if (const auto model = self.lock())
                    model->receive(message);
            });
    }
};

// Receives into one reader function.
template <typename Message> class In_pipe_flow_model : public Pipe_flow_model<Message>
{
  public:
    using typename Pipe_flow_model<Message>::Slot;
    using typename Pipe_flow_model<Message>::Reader;

    boost::signals2::connection connect_reader(const Slot&) override { return {}; }
    boost::signals2::connection connect_to_source(Pipe_implementation<Message>& source) override
    {
        return this->forward_from(source);
    }
    // Without a reader throws std::bad_function_call.
    void receive(const Message& message) override
    {
        Reader reader;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            reader = reader_;
        }
        reader(message);
    }
    void write(const Message&) override {}
    bool set_reader(Reader reader) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reader_ = std::move(reader);
        return true;
    }
    int direction() const override { return in_direction; }

  private:
    std::mutex mutex_;
    Reader reader_;
};

// Sends what is written to its readers.
template <typename Message> class Out_pipe_flow_model : public Pipe_flow_model<Message>
{
  public:
    using typename Pipe_flow_model<Message>::Slot;
    using typename Pipe_flow_model<Message>::Reader;

    boost::signals2::connection connect_reader(const Slot& slot) override { return signal_.connect(slot); }
    boost::signals2::connection connect_to_source(Pipe_implementation<Message>&) override { return {}; }
    void receive(const Message&) override {}
    void write(const Message& message) override { signal_(message); }
    bool set_reader(Reader) override { return false; }
    int direction() const override { return out_direction; }

  private:
    typename Pipe_flow_model<Message>::Signal signal_;
};

// Receives from its sources and sends all of it on to its readers.
template <typename Message> class Forward_pipe_flow_model : public Pipe_flow_model<Message>
{
  public:
    using typename Pipe_flow_model<Message>::Slot;
    using typename Pipe_flow_model<Message>::Reader;

    boost::signals2::connection connect_reader(const Slot& slot) override { return signal_.connect(1, slot); }
    boost::signals2::connection connect_to_source(Pipe_implementation<Message>& source) override
    {
        return this->forward_from(source);
    }
    void receive(const Message& message) override { signal_(message); }
    void write(const Message& message) override { signal_(message); }
    bool set_reader(Reader reader) override
    {
        reader_connection_.disconnect();
        reader_connection_ = signal_.connect(1, std::move(reader));
        return true;
    }
    int direction() const override { return forward_direction; }

  private:
    boost::signals2::signal<void(const Message&), keldo::detail::Catching_combiner<void>, int> signal_;
    boost::signals2::connection reader_connection_;
};

// A named pipe: its flow model and the connections made to its sources.
template <typename Message> class Pipe_implementation
{
  public:
    // A direction other than 2, 4 or 6 gives a pipe without flow model.
    Pipe_implementation(std::string name, int direction) : name_(std::move(name))
    {
        if (direction == in_direction)
            flow_model_ = std::make_shared<In_pipe_flow_model<Message>>();
        else if (direction == out_direction)
            flow_model_ = std::make_shared<Out_pipe_flow_model<Message>>();
        else if (direction == forward_direction)
            flow_model_ = std::make_shared<Forward_pipe_flow_model<Message>>();
    }
    // A pipe with a flow model of its own; an empty one throws keldo::Invalid_pointer.
    Pipe_implementation(std::string name, std::shared_ptr<Pipe_flow_model<Message>> flow_model)
        : name_(std::move(name)), flow_model_(std::move(flow_model))
    {
        if (!flow_model_)
            throw Invalid_pointer();
    }
    ~Pipe_implementation() { disconnect({}); }
    Pipe_implementation(const Pipe_implementation&) = delete;
    Pipe_implementation& operator=(const Pipe_implementation&) = delete;

    const std::string& name() const { return name_; }
    int direction() const { return flow_model_ ? flow_model_->direction() : no_direction; }
    const std::shared_ptr<Pipe_flow_model<Message>>& flow_model() const { return flow_model_; }

    // This pipe takes what the source sends; false when no connection came about.
    bool connect_to_source(Pipe_implementation& source, const Tag_set& tags)
    {
        if (!flow_model_)
            return false;
        boost::signals2::connection connection = flow_model_->connect_to_source(source);
        if (!connection.connected())
            return false;
        const std::lock_guard<std::mutex> lock(mutex_);
        connections_.push_back({std::move(connection), tags});
        return true;
    }

    std::size_t disconnect(const Tag_set& tags)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::size_t count = 0;
        for (auto entry = connections_.begin(); entry != connections_.end();)
        {
            if (tags.empty() || shares_a_tag(entry->tags, tags))
            {
                entry->connection.disconnect();
                entry = connections_.erase(entry);
                ++count;
            }
            else
                ++entry;
        }
        return count;
    }

  private:
    struct Connection
    {
        boost::signals2::connection connection;
        Tag_set tags;
    };

    static bool shares_a_tag(const Tag_set& a, const Tag_set& b)
    {
        for (const auto& tag : a)
            if (b.count(tag) != 0)
                return true;
        return false;
    }

    std::string name_;
    std::mutex mutex_;
    std::vector<Connection> connections_;
    std::shared_ptr<Pipe_flow_model<Message>> flow_model_;
};

// Marks every Shared_pipe, whatever it carries, so that a connection between
// pipes of two message kinds is told apart from one to a foreign pipe.
class Shared_pipe_base
{
  public:
    virtual ~Shared_pipe_base() = default;
};

template <typename Message> class Shared_pipe : public Pipe, public Shared_pipe_base
{
  public:
    explicit Shared_pipe(std::shared_ptr<Pipe_implementation<Message>> implementation)
        : implementation_(std::move(implementation))
    {
    }

    std::string name() const override { return implementation_ ? implementation_->name() : std::string(); }
    int direction() const override { return implementation_ ? implementation_->direction() : no_direction; }

    bool connect(const std::shared_ptr<Pipe>& other, const Tag_set& tags) override
    {
        return other ? connect(*other, tags) : false;
    }

    // A pipe of another kind than Shared_pipe gives false; a Shared_pipe of
    // another message handle throws keldo::Bad_down_cast.
    bool connect(Pipe& other, const Tag_set& tags) override
    {
        if (dynamic_cast<Shared_pipe_base*>(&other) == nullptr)
            return false;
        auto* same = dynamic_cast<Shared_pipe*>(&other);
        if (same == nullptr)
            throw Bad_down_cast();
        if (!implementation_ || !same->implementation_)
            return false;
        return implementation_->connect_to_source(*same->implementation_, tags);
    }

    std::size_t disconnect(const Tag_set& tags) override
    {
        return implementation_ ? implementation_->disconnect(tags) : 0;
    }

    const std::shared_ptr<Pipe_implementation<Message>>& implementation() const { return implementation_; }

  private:
    std::shared_ptr<Pipe_implementation<Message>> implementation_;
};

} // namespace keldo::contracts
