// The device discovery node on a service bus of its own, with discoverers
// that the test scripts: as an extension's, and as a plugin's through the
// component manager's plugin search.
#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/component_registry.h"
#include "keldo/lyr/msg/sys/bridge_nodes.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/lyr/msg/system_v2/device_discovery_node.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/res/discoverer_factory.h"

#include "support/captured_log.h"
#include "support/service/bridged_processor.h"
#include "support/service/service_node_options.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace sys = keldo::lyr::msg::sys;
namespace v1 = keldo::pb::controlmessages::v1;
namespace events = keldo::pb::controlmessages::v1::events;
using keldo::lyr::msg::system_v2::pimpl::Device_discovery_limits;
using keldo::lyr::msg::system_v2::pimpl::Device_discovery_node;
using Device = keldo::res::Discoverer::Device_message;

// A device message naming the grabber; without a name it is no valid device.
Device device(const std::string& name, const std::string& type = "keldo::test::Camera")
{
    v1::MessageBase message;
    auto& event = *message.add_events();
    event.set_type(events::DISCOVERED_DEVICE);
    auto& found = *event.mutable_discovereddeviceevent()->add_devices();
    found.set_grabbertype(type);
    found.set_grabbername(name);
    return sys::make_message_handle(std::move(message));
}

// Gives the device's name, or an empty text when the message carries no device. A device with an
// empty name gives the same result, so the two cannot be told apart here. The sizes are checked
// first because indexing an empty repeated field is not allowed.
std::string name_of(const Device& message)
{
    const auto control = message->read();
    if (control->events_size() == 0 || control->events(0).discovereddeviceevent().devices_size() == 0)
        return std::string();
    return control->events(0).discovereddeviceevent().devices(0).grabbername();
}

// Reports a fixed list of devices and records what it is asked to look at again. The hook
// before_reporting lets a test block or fail a sweep at a known point. It is not guarded by the
// mutex, so it has to be set before a sweep can start.
class Scripted_discoverer : public keldo::res::Discoverer
{
  public:
    using Rediscover = std::function<void(const Device&, const Collector&)>;

    Scripted_discoverer(std::string name, std::vector<Device> found, Rediscover again = nullptr)
        : name_(std::move(name)), found_(std::move(found)), again_(std::move(again))
    {
    }

    std::string name() const override { return name_; }
    void discover(const Collector& collector) override
    {
        // Counted before the hook, so a call that blocks or throws is counted as well.
        // reports_done rises only after the last device has been handed over, which makes it the
        // sign that a released discoverer has finished reporting.
        ++discover_calls;
        if (before_reporting)
            before_reporting();
        for (const auto& d : found_)
            collector(d);
        ++reports_done;
    }
    void rediscover(const Device& device, const Collector& collector) override
    {
        {
            // The lock covers only the list. The callback below runs without it, so it may call
            // the collector, whatever that leads to, without holding up rediscovered().
            const std::lock_guard<std::mutex> lock(mutex_);
            rediscovered_.push_back(name_of(device));
        }
        if (again_)
            again_(device, collector);
    }

    std::vector<std::string> rediscovered() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return rediscovered_;
    }

    std::atomic<int> discover_calls{0};
    std::atomic<int> reports_done{0};
    std::function<void()> before_reporting;

  private:
    std::string name_;
    std::vector<Device> found_;
    Rediscover again_;
    mutable std::mutex mutex_;
    std::vector<std::string> rediscovered_;
};

// Runs the given function at each call instead of keeping discoverers, so a test can count the
// rebuilds by counting the calls.
class Fixed_factory : public keldo::res::Discoverer_factory
{
  public:
    explicit Fixed_factory(std::function<std::vector<std::shared_ptr<keldo::res::Discoverer>>()> make)
        : make_(std::move(make))
    {
    }
    std::vector<std::shared_ptr<keldo::res::Discoverer>> create_discoverers() override { return make_(); }

  private:
    std::function<std::vector<std::shared_ptr<keldo::res::Discoverer>>()> make_;
};

// Holds a discoverer inside discover until released.
struct Latch
{
    // Both flags go from false to true once and are not reset. After release, later calls of wait
    // therefore pass straight through, and was_entered stays true.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool entered = false;

    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        // The predicate makes a release that came before the wait count, and sends a spurious
        // wake-up back to waiting.
        changed.wait(lock, [this] { return open; });
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool was_entered()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }
};

// Connects a request processor to a bus through a bridge and records everything the node
// publishes. A test sets up its plugin discoverers first, if it has them, then calls make_node,
// and then drives sweeps with discover or announce_loaded_components.
class Device_discovery_node_test : public ::testing::Test
{
  protected:
    Device_discovery_node_test() { bridges_ = keldo::test::bridge_processor(processor_, bus_); }

    ~Device_discovery_node_test() override
    {
        // The node goes first, while its plugins are still in place. The component manager is a
        // shared instance, so the search and the loaded plugins are then taken out again. The
        // search holds a factory whose function may refer to locals of the test body, and those
        // are already gone when this destructor runs.
        node_.reset();
        components_->set_plugin_search(nullptr);
        components_->load_plugins({});
    }

    // The plugin discoverers are made anew by every rebuild, as a plugin's factory does.
    void set_plugin_discoverers(std::function<std::vector<std::shared_ptr<keldo::res::Discoverer>>()> make)
    {
        auto factory = std::make_shared<Fixed_factory>(std::move(make));
        // The search ignores the path it is given, so the name "plugin" below only serves to have
        // one entry to load, and thus one call that registers the factory.
        components_->set_plugin_search(
            [factory](const std::filesystem::path&, keldo::cmp::man::Component_registry& r)
            { r.add_discoverer_factory(factory); });
        components_->load_plugins({"plugin"});
    }

    // The default cache age of one minute is far longer than a test runs, so a second request
    // finds a fresh cache as soon as a sweep has stored a device.
    void make_node(std::vector<std::shared_ptr<keldo::res::Discoverer>> extension_discoverers = {},
                   std::vector<std::string> arguments = {"--v2-maximum-device-discovery-cache-age",
                                                         "00:01:00"},
                   Device_discovery_limits limits = Device_discovery_limits())
    {
        node_ = std::make_unique<Device_discovery_node>(
            bus_, parse_service_node_options(arguments),
            [this](const sys::Message_handle& message)
            {
                // Sweeps publish from other threads than the test's, so the list is locked here
                // and in published().
                const std::lock_guard<std::mutex> lock(mutex_);
                published_.push_back(message);
            },
            std::move(extension_discoverers), limits);
    }

    // The answer to one DISCOVER_DEVICES.
    v1::MessageBase discover(int id)
    {
        v1::MessageBase message;
        message.mutable_request()->set_id(id);
        message.mutable_request()->set_type(v1::DISCOVER_DEVICES);
        // Blocks until the answer is there, but not until the sweep has ended. The devices come
        // through the publish callback, so tests wait with sweeps_ended before they look at them.
        return *processor_.request(sys::make_message_handle(std::move(message)))->read();
    }

    // The component manager node's announcement of a LOAD_COMPONENTS answer.
    void announce_loaded_components()
    {
        // The message holds both the request and its response, with the same id 9 in both, as an
        // answer on the bus does. It is only sent: nothing here waits until the node has seen it.
        v1::MessageBase loaded;
        loaded.mutable_request()->set_id(9);
        loaded.mutable_request()->set_type(v1::LOAD_COMPONENTS);
        loaded.mutable_response()->set_responseto(9);
        loaded.mutable_response()->set_type(v1::LOAD_COMPONENTS);
        bus_->send(v1::LOAD_COMPONENTS, sys::make_bus_message(sys::make_message_handle(loaded)),
                   processor_.id());
    }

    // The published events: "started", "stopped" or the device's name.
    std::vector<std::string> published() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> texts;
        for (const auto& message : published_)
        {
            const auto control = message->read();
            // Relies on every published message carrying at least one event. Whatever is neither a
            // start nor a stop is shown by its device name.
            const auto type = control->events(0).type();
            texts.push_back(type == events::DEVICE_DISCOVERY_STARTED   ? "started"
                            : type == events::DEVICE_DISCOVERY_STOPPED ? "stopped"
                                                                       : name_of(message));
        }
        return texts;
    }

    std::size_t count(const std::string& text) const
    {
        const auto texts = published();
        return static_cast<std::size_t>(std::count(texts.begin(), texts.end(), text));
    }

    bool sweeps_ended(std::size_t n)
    {
        // The comparison is exact, so a sweep too many fails the wait just as a missing one does.
        // The second condition is needed because a "stopped" event alone does not show that the
        // node is idle, and a request sent too early would be treated as one during a sweep.
        return wait_until([&] { return count("stopped") == n && !node_->sweep_running(); });
    }

    std::shared_ptr<keldo::cmp::man::Component_manager> components_ =
        keldo::cmp::man::Component_manager::instance();
    // A test's log capture, made here so that it outlives the node: a sweep
    // still logs on its way out, until the node has gone.
    Captured_log& captured_log()
    {
        // Capturing begins with the first call, so tests call this before make_node to have the
        // log from the beginning.
        if (!log_)
            log_.emplace();
        return *log_;
    }

    std::optional<Captured_log> log_;
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
    // The members below are destroyed in reverse order: the node first, then the list and the
    // mutex its callback uses, then the bridge, the processor and the bus.
    std::shared_ptr<sys::Service_bus> bus_ = std::make_shared<sys::Service_bus>();
    sys::Network_processor_node processor_;
    sys::pimpl::Bridge_pair bridges_;
    mutable std::mutex mutex_;
    std::vector<sys::Message_handle> published_;
    std::unique_ptr<Device_discovery_node> node_;
};

TEST_F(Device_discovery_node_test, without_discoverers_a_sweep_is_only_its_frame_and_the_cache_stays_stale)
{
    make_node();
    const auto answer = discover(1);
    EXPECT_EQ(answer.response().responseto(), 1);
    EXPECT_EQ(answer.response().type(), v1::DISCOVER_DEVICES);
    EXPECT_EQ(answer.response().errors_size(), 0);
    ASSERT_TRUE(sweeps_ended(1));
    EXPECT_EQ(published(), (std::vector<std::string>{"started", "stopped"}));

    // Nothing was stored, so the next request sweeps again.
    discover(2);
    ASSERT_TRUE(sweeps_ended(2));
    EXPECT_EQ(published(), (std::vector<std::string>{"started", "stopped", "started", "stopped"}));
}

TEST_F(Device_discovery_node_test,
       publishes_valid_devices_lets_every_discoverer_look_again_and_then_serves_the_cache)
{
    Captured_log& log = captured_log();
    // The second device has an empty name. It is there to show that such a device is not published
    // but is still passed on for rediscovery.
    auto cameras =
        std::make_shared<Scripted_discoverer>("cameras", std::vector<Device>{device("cam1"), device("")});
    auto joysticks = std::make_shared<Scripted_discoverer>("joysticks", std::vector<Device>{device("pad")});
    make_node({cameras, joysticks});

    discover(1);
    ASSERT_TRUE(sweeps_ended(1));
    auto texts = published();
    // Four texts: the two frame events with cam1 and pad between them. The discoverers' order is
    // not fixed, so only the first and the last text are compared by position.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts.front(), "started");
    EXPECT_EQ(texts.back(), "stopped");
    // The device without name is no device, yet both discoverers look at all three.
    EXPECT_EQ(count("cam1"), 1u);
    EXPECT_EQ(count("pad"), 1u);
    EXPECT_EQ(count(""), 0u);
    for (const auto& discoverer : {cameras, joysticks})
    {
        // Sorted because the order in which the devices arrive is not fixed. The empty name sorts
        // first.
        auto seen = discoverer->rediscovered();
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, (std::vector<std::string>{"", "cam1", "pad"}));
    }

    // Within the cache age the devices are resent and nobody looks.
    const auto answer = discover(2);
    EXPECT_EQ(answer.response().responseto(), 2);
    texts = published();
    // The four from before plus cam1 and pad once more, without a new frame. No wait is needed, as
    // the resent devices are published before the answer arrives.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(count("started"), 1u);
    EXPECT_EQ(cameras->discover_calls, 1);
    EXPECT_TRUE(log.contains("Resending cached discovered devices."));
    EXPECT_TRUE(log.contains("Starting device discovery."));
    EXPECT_TRUE(log.contains("Finished device discovery."));
}

TEST_F(Device_discovery_node_test, an_extension_discoverer_wins_over_a_plugin_discoverer_of_its_name)
{
    auto extension =
        std::make_shared<Scripted_discoverer>("shared", std::vector<Device>{device("from_extension")});
    std::atomic<int> made{0};
    set_plugin_discoverers(
        [&made]
        {
            ++made;
            return std::vector<std::shared_ptr<keldo::res::Discoverer>>{
                std::make_shared<Scripted_discoverer>("shared", std::vector<Device>{device("from_plugin")}),
                std::make_shared<Scripted_discoverer>("plugin_only",
                                                      std::vector<Device>{device("plugin_device")})};
        });
    make_node({extension});
    // "shared" appears once although both sources offer it, and the names come sorted.
    EXPECT_EQ(node_->discoverer_names(), (std::vector<std::string>{"plugin_only", "shared"}));

    discover(1);
    ASSERT_TRUE(sweeps_ended(1));
    EXPECT_EQ(count("from_extension"), 1u);
    EXPECT_EQ(count("plugin_device"), 1u);
    EXPECT_EQ(count("from_plugin"), 0u);

    // A LOAD_COMPONENTS answer passing on the bus makes new plugin
    // discoverers and sweeps at once, though the cache is fresh.
    const int made_before = made;
    announce_loaded_components();
    ASSERT_TRUE(sweeps_ended(2));
    EXPECT_EQ(made, made_before + 1);
    EXPECT_EQ(extension->discover_calls, 2);
}

TEST_F(Device_discovery_node_test, a_request_during_a_sweep_is_answered_at_once_with_the_devices_found_so_far)
{
    Captured_log& log = captured_log();
    Latch latch;
    auto quick = std::make_shared<Scripted_discoverer>("a_quick", std::vector<Device>{device("fast")});
    auto slow = std::make_shared<Scripted_discoverer>("b_slow", std::vector<Device>{device("late")});
    // Set before make_node, so that the first sweep already meets the latch.
    slow->before_reporting = [&latch] { latch.wait(); };
    make_node({quick, slow});

    discover(1);
    // Both conditions are needed: the slow discoverer must be held, so that the sweep cannot end,
    // and the quick device must be published, so that there is something to resend.
    ASSERT_TRUE(wait_until([&] { return latch.was_entered() && count("fast") == 1; }));
    discover(2);
    // Once when it was found and once for the second request.
    EXPECT_EQ(count("fast"), 2u);
    EXPECT_EQ(count("stopped"), 0u);
    EXPECT_TRUE(log.contains("Resending already discovered devices."));

    latch.release();
    ASSERT_TRUE(sweeps_ended(1));
    EXPECT_EQ(count("late"), 1u);
}

TEST_F(Device_discovery_node_test,
       discoverers_that_answer_each_other_for_ever_stop_after_the_rediscovery_rounds)
{
    std::atomic<int> generation{0};
    // Every look at a device reports a new one.
    auto echo = std::make_shared<Scripted_discoverer>(
        "echo", std::vector<Device>{device("seed")},
        [&generation](const Device&, const keldo::res::Discoverer::Collector& collector)
        { collector(device("echo" + std::to_string(++generation))); });
    Device_discovery_limits limits;
    // Three rounds run like this: seed is looked at and gives echo1, echo1 gives echo2, and echo2
    // gives echo3. The limit is then reached, so echo3 is published but not looked at.
    limits.rediscovery_rounds = 3;
    make_node({echo}, {"--v2-maximum-device-discovery-cache-age", "00:01:00"}, limits);

    discover(1);
    ASSERT_TRUE(sweeps_ended(1));
    // seed, then one new device per round of rediscovery.
    EXPECT_EQ(echo->rediscovered().size(), 3u);
    // The frame's two events plus seed, echo1, echo2 and echo3.
    EXPECT_EQ(published().size(), 2u + 4u);
}

TEST_F(Device_discovery_node_test, a_discoverer_that_does_not_return_is_left_behind_after_the_wait)
{
    Captured_log& log = captured_log();
    Latch latch;
    auto stuck = std::make_shared<Scripted_discoverer>("stuck", std::vector<Device>{device("never")});
    stuck->before_reporting = [&latch] { latch.wait(); };
    auto fine = std::make_shared<Scripted_discoverer>("fine", std::vector<Device>{device("found")});
    Device_discovery_limits limits;
    // Short enough to keep the test quick, while the other discoverer has ample time to report
    // before the node gives up on the stuck one.
    limits.wait = std::chrono::milliseconds(800);
    make_node({stuck, fine}, {"--v2-maximum-device-discovery-cache-age", "00:01:00"}, limits);

    discover(1);
    ASSERT_TRUE(sweeps_ended(1));
    EXPECT_EQ(count("found"), 1u);
    EXPECT_TRUE(log.contains("Device discovery: gave up waiting for 1 discoverer tasks."));

    // What the left-behind discoverer reports afterwards goes nowhere.
    latch.release();
    // reports_done rises after the collector has been called, so from here on the late report has
    // really been made and its absence below means something.
    ASSERT_TRUE(wait_until([&] { return stuck->reports_done == 1; }));
    discover(2);
    EXPECT_EQ(count("never"), 0u);
    // Once the node is gone nothing can be published any more, which makes the second check final.
    node_.reset();
    EXPECT_EQ(count("never"), 0u);
}

TEST_F(Device_discovery_node_test, components_loaded_during_a_sweep_start_one_next_sweep_once_it_has_ended)
{
    Latch latch;
    std::atomic<int> calls{0};
    auto slow = std::make_shared<Scripted_discoverer>("slow", std::vector<Device>{device("cam")});
    slow->before_reporting = [&]
    {
        // Only the first sweep is held. Later ones run through, so they can be counted.
        if (++calls == 1)
            latch.wait();
    };
    std::atomic<int> plugin_tables{0};
    set_plugin_discoverers(
        [&]
        {
            ++plugin_tables;
            return std::vector<std::shared_ptr<keldo::res::Discoverer>>{};
        });
    make_node({slow});
    // Taken after make_node, because loading the plugins and building the node may already have
    // called the factory.
    const int tables_before = plugin_tables;

    discover(1);
    ASSERT_TRUE(wait_until([&] { return latch.was_entered(); }));
    // More loads than the shared pool has threads: none of them may hold a
    // thread until the sweep ends, or the bus would deliver nothing more.
    for (int i = 0; i < 60; ++i)
        announce_loaded_components();
    const auto answer = discover(2);
    EXPECT_TRUE(answer.has_response());
    EXPECT_EQ(answer.response().errors_size(), 0);
    // Nothing new starts meanwhile.
    EXPECT_EQ(count("started"), 1u);
    // The rebuild waits for the end of the sweep as well, not only the next sweep does.
    EXPECT_EQ(plugin_tables, tables_before);

    // The loads that reached the node during the sweep make one rebuild and
    // one sweep after it. A delivery still on its way to the node when the
    // sweep ended may rebuild once more, and then sweeps again, or resends
    // what was found when a sweep has just begun.
    latch.release();
    ASSERT_TRUE(wait_until(
        [&]
        {
            const auto stopped = static_cast<int>(count("stopped"));
            // The exact number of sweeps depends on how deliveries fall, so the condition asks for
            // what holds in every case: at least two sweeps, none running, each start matched by a
            // stop, one call of the discoverer per sweep, and at least one rebuild.
            return stopped >= 2 && !node_->sweep_running() && count("started") == count("stopped") &&
                   slow->discover_calls == stopped && plugin_tables > tables_before;
        }))
        << slow->discover_calls << " sweeps, " << plugin_tables - tables_before << " rebuilds";
    const auto texts = published();
    ASSERT_GE(texts.size(), 3u);
    // Only the first sweep has a fixed course, so just its three texts are compared.
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 3),
              (std::vector<std::string>{"started", "cam", "stopped"}));
}

TEST_F(Device_discovery_node_test, the_node_goes_without_waiting_for_a_discoverer_that_is_still_looking)
{
    Latch latch;
    auto stuck = std::make_shared<Scripted_discoverer>("stuck", std::vector<Device>{device("late")});
    stuck->before_reporting = [&latch] { latch.wait(); };
    make_node({stuck});
    discover(1);
    ASSERT_TRUE(wait_until([&] { return latch.was_entered(); }));

    std::atomic<bool> gone{false};
    // Destroying the node in a thread of its own turns a destructor that blocks into a failed
    // wait, which the test can report, instead of a test that hangs.
    std::thread destroy(
        [&]
        {
            node_.reset();
            gone = true;
        });
    // The result is kept and checked only after the join. Leaving the test here would destroy a
    // joinable thread, which ends the program, and the latch must be released first in case the
    // destructor does wait.
    const bool went = wait_until([&] { return gone.load(); });
    latch.release();
    destroy.join();
    EXPECT_TRUE(went);
    ASSERT_TRUE(wait_until([&] { return stuck->reports_done == 1; }));
    EXPECT_EQ(count("late"), 0u);
}

TEST_F(Device_discovery_node_test, after_the_layers_stop_the_running_sweep_ends_as_usual_and_no_other_starts)
{
    Latch latch;
    std::atomic<int> calls{0};
    // It finds nothing, so the cache stays stale and every request would sweep.
    auto slow = std::make_shared<Scripted_discoverer>("slow", std::vector<Device>{});
    slow->before_reporting = [&]
    {
        if (++calls == 1)
            latch.wait();
    };
    make_node({slow});
    discover(1);
    ASSERT_TRUE(wait_until([&] { return latch.was_entered(); }));
    // Loaded components queue the next sweep behind the running one.
    announce_loaded_components();
    // The arrival of the announcement leaves no trace that could be polled while the sweep is
    // held, so the test gives it a fixed time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    node_->refuse_sweeps();
    latch.release();
    // The running sweep still publishes its "stopped" event; refusing applies only to sweeps that
    // have not begun.
    ASSERT_TRUE(sweeps_ended(1));
    // Neither the queued sweep nor one asked for later.
    discover(2);
    // That nothing starts cannot be waited for, so the test allows a sweep some time to appear
    // before it looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(node_->sweep_running());
    EXPECT_EQ(slow->discover_calls, 1);
    EXPECT_EQ(published(), (std::vector<std::string>{"started", "stopped"}));

    // The layer's next start sweeps again.
    node_->allow_sweeps();
    discover(3);
    // Two in total: the sweep that was running at the stop and this new one. The queued one was
    // dropped and does not come back with allow_sweeps.
    ASSERT_TRUE(sweeps_ended(2));
    EXPECT_EQ(slow->discover_calls, 2);
}

TEST_F(Device_discovery_node_test, a_failing_discoverer_is_logged_and_the_others_go_on)
{
    Captured_log& log = captured_log();
    auto failing = std::make_shared<Scripted_discoverer>("failing", std::vector<Device>{});
    // Thrown from inside discover, before any device is reported. The sweep still has to end with
    // its "stopped" event, which the wait below requires.
    failing->before_reporting = [] { throw std::runtime_error("no bus"); };
    auto fine = std::make_shared<Scripted_discoverer>("fine", std::vector<Device>{device("found")});
    make_node({failing, fine});

    discover(1);
    ASSERT_TRUE(sweeps_ended(1));
    EXPECT_EQ(count("found"), 1u);
    EXPECT_TRUE(log.contains("Error while discovering devices: no bus"));
}

TEST_F(Device_discovery_node_test, the_cache_age_option_is_read_with_its_default)
{
    // The empty argument list replaces make_node's own default of one minute, so the node falls
    // back to the option's default of one second.
    make_node({}, {});
    EXPECT_EQ(node_->maximum_cache_age(), boost::posix_time::seconds(1));
    node_.reset();
    // Node names stay taken on their bus.
    bus_ = std::make_shared<sys::Service_bus>();
    // The value is read as hours, minutes and seconds, so this is seven seconds. The processor
    // stays bridged to the first bus, which does not matter here because no request is sent.
    make_node({}, {"--v2-maximum-device-discovery-cache-age", "00:00:07"});
    EXPECT_EQ(node_->maximum_cache_age(), boost::posix_time::seconds(7));
}

} // namespace
} // namespace keldo::test
