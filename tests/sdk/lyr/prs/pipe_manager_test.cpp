/*
 * Follows control messages through the pipes of the prs layer, the history that is replayed to
 * late readers, and the lookup of output pipes in a local pipeline. Module and Client_layer stand
 * at the two ends: each owns two pipes of opposite directions and a Recorder for what it reads,
 * and the layer joins pipes of the same name. What is written at one end is checked at the other
 * as soon as the write returns, while effects that travel through the router are awaited. Two
 * further tests drive the history and its flow model without a layer.
 */
#include "keldo/lyr/prs/pipe_manager.h"
#include "keldo/lyr/prs/prs_layer.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace
{

namespace prs = keldo::lyr::prs;
namespace v1 = keldo::pb::controlmessages::v1;
using Handle = prs::msg::Control_message;
using Pipe = keldo::contracts::Pipe_implementation<Handle>;
using keldo::test::wait_until;

// Adds one event per given type, in order. An event carries just its type, which is the key the
// history stores it under.
Handle with_events(std::initializer_list<v1::events::EventType> types)
{
    v1::MessageBase message;
    for (const auto type : types)
        message.add_events()->set_type(type);
    return keldo::lyr::msg::sys::make_message_handle(std::move(message));
}

// Sets the response's type and nothing else, since the type is the key of the history's response
// map.
Handle with_response(v1::MessageType type)
{
    v1::MessageBase message;
    message.mutable_response()->set_type(type);
    return keldo::lyr::msg::sys::make_message_handle(std::move(message));
}

Handle request(v1::MessageType type, int id)
{
    v1::MessageBase message;
    message.mutable_request()->set_type(type);
    message.mutable_request()->set_id(id);
    return keldo::lyr::msg::sys::make_message_handle(std::move(message));
}

// What reaches one pipe of a container.
class Recorder
{
  public:
    void take(const Handle& message)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
    }
    // Returns a copy, so a test can compare or index it without the lock while further messages
    // come in.
    std::vector<Handle> messages() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Handle> messages_;
};

// A GUI module: it reads "control_pipe" and writes requests on "control_request_pipe".
struct Module
{
    explicit Module(const std::string& name) : pipes(name)
    {
        // The reader is set before the layer sees the container, so messages replayed during
        // connect_module_pipes are recorded too. It captures this, so a Module has to stay at its
        // address once constructed.
        control->flow_model()->set_reader([this](const Handle& message) { received.take(message); });
        pipes.add_shared_pipe(control, keldo::lyr::Pipe_container::both_directions);
        pipes.add_shared_pipe(requests, keldo::lyr::Pipe_container::both_directions);
    }

    std::shared_ptr<Pipe> control = std::make_shared<Pipe>("control_pipe", keldo::contracts::in_direction);
    std::shared_ptr<Pipe> requests =
        std::make_shared<Pipe>("control_request_pipe", keldo::contracts::out_direction);
    keldo::lyr::Pipe_container pipes;
    Recorder received;
};

// The connected system's client layer: answers and events go out on
// "control_pipe", requests come in on "control_request_pipe".
struct Client_layer
{
    Client_layer() : pipes("Client_layer")
    {
        requests->flow_model()->set_reader([this](const Handle& message) { received.take(message); });
        pipes.add_shared_pipe(control, keldo::lyr::Pipe_container::both_directions);
        pipes.add_shared_pipe(requests, keldo::lyr::Pipe_container::both_directions);
    }

    // The directions are the reverse of those in Module: what goes out on a pipe of one side comes
    // in on the pipe of that name on the other.
    std::shared_ptr<Pipe> control = std::make_shared<Pipe>("control_pipe", keldo::contracts::out_direction);
    std::shared_ptr<Pipe> requests =
        std::make_shared<Pipe>("control_request_pipe", keldo::contracts::in_direction);
    keldo::lyr::Pipe_container pipes;
    Recorder received;
};

TEST(Layer_pipes, requests_and_answers_pass_between_modules_and_the_client_layer_across_rebuilds)
{
    prs::Prs_layer layer{prs::Presentation_options{}};
    Client_layer client;
    Module first("First_module");
    Module second("Second_module");
    // The returned names are those of the pipes that were connected, here both of the container.
    EXPECT_EQ(layer.connect_controller_pipes(client.pipes),
              (keldo::lyr::Pipe_container::Names{"control_pipe", "control_request_pipe"}));
    layer.connect_module_pipes(first.pipes);
    layer.connect_module_pipes(second.pipes);

    const auto asked = request(v1::PING, 7);
    first.requests->flow_model()->write(asked);
    ASSERT_EQ(client.received.messages().size(), 1u);
    EXPECT_EQ(client.received.messages()[0], asked);
    const auto answer = with_response(v1::PING);
    // An answer is not addressed to the module that asked: both modules read it, and the history
    // keeps it under its response type.
    client.control->flow_model()->write(answer);
    EXPECT_EQ(first.received.messages(), std::vector<Handle>{answer});
    EXPECT_EQ(second.received.messages(), std::vector<Handle>{answer});
    EXPECT_EQ(layer.pipe_manager()->history()->responses().at(v1::PING).message, answer);

    EXPECT_EQ(layer.disconnect_module_pipes(first.pipes),
              (keldo::lyr::Pipe_container::Names{"control_pipe", "control_request_pipe"}));
    const auto later = with_events({v1::events::LOG_MESSAGE});
    client.control->flow_model()->write(later);
    // The disconnected module stays at its one message, the answer, while the second has the
    // answer and this event.
    EXPECT_EQ(first.received.messages().size(), 1u);
    EXPECT_EQ(second.received.messages().size(), 2u);

    // Neither the client layer nor the second module is connected again after the reset, so the
    // writes below arrive only if the layer carries its connected pipes over to what it rebuilds.
    layer.reset();
    const auto after_rebuild = with_events({v1::events::CONNECTION_STATE});
    client.control->flow_model()->write(after_rebuild);
    EXPECT_EQ(second.received.messages().back(), after_rebuild);
    second.requests->flow_model()->write(request(v1::PING, 8));
    EXPECT_EQ(client.received.messages().size(), 2u);
}

TEST(Layer_pipes, late_readers_get_the_latest_message_of_each_type_until_a_stop)
{
    prs::Prs_layer layer{prs::Presentation_options{}};
    Client_layer client;
    layer.connect_controller_pipes(client.pipes);
    const auto state = with_events({v1::events::NEW_PIPELINE_STATE});
    const auto log = with_events({v1::events::LOG_MESSAGE});
    const auto newer_state = with_events({v1::events::NEW_PIPELINE_STATE});
    // Two of the three share the type NEW_PIPELINE_STATE. The newer one replaces the older and
    // takes its own, later place, so a late reader gets log and then newer_state.
    for (const auto& message : {state, log, newer_state})
        client.control->flow_model()->write(message);

    Module late("Late_module");
    layer.connect_module_pipes(late.pipes);
    EXPECT_EQ(late.received.messages(), (std::vector<Handle>{log, newer_state}));

    // A message stored under a response and an event counts once.
    auto both = with_events({v1::events::DATA_CONTENT_UPDATE});
    // The message now has an entry in each map, under DATA_CONTENT_UPDATE and under
    // GET_DATA_CONTENT, yet must appear once in the replay, after the two older ones.
    both->write()->mutable_response()->set_type(v1::GET_DATA_CONTENT);
    client.control->flow_model()->write(both);
    Module later("Later_module");
    layer.connect_module_pipes(later.pipes);
    EXPECT_EQ(later.received.messages(), (std::vector<Handle>{log, newer_state, both}));

    // The stop takes effect some time after notify returns, so the test waits for an empty replay
    // before it connects a module that must receive nothing.
    layer.notify(prs::msg::commands::stop);
    ASSERT_TRUE(wait_until([&] { return layer.pipe_manager()->history()->replay().empty(); }));
    Module after_stop("After_stop_module");
    layer.connect_module_pipes(after_stop.pipes);
    EXPECT_TRUE(after_stop.received.messages().empty());
}

TEST(Layer_pipes, control_messages_become_type_2_router_messages)
{
    std::mutex mutex;
    std::vector<Handle> routed;
    prs::Prs_layer::Hooks hooks;
    // The receiver is subscribed as soon as the layer has its router, and so before a client pipe
    // is connected that could send something.
    hooks.router_created = [&](const std::shared_ptr<prs::msg::Message_router>& router)
    {
        auto connection = router->connect(prs::msg::Message_router::Slot(
            [&](const prs::msg::Message_ptr& message)
            {
                const std::lock_guard<std::mutex> lock(mutex);
                routed.push_back(prs::msg::payload<Handle>(*message));
            }));
        router->subscribe(connection.id, prs::msg::types::control);
        // Gives up the automatic disconnect, because the connection object ends with this hook
        // while the receiver has to stay. The slot refers to mutex and routed, which are declared
        // before the layer and so outlive it.
        connection.connection.release();
    };
    prs::Prs_layer layer(prs::Presentation_options{}, hooks);
    Client_layer client;
    layer.connect_controller_pipes(client.pipes);
    const auto event = with_events({v1::events::SYSTEM_STARTED});
    client.control->flow_model()->write(event);
    EXPECT_TRUE(wait_until(
        [&]
        {
            const std::lock_guard<std::mutex> lock(mutex);
            return routed == std::vector<Handle>{event};
        }));
}

TEST(Control_message_history, renumbering_keeps_the_order_and_makes_the_numbers_small)
{
    using Entries = prs::Control_message_history::Entries;
    const auto a = with_response(v1::PING);
    const auto b = with_events({v1::events::LOG_MESSAGE});
    Entries responses{{v1::PING, {5, a}}};
    Entries events{{v1::events::NEW_PIPELINE_STATE, {5, a}}, {v1::events::LOG_MESSAGE, {900, b}}};
    std::uint64_t next = 1001;
    // Numbers become ranks: 5 turns into 0 in both maps, since one message stored twice shares its
    // number, 900 turns into 1, and next drops from 1001 to 2, the first number not in use.
    prs::renumber_history(responses, events, next);
    EXPECT_EQ(responses.at(v1::PING).sequence, 0u);
    EXPECT_EQ(events.at(v1::events::NEW_PIPELINE_STATE).sequence, 0u);
    EXPECT_EQ(events.at(v1::events::LOG_MESSAGE).sequence, 1u);
    EXPECT_EQ(next, 2u);

    Entries none;
    Entries no_events;
    // With nothing stored, the next number goes back to 0.
    prs::renumber_history(none, no_events, next);
    EXPECT_EQ(next, 0u);

    // The store that raises the number to 1001 renumbers, not the one to 1000.
    prs::Control_message_history history;
    // The first store puts b at 0, the other 999 overwrite each other under PING and end at 999.
    // The store after the loop takes 1000 and raises the next number to 1001, so the two entries
    // left, 0 and 1000, become 0 and 1 and the next number 2.
    for (int i = 0; i < 1000; ++i)
        history.record(i == 0 ? b : a);
    EXPECT_EQ(history.next_sequence(), 1000u);
    EXPECT_EQ(history.responses().at(v1::PING).sequence, 999u);
    history.record(a);
    EXPECT_EQ(history.next_sequence(), 2u);
    EXPECT_EQ(history.events().at(v1::events::LOG_MESSAGE).sequence, 0u);
    EXPECT_EQ(history.responses().at(v1::PING).sequence, 1u);
    EXPECT_EQ(history.replay(), (std::vector<Handle>{b, a}));
}

TEST(Control_message_history, a_write_from_the_last_reader_does_not_come_back_to_it)
{
    auto history = std::make_shared<prs::Control_message_history>();
    auto model = std::make_shared<prs::Pipe_manager::Control_flow_model>(history);
    Recorder first;
    Recorder last;
    model->connect_reader([&](const Handle& message) { first.take(message); });
    model->connect_reader([&](const Handle& message) { last.take(message); });
    const auto own = with_events({v1::events::PROPERTY_CHANGED});
    // The reader connected last counts as the writer's own and is left out. The message is still
    // recorded, so a reader that comes later would get it from the replay.
    model->write_from_peer(own);
    EXPECT_EQ(first.messages(), std::vector<Handle>{own});
    EXPECT_TRUE(last.messages().empty());
    EXPECT_EQ(history->replay(), std::vector<Handle>{own});
}

// A local pipeline with one output and one input pipe.
class Fake_pipe : public keldo::sch::Scheduler_pipe
{
  public:
    Fake_pipe(std::string name, bool output) : name_(std::move(name)), output_(output) {}
    const std::string& name() const override { return name_; }
    bool is_output() const override { return output_; }
    boost::signals2::connection subscribe(const Output_slot& slot) override { return signal_.connect(slot); }
    bool attach_source(Source_signal&) override { return false; }
    // Calls the slots on the caller's thread, so an output has been counted when publish returns.
    // A null output is passed on like any other.
    void publish(const std::shared_ptr<const keldo::sch::Scheduler_output>& output) override
    {
        signal_(output);
    }

  private:
    std::string name_;
    bool output_;
    Output_signal signal_;
};

class Fake_pipeline : public keldo::lyr::Scheduler_engine_access
{
  public:
    std::shared_ptr<keldo::cmp::Component> find_vertex(const std::string&) const override { return nullptr; }
    // Finds the input pipe by name as well, so that refusing "video_in" as an output is left to
    // the manager. Other names give null.
    std::shared_ptr<keldo::sch::Scheduler_pipe> find_output(const std::string& id) const override
    {
        return id == output->name() ? output : id == input->name() ? input : nullptr;
    }

    std::shared_ptr<Fake_pipe> output = std::make_shared<Fake_pipe>("video_out", true);
    std::shared_ptr<Fake_pipe> input = std::make_shared<Fake_pipe>("video_in", false);
};

TEST(Pipe_manager, output_pipes_of_the_local_pipeline)
{
    auto manager = std::make_shared<prs::Pipe_manager>();
    auto pipeline = std::make_shared<Fake_pipeline>();
    manager->set_pipe_provider(pipeline);
    struct Case
    {
        const char* name;
        int direction;
        bool found;
    };
    // Only direction 1 with an output pipe succeeds; 0 and 2 fail even for "video_out". Both calls
    // must agree, a refused connect giving a connection that is not connected.
    for (const auto& c : {Case{"video_out", 1, true}, Case{"video_out", 0, false},
                          Case{"video_out", 2, false}, Case{"video_in", 1, false}, Case{"absent", 1, false}})
    {
        EXPECT_EQ(manager->has_output_pipe(c.name, c.direction), c.found) << c.name << " " << c.direction;
        EXPECT_EQ(manager->connect_to_output_pipe([](const auto&) {}, c.name, c.direction).connected(),
                  c.found)
            << c.name << " " << c.direction;
    }
    int outputs = 0;
    const boost::signals2::scoped_connection connection =
        manager->connect_to_output_pipe([&](const auto&) { ++outputs; }, "video_out", 1);
    // The slot left from the successful case of the loop does nothing, so the count of 1 comes
    // from the slot connected just before.
    pipeline->output->publish(nullptr);
    EXPECT_EQ(outputs, 1);
    // The manager must not keep the pipeline alive: once this reference is gone, its output is no
    // longer found.
    pipeline.reset();
    EXPECT_FALSE(manager->has_output_pipe("video_out", 1));
}

} // namespace
