/*
 * Drives a presentation layer through construction, resets, commands and failures, and checks what
 * it reports and which objects survive. The layer calls hooks while it builds, and a recorder
 * turns notifications and routed messages into short strings in one list, so that their order can
 * be compared. Rebuilds are triggered by reset(), by a command or by a pipeline event. Work that
 * runs on other threads is awaited with a polling helper before it is checked. Further tests cover
 * the release of old managers, the delivery to bus nodes and accesses left over from an earlier
 * build.
 */
#include "keldo/lyr/prs/prs_layer.h"

#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/settings_manager.h"
#include "keldo/lyr/source.h"
#include "keldo/lyr/sink.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace prs = keldo::lyr::prs;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::test::wait_until;

// The layer's notifications ("n0", "n1", ...) and what passes its routers
// ("c1" for command 1, "t9" for a type-9 message), in the order they happen:
// the router's recorder runs inside dispatch.
class Layer_events
{
  public:
    // The lambdas capture this, so the recorder has to outlive the layer; the tests declare it
    // first for that reason.
    prs::Prs_layer::Hooks hooks()
    {
        prs::Prs_layer::Hooks hooks;
        hooks.notifications = [this](prs::Prs_layer_notifications n)
        { add("n" + std::to_string(static_cast<int>(n))); };
        // Runs for every router the layer makes, so recording goes on across rebuilds, when the
        // previous router is gone.
        hooks.router_created = [this](const std::shared_ptr<prs::msg::Message_router>& router)
        {
            auto connection =
                router->connect(prs::msg::Message_router::Slot(
                                    [this](const prs::msg::Message_ptr& message)
                                    {
                                        // The payload is read as an int for commands only;
                                        // messages of another type are recorded by their type
                                        // number, since their payload is something else.
                                        if (message->type == prs::msg::types::command)
                                            add("c" + std::to_string(prs::msg::payload<int>(*message)));
                                        else
                                            add("t" + std::to_string(message->type));
                                    }),
                                keldo::util::bus::immediate_processing);
            router->subscribe_all(connection.id);
            // The connection is given up rather than kept, as the recorder must stay attached
            // after this callback returns.
            connection.connection.release();
        };
        return hooks;
    }

    // Without the settings notifications, which the layer sends on its own pace.
    std::vector<std::string> sequence(std::size_t from = 0) const
    {
        // The start index counts raw events, including the settings notifications filtered out
        // below, so it has to come from size() and not from the length of an earlier sequence.
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> kept;
        for (std::size_t i = from; i < events_.size(); ++i)
            if (events_[i] != "n2")
                kept.push_back(events_[i]);
        return kept;
    }
    std::size_t size() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return events_.size();
    }
    std::size_t count(const std::string& event) const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }

  private:
    void add(std::string event)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }

    // Events arrive from the test's thread and from pool threads, so all access to the list is
    // locked; mutable lets the const readers lock as well.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// What one complete build leaves behind, in order. A stop of a previous build, c1, is not part of
// it and is added where a test expects one.
const std::vector<std::string> one_rebuild = {"n0", "t9", "c7", "n1"};

TEST(Prs_layer, construction_builds_once_without_a_stop_and_registers_the_layer)
{
    Layer_events events;
    prs::Prs_layer layer(prs::Presentation_options{}, events.hooks());
    // Checked without waiting: the build has to be complete when the constructor returns.
    EXPECT_EQ(events.sequence(), one_rebuild);
    const auto router = layer.router();
    ASSERT_TRUE(router);
    EXPECT_EQ(router->id_of(prs::part_names::layer), layer.router_id());
    EXPECT_TRUE(layer.document_store());
    // The settings notification comes in its own time, so this one is awaited.
    EXPECT_TRUE(layer.settings_manager());
    // The layer's handler saw the published settings.
    EXPECT_TRUE(wait_until([&] { return events.count("n2") == 1; }));
    EXPECT_EQ(events.count("c1"), 0u);
}

TEST(Prs_layer, reset_and_command_2_stop_the_old_build_before_the_next)
{
    Layer_events events;
    prs::Prs_layer layer(prs::Presentation_options{}, events.hooks());
    // Marks the end of the construction's events, so that the comparison starts with the reset.
    auto from = events.size();
    layer.reset();
    // The stop has to come before the first notification of the new build, giving c1, n0, t9, c7,
    // n1.
    std::vector<std::string> expected = {"c1"};
    expected.insert(expected.end(), one_rebuild.begin(), one_rebuild.end());
    EXPECT_EQ(events.sequence(from), expected);

    // The layer handles command 2 on a pool thread, maybe before the test's
    // own recorder has seen it: that one is left out.
    from = events.size();
    layer.router()->dispatch(prs::msg::make_message(prs::msg::types::command, prs::msg::commands::rebuild),
                             0);
    // Filters out the request itself, whose place in the order is not fixed. That it was recorded
    // exactly once is checked separately below.
    const auto without_request = [&]
    {
        auto sequence = events.sequence(from);
        sequence.erase(std::remove(sequence.begin(), sequence.end(), "c2"), sequence.end());
        return sequence;
    };
    // The wait is for the number of events and the comparison comes after it, so a wrong order
    // shows up as a readable difference and not as a mere timeout.
    EXPECT_TRUE(wait_until([&] { return without_request().size() == expected.size(); }));
    EXPECT_EQ(without_request(), expected);
    EXPECT_EQ(events.count("c2"), 1u);

    // The other commands change nothing.
    from = events.size();
    for (const int command : {0, 1, 3})
        layer.notify(command);
    // Nothing can be awaited when nothing should happen, so a fixed pause gives an unwanted
    // rebuild time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.sequence(from), (std::vector<std::string>{"c0", "c1", "c3"}));
}

TEST(Prs_layer, a_new_pipeline_on_the_system_rebuilds_the_layer)
{
    Layer_events events;
    prs::Prs_layer layer(prs::Presentation_options{}, events.hooks());
    // Packs one event per given state into a single control message.
    const auto state_events =
        [](std::initializer_list<v1::events::NewPipelineStateEventMessage::PipelineState> states)
    {
        v1::MessageBase message;
        for (const auto state : states)
        {
            auto* event = message.add_events();
            event->set_type(v1::events::NEW_PIPELINE_STATE);
            event->mutable_newpipelinestateevent()->set_state(state);
            event->mutable_newpipelinestateevent()->set_recordingstate(
                v1::events::NewPipelineStateEventMessage::RECORDINGSTATE_NO_PIPELINE);
        }
        return prs::msg::make_message(prs::msg::types::control,
                                      keldo::lyr::msg::sys::make_message_handle(std::move(message)));
    };
    using State = v1::events::NewPipelineStateEventMessage;
    // A running pipeline must not cause a rebuild; if it did, the count of n1 below would go past
    // 3.
    layer.router()->dispatch(state_events({State::RUNNINGSTATE_RUNNING}), 0);
    // Two initialized pipelines in one message: two rebuilds.
    layer.router()->dispatch(state_events({State::RUNNINGSTATE_INITIALIZED, State::RUNNINGSTATE_INITIALIZED}),
                             0);
    // One build from the construction and two from the initialized events make 3. The pause after
    // it would let a surplus fourth build appear.
    EXPECT_TRUE(wait_until([&] { return events.count("n1") == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(events.count("n1"), 3u);
    // Two stops for three builds, as the first had nothing to stop.
    EXPECT_EQ(events.count("c1"), 2u);
}

TEST(Prs_layer, each_rebuild_releases_the_previous_managers_before_making_new_ones)
{
    // Weak pointers watch the old objects without keeping them alive, which a shared pointer here
    // would do.
    std::weak_ptr<prs::msg::Message_router> old_router;
    std::weak_ptr<prs::Document_store> old_documents;
    std::weak_ptr<prs::Settings_manager> old_settings;
    int builds = 0;
    bool released_first = true;
    prs::Prs_layer::Hooks hooks;
    hooks.before_manager = [&](const std::string& name)
    {
        // The counter goes up for the document store only, once per build. At the first build it
        // is still 0 and the check is skipped, as there are no earlier managers. A single failure
        // keeps the flag false for good.
        if (name == "Document_store" && builds++ > 0)
            released_first = released_first && old_documents.expired() && old_settings.expired();
    };
    prs::Prs_layer layer(prs::Presentation_options{}, hooks);
    for (int rebuild = 0; rebuild < 2; ++rebuild)
    {
        // Pointed anew at the current build in each round, so the second reset is checked against
        // the objects of the first.
        old_router = layer.router();
        old_documents = layer.document_store();
        old_settings = layer.settings_manager();
        layer.reset();
        EXPECT_TRUE(old_router.expired());
        EXPECT_TRUE(old_documents.expired());
        EXPECT_TRUE(old_settings.expired());
        EXPECT_NE(layer.router(), nullptr);
    }
    // One build at construction and one for each of the two resets.
    EXPECT_EQ(builds, 3);
    EXPECT_TRUE(released_first);
}

TEST(Prs_layer, a_manager_that_cannot_be_made_ends_the_rebuild_and_the_layer_still_answers)
{
    Layer_events events;
    // A copy of the recorder's hooks with one more added, so events are still recorded while the
    // settings manager is refused.
    auto hooks = events.hooks();
    hooks.before_manager = [](const std::string& name)
    {
        if (name == "Settings_manager")
            throw std::runtime_error("settings refused");
    };
    keldo::test::Captured_stdout out;
    // Has to exist before the layer, because the first refusal already happens in the constructor.
    keldo::test::Captured_log out_log;
    prs::Prs_layer layer(prs::Presentation_options{}, hooks);
    EXPECT_EQ(out_log.take("Not should throw! "), "settings refused\n");
    // The exception skips the rest of the build, so t9 and c7 are missing, but the closing
    // notification is still sent. The document store made before the failure stays usable.
    EXPECT_EQ(events.sequence(), (std::vector<std::string>{"n0", "n1"}));
    EXPECT_TRUE(layer.document_store());
    EXPECT_FALSE(layer.settings_manager());
    EXPECT_TRUE(layer.settings().expired());

    // From here on, calls are made on a layer without a settings manager: they must return
    // normally, and asking twice for the same name must give the same access.
    layer.apply_settings(boost::property_tree::ptree());
    EXPECT_TRUE(layer.presentation_access("Scene viewer"));
    EXPECT_EQ(layer.presentation_access("Scene viewer"), layer.presentation_access("Scene viewer"));
    keldo::lyr::Pipe_container module("Module");
    EXPECT_TRUE(layer.connect_module_pipes(module).empty());
    layer.set_connected_endpoint(std::string("tcp://127.0.0.1:12345"));
    EXPECT_EQ(layer.connected_endpoint(), "tcp://127.0.0.1:12345");
    // The hook is still in place, so the next build fails in the same way and brings the count of
    // n1 to 2.
    layer.reset();
    EXPECT_EQ(out_log.take("Not should throw! "), "settings refused\n");
    EXPECT_EQ(events.count("n1"), 2u);
}

TEST(Prs_layer, rebuilds_hand_the_gateway_its_address_and_the_bus_of_the_layers_node)
{
    prs::Prs_layer layer{prs::Presentation_options{}};
    layer.set_connected_endpoint(std::string("tcp://10.0.0.2:12345"));
    // Setting the endpoint does not reach the gateway node at once; the rebuild hands it over.
    EXPECT_EQ(layer.gateway_node().client_address(), std::nullopt);
    layer.reset();
    EXPECT_EQ(layer.gateway_node().client_address(), "tcp://10.0.0.2:12345");
    layer.set_connected_endpoint(std::nullopt);
    EXPECT_EQ(layer.connected_endpoint(), std::nullopt);

    namespace sys = keldo::lyr::msg::sys;
    auto bus = std::make_shared<sys::Service_bus>();
    std::mutex mutex;
    std::vector<std::string> seen;
    // The name is captured by value because it is a parameter of the outer lambda, gone when the
    // callback runs. The mutex and the list are taken by reference and are declared before the
    // nodes, so they outlive them.
    const auto recorder = [&](const char* name)
    {
        return [&, name](const sys::Message_ptr&)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(name);
        };
    };
    // One node listens for a single message type, the other for none, so the second can be reached
    // only by its id or its name.
    sys::Node by_type("by_type", bus, {v1::LIST_PIPELINE_COMPONENTS}, recorder("by_type"));
    sys::Node named("named", bus, {}, recorder("named"));
    // Not on a bus yet: nothing to deliver to.
    layer.forward_to_node_bus(sys::make_bus_message(sys::make_message_handle()));
    layer.gateway_node().join(bus);

    // A broadcast without request or response keeps its type.
    auto broadcast = sys::make_bus_message(sys::make_message_handle());
    broadcast->type = v1::LIST_PIPELINE_COMPONENTS;
    layer.forward_to_node_bus(broadcast);
    auto addressed = sys::make_bus_message(sys::make_message_handle());
    addressed->broadcast = false;
    addressed->receiver = named.id();
    layer.forward_to_node_bus(addressed);
    // A bus message without content and, further down, one for a name nobody has must both pass
    // without a delivery.
    layer.forward_to_node_bus(sys::make_bus_message(nullptr));
    layer.forward_to_named_node(sys::make_bus_message(sys::make_message_handle()), "named");
    layer.forward_to_named_node(sys::make_bus_message(sys::make_message_handle()), "unknown");
    // Three deliveries are expected: the broadcast to by_type, then the addressed message and the
    // one sent by name to named. Their order is not fixed, so a sorted copy is compared, made
    // under the lock the callbacks use.
    EXPECT_TRUE(wait_until(
        [&]
        {
            const std::lock_guard<std::mutex> lock(mutex);
            auto sorted = seen;
            std::sort(sorted.begin(), sorted.end());
            return sorted == std::vector<std::string>{"by_type", "named", "named"};
        }));
}

} // namespace

namespace
{
// Just enough of a source to pass to create_presentation_sink; data pushed to it is dropped.
class Quiet_source : public keldo::lyr::Source
{
  public:
    Quiet_source() : Source(keldo::lyr::Source_address{"view", {}}, {}) {}
    void push(const std::shared_ptr<keldo::tsf::Data>&) override {}
    void report_transformation() const override {}
};
} // namespace

TEST(Prs_layer, an_access_of_an_earlier_build_is_invalid_and_does_nothing)
{
    prs::Prs_layer layer(prs::Presentation_options{});
    const auto access = layer.presentation_access("Video");
    EXPECT_EQ(layer.presentation_access("Video"), access);
    // While its build is current, the access makes both sinks and sources. The same calls are
    // repeated after the reset and must then fail.
    EXPECT_TRUE(access->is_valid());
    EXPECT_TRUE(access->create_presentation_sink(std::make_shared<Quiet_source>()));
    EXPECT_TRUE(access->create_presentation_source("cam1"));

    layer.reset();
    // A delivery still running on a pool thread holds the old manager for
    // its duration.
    EXPECT_TRUE(keldo::test::wait_until([&] { return !access->is_valid(); }));
    EXPECT_FALSE(access->create_presentation_sink(std::make_shared<Quiet_source>()));
    EXPECT_FALSE(access->create_presentation_source("cam1"));
    EXPECT_TRUE(access->resources().empty());
    // Releasing a name on a stale access must simply return.
    access->release_presentation_sink("anything");
    const auto fresh = layer.presentation_access("Video");
    // The test still holds the old access, so its address cannot be reused and a differing pointer
    // does prove a new object.
    EXPECT_NE(fresh, access);
    EXPECT_TRUE(fresh->is_valid());
}
