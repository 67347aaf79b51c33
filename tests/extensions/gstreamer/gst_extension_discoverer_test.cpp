// The element discoverer on the process's registry, kept to the plugins that
// a test names by blacklisting all others: the devices of identity, the
// blacklist's exact lines, static plugins, the cache file and its failures.
#include "discovery_cache.h"
#include "gst_extension_discoverer.h"

#include "keldo/cmp/property_value_text.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"
#include "keldo/util/app/application_info.h"

#include "support/component/gst_test_support.h"
#include "support/environment_variable.h"
#include "support/log_lines.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace proto = keldo::pb::controlmessages::v1;
using keldo::xtn::gstreamer::Discoverer_settings;
using keldo::xtn::gstreamer::Gst_extension_discoverer;

// Names of the plugins in the process's registry. They are copied into strings before the list is
// freed, because the text belongs to the plugins that the list holds references to.
std::vector<std::string> registry_plugins()
{
    std::vector<std::string> names;
    GList* list = gst_registry_get_plugin_list(gst_registry_get());
    for (GList* p = list; p; p = p->next)
        names.push_back(gst_plugin_get_name(static_cast<GstPlugin*>(p->data)));
    gst_plugin_list_free(list);
    return names;
}

// What one run left behind. The message stays null when the callback was never called, which is
// how a run without a result differs from one with an empty result.
struct Discovery_run
{
    int callbacks = 0;
    std::shared_ptr<proto::MessageBase> message;
    std::string output;
};

// Gives each test its own application data folder and a blacklist to narrow the walk with. A test
// first calls keep_only, then discover, and inspects the returned run; without a blacklist the
// whole registry is walked.
class Gst_discoverer : public ::testing::Test, public keldo::test::Gst_initialised
{
  protected:
    Gst_discoverer()
        : appdata_("APPDATA", folder_.path().string()),
          // Held as the host holds it: made anew, it would create its folders.
          info_(keldo::util::app::Application_info::instance())
    {
        // Asked for in the body, when APPDATA already points into the temporary folder. The folder
        // is created here because the discoverer does not do it.
        data_ = keldo::xtn::gstreamer::discovery_folder();
        fs::create_directories(data_);
    }

    // Blacklists every plugin but the kept ones, then the extra lines.
    void keep_only(const std::set<std::string>& kept, const std::vector<std::string>& extra = {}) const
    {
        // Binary mode keeps the line ends as written on each platform. Opening truncates the file,
        // so a second call within a test replaces the earlier blacklist instead of adding to it.
        std::ofstream out(data_ / "gst_blacklist.txt", std::ios::binary);
        for (const auto& name : registry_plugins())
            if (!kept.count(name))
                out << name << "\r\n";
        // These lines end in a bare newline, unlike the ones above, so a test can put its own
        // carriage return or blank at the end of a name.
        for (const auto& line : extra)
            out << line << "\n";
    }

    // Runs one discovery with its progress caught in a string. The settings are taken by value
    // because they are pointed at a local stream; the discoverer is a temporary that is gone
    // before that stream is. The message is copied so that it can be examined after the
    // discoverer's end.
    static Discovery_run discover(Discoverer_settings settings)
    {
        Discovery_run run;
        std::ostringstream progress;
        settings.progress = &progress;
        Gst_extension_discoverer(settings).discover(
            [&](const keldo::res::Discoverer::Device_message& message)
            {
                ++run.callbacks;
                run.message = std::make_shared<proto::MessageBase>(*message->read());
            });
        run.output = progress.str();
        return run;
    }

    // Needs a run whose callback was called, as the message is dereferenced without a check. The
    // reference points into the run's message, so the run has to be kept in a variable for as long
    // as the event is used.
    static const proto::events::DiscoveredDeviceEventMessage& event(const Discovery_run& run)
    {
        EXPECT_EQ(run.message->events_size(), 1);
        EXPECT_EQ(run.message->events(0).type(), proto::events::DISCOVERED_DEVICE);
        return run.message->events(0).discovereddeviceevent();
    }

    // A run without a result gives an empty list, so that a test can count an id as 0 without
    // asking first whether there was a message.
    static std::vector<std::string> device_ids(const Discovery_run& run)
    {
        std::vector<std::string> ids;
        if (run.message)
            for (const auto& device : event(run).devices())
                ids.push_back(device.deviceid());
        return ids;
    }

    fs::path cache() const { return data_ / "gst_discovery_cache.dat"; }

    // The order of these members matters: the folder has to exist before its path goes into
    // APPDATA, and the application info is fetched with the variable already set. Destruction runs
    // the other way round.
    keldo::test::Temporary_folder folder_;
    keldo::test::Environment_variable appdata_;
    std::shared_ptr<keldo::util::app::Application_info> info_;
    fs::path data_;
};

// Null when the device has no property of that id, which the tests also use to check that one is
// absent. The pointer leads into the device and is valid no longer than its message.
const proto::PipelineComponentPropertyDefinition*
definition(const proto::discovery::DiscoveredDeviceMessage& device, const std::string& id)
{
    for (const auto& d : device.propertydefinitions())
        if (d.id() == id)
            return &d;
    return nullptr;
}

TEST_F(Gst_discoverer, identity_gives_an_element_device_and_one_device_per_pad_template)
{
    keep_only({"coreelements"});
    const Discovery_run run = discover({});
    ASSERT_EQ(run.callbacks, 1);
    EXPECT_EQ(run.output, "");
    const auto& devices = event(run).devices();
    // The plugin holds many elements, so identity is searched for; its pads are then expected in
    // the two places right behind it.
    int at = -1;
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i].deviceid() == "identity")
            at = i;
    ASSERT_GE(at, 0);
    // Covers the indexes at + 1 and at + 2 that the pad loop reads.
    ASSERT_LT(at + 2, devices.size());

    const auto& element = devices[at];
    EXPECT_EQ(element.grabbertype(), "keldo::cmp::plg::gst::element::Gst_element");
    EXPECT_EQ(element.grabbername(), "identity");
    EXPECT_EQ(element.discovererid(), "keldo::xtn::gstreamer::Gst_extension_discoverer");
    // Guards the reads by index below. These three definitions come first and in this order, ahead
    // of the element's own properties.
    ASSERT_GE(element.propertydefinitions_size(), 3);
    EXPECT_EQ(element.propertydefinitions(0).id(), "component_start_failure_handling");
    EXPECT_EQ(element.propertydefinitions(1).id(), "user_data");
    EXPECT_EQ(element.propertydefinitions(2).id(), "gst_path");
    EXPECT_EQ(element.propertydefinitions(2).defaultvalue(), "coreelements/identity");
    EXPECT_EQ(element.properties_size(), 0);
    // A search backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(element.displayinfo().rfind("\n\nFactory Details:\n", 0), 0u);
    EXPECT_NE(element.displayinfo().find("\nPads:\n"), std::string::npos);
    // Element properties: writable own ones, as texts with "-- auto --".
    const auto* sync = definition(element, "sync");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->defaultvalue(), "-- auto --");
    EXPECT_EQ(std::vector<std::string>(sync->validvalues().begin(), sync->validvalues().end()),
              (std::vector<std::string>{"-- auto --", "False", "True"}));
    // Each of the two fails one condition: name is inherited from GstObject, and last-message
    // cannot be written.
    EXPECT_EQ(definition(element, "name"), nullptr);
    EXPECT_EQ(definition(element, "last-message"), nullptr);

    // The pads in the class's template order: sink, then src.
    struct Pad_case
    {
        // Serves as both the device id and the grabber name, and with the plugin name in front as
        // the path.
        const char* id;
        const char* type;
        bool queue;
    };
    const std::vector<Pad_case> pads = {
        {"identity/sink", "keldo::cmp::plg::gst::pad::sinkpad::Sink_pad", false},
        {"identity/src", "keldo::cmp::plg::gst::pad::srcpad::Src_pad", true}};
    std::set<std::string> seen;
    for (int i = 1; i <= 2; ++i)
    {
        const auto& pad = devices[at + i];
        // The expected row is chosen by id and not by position. An unknown id falls to the src row
        // and then fails the comparison of ids below.
        const auto c = pad.deviceid() == pads[0].id ? pads[0] : pads[1];
        SCOPED_TRACE(c.id);
        // Two devices for the same pad would each match their row; the size of this set after the
        // loop rules that out.
        seen.insert(pad.deviceid());
        EXPECT_EQ(pad.deviceid(), c.id);
        EXPECT_EQ(pad.grabbername(), c.id);
        EXPECT_EQ(pad.grabbertype(), c.type);
        const auto* path = definition(pad, "gst_path");
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->defaultvalue(), std::string("coreelements/") + c.id);
        const auto* always = definition(pad, "gst_always_pads");
        ASSERT_NE(always, nullptr);
        // "identity/" has nine characters, so "identity/sink" leaves "sink", the name of the pad
        // template.
        EXPECT_EQ(always->defaultvalue(), std::string(c.id).substr(9));
        const auto* capability = definition(pad, "Capability");
        ASSERT_NE(capability, nullptr);
        EXPECT_EQ(capability->defaultvalue(), "-- auto --");
        // The templates of identity accept any caps, so no structure adds a choice to the
        // automatic one.
        EXPECT_EQ(
            std::vector<std::string>(capability->validvalues().begin(), capability->validvalues().end()),
            std::vector<std::string>{"-- auto --"});
        // Only the source pad offers a queue.
        EXPECT_EQ(definition(pad, "add_queue_id") != nullptr, c.queue);
        const std::string name = std::string(c.id).substr(9);
        // The whole text is compared. For the sink it is "  SINK template: 'sink'", then the
        // availability line and an empty line.
        EXPECT_EQ(pad.displayinfo(), "  " + std::string(c.queue ? "SRC" : "SINK") + " template: '" + name +
                                         "'\n     Availability: Always\n\n");
    }
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Gst_discoverer, pad_devices_say_how_their_pads_come_into_being)
{
    keep_only({"coreelements"});
    const Discovery_run run = discover({});
    struct Case
    {
        const char* device;
        const char* key;
        const char* value;
    };
    // One device at least for each way a pad can come into being: present from the start, made on
    // request, or appearing at some time. The value is the template's name with its %u left in
    // place.
    const std::vector<Case> cases = {
        {"funnel/sink_%u", "__gst_on_request_pad__", "sink_%u"},
        {"funnel/src", "gst_always_pads", "src"},
        {"tee/src_%u", "__gst_on_request_pad__", "src_%u"},
        {"multiqueue/src_%u", "__gst_sometimes_pad__", "src_%u"},
    };
    const std::vector<std::string> presence_keys = {"gst_always_pads", "__gst_sometimes_pad__",
                                                    "__gst_on_request_pad__"};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.device);
        // Points into the message of the run, which lives until the end of the test.
        const proto::discovery::DiscoveredDeviceMessage* found = nullptr;
        for (const auto& device : event(run).devices())
            if (device.deviceid() == c.device)
                found = &device;
        ASSERT_NE(found, nullptr);
        for (const auto& key : presence_keys)
        {
            const auto* d = definition(*found, key);
            // Exactly one of the three keys may be present. For tee/src_%u that is the request
            // key, and the other two must be missing.
            EXPECT_EQ(d != nullptr, key == c.key) << key;
            if (d)
            {
                EXPECT_EQ(d->defaultvalue(), c.value);
            }
        }
    }
}

TEST_F(Gst_discoverer, blacklist_lines_match_whole_plugin_names)
{
    struct Case
    {
        std::string line;
        bool removed;
    };
    // A blank at the end makes a different name, while a carriage return is dropped, so files with
    // either line end work. "identity" removes nothing because it names an element and not a
    // plugin.
    for (const Case& c : std::vector<Case>{
             {"coreelements", true}, {"coreelements ", false}, {"identity", false}, {"coreelements\r", true}})
    {
        SCOPED_TRACE("'" + c.line + "'");
        // The kept plugin is left out of the generated lines, so the extra line alone decides
        // whether it is walked.
        keep_only({"coreelements"}, {c.line});
        const auto ids = device_ids(discover({}));
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "identity"), c.removed ? 0 : 1);
    }
}

TEST_F(Gst_discoverer, verbose_lines_and_plugins_without_file)
{
    // The elements of staticelements, bin among them, belong to a plugin that has no file to load
    // from.
    keep_only({"coreelements", "staticelements"});
    Discoverer_settings verbose;
    verbose.verbose = true;
    const Discovery_run run = discover(verbose);
    // The total in the last line counts the whole registry, blacklisted plugins included.
    const std::string n = std::to_string(registry_plugins().size());
    EXPECT_NE(run.output.find("Gst_extension_discoverer::discover :: parsing coreelements...done\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Gst_extension_discoverer::discover :: videotestsrc is blacklisted\n"),
              std::string::npos);
    EXPECT_NE(run.output.find("Could not create staticelements/bin\n"), std::string::npos) << run.output;
    // Both kept plugins count as parsed, even though bin of the static one could not be created.
    const std::string last = "Gst_extension_discoverer::discover :: parsed 2/" + n + " plugins \n";
    // Without this the subtraction below could wrap around, as the sizes are unsigned, and substr
    // would throw.
    ASSERT_GE(run.output.size(), last.size());
    EXPECT_EQ(run.output.substr(run.output.size() - last.size()), last);
    const auto ids = device_ids(run);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "bin"), 0);

    // A static plugin alone gives no result at all.
    keep_only({"staticelements"});
    const Discovery_run none = discover({});
    // No devices means no call at all, not a call with an empty message.
    EXPECT_EQ(none.callbacks, 0);
}

// A walk that no option asked for (the host's discovery) prints nothing: its
// progress goes to the log, a record for each line.
TEST_F(Gst_discoverer, without_a_progress_stream_the_lines_go_to_the_log)
{
    keep_only({"coreelements", "staticelements"});
    Discoverer_settings verbose;
    verbose.verbose = true;
    // In place before the walk, so that its lines are caught from the first one on.
    keldo::test::Captured_log log;
    testing::internal::CaptureStdout();
    // Called directly, since the fixture's discover would set a progress stream.
    Gst_extension_discoverer(verbose).discover([](const keldo::res::Discoverer::Device_message&) {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const std::string n = std::to_string(registry_plugins().size());
    EXPECT_EQ(keldo::test::count_lines(log, "Info",
                                       "Gst_extension_discoverer::discover :: parsing coreelements...done"),
              1)
        << testing::PrintToString(log.messages());
    EXPECT_EQ(keldo::test::count_lines(log, "Info",
                                       "Gst_extension_discoverer::discover :: videotestsrc is blacklisted"),
              1);
    EXPECT_EQ(keldo::test::count_lines(log, "Info", "Could not create staticelements/bin"), 1);
    // The record has lost the newline but keeps the blank before it, so the blank at the end of
    // the expected text is needed.
    EXPECT_EQ(keldo::test::count_lines(log, "Info",
                                       "Gst_extension_discoverer::discover :: parsed 2/" + n + " plugins "),
              1);
}

TEST_F(Gst_discoverer, the_cache_answers_a_second_run_and_broken_files_are_rebuilt)
{
    keep_only({"coreelements"});
    Discoverer_settings caching;
    caching.caching = true;
    // Makes a walk visible: any walk ends with a "parsed" line, so empty output shows that the
    // answer came from the file.
    caching.verbose = true;
    const Discovery_run first = discover(caching);
    ASSERT_EQ(first.callbacks, 1);
    ASSERT_TRUE(fs::exists(cache()));
    const Discovery_run second = discover(caching);
    EXPECT_EQ(second.callbacks, 1);
    EXPECT_EQ(second.output, "") << "answered from the file without a walk";
    // Compares the bytes, so the cached answer has to match the walked one in every field and in
    // the order of the devices.
    EXPECT_EQ(second.message->SerializeAsString(), first.message->SerializeAsString());

    // Caching off: every run walks.
    Discoverer_settings walking;
    walking.verbose = true;
    // The cache file from the first run is still there; with caching off it must not be used.
    EXPECT_NE(discover(walking).output.find("parsed 1/"), std::string::npos);

    // A truncated file is removed and rebuilt.
    const auto size = fs::file_size(cache());
    // Half a message does not parse, which has to lead to a new walk and not to an error or a
    // partial list. The file's return to its old size shows that it was written again.
    fs::resize_file(cache(), size / 2);
    const Discovery_run rebuilt = discover(caching);
    EXPECT_NE(rebuilt.output.find("parsed 1/"), std::string::npos);
    EXPECT_EQ(fs::file_size(cache()), size);

    // A zero-length file is an empty result.
    fs::resize_file(cache(), 0);
    // Zero bytes are a valid encoding of a message without fields. The callback therefore runs
    // once with no events, and no walk takes place.
    const Discovery_run empty = discover(caching);
    EXPECT_EQ(empty.callbacks, 1);
    EXPECT_EQ(empty.message->events_size(), 0);
    EXPECT_EQ(empty.output, "");

    // Deleting first: the file is never read.
    Discoverer_settings deleting = caching;
    // The file is still empty from the step before, so reading it would give an empty result
    // again; the walk and the restored size show that it was deleted first.
    deleting.delete_cache = true;
    const Discovery_run fresh = discover(deleting);
    EXPECT_NE(fresh.output.find("parsed 1/"), std::string::npos);
    EXPECT_EQ(fs::file_size(cache()), size);
}

TEST_F(Gst_discoverer, a_missing_folder_makes_every_run_walk_and_report_the_write)
{
    // No blacklist is left either, so both runs below walk the whole registry.
    fs::remove_all(data_);
    Discoverer_settings caching;
    caching.caching = true;
    // Run twice because a cache written by the first run would let the second one answer without
    // walking, and without the warning.
    for (int run = 0; run < 2; ++run)
    {
        // A new log for each run, so the count of one holds for each run by itself.
        keldo::test::Captured_log log;
        const Discovery_run walked = discover(caching);
        EXPECT_EQ(walked.callbacks, 1);
        EXPECT_EQ(keldo::test::count_lines(
                      log, "Warning",
                      "fix this to a notification error, could not serialize to gstreamer discovery cache"),
                  1)
            << testing::PrintToString(log.lines());
    }
    EXPECT_FALSE(fs::exists(data_)) << "the discoverer never creates the folder";
}

TEST_F(Gst_discoverer, file_system_failures_end_the_run_without_a_result)
{
    keep_only({"coreelements"});
    // A cache path that cannot be examined: the folder is a file's name below.
    fs::create_directory(cache());
    // A folder with something in it can neither be read as a file nor be cleared away by a plain
    // remove.
    fs::create_directory(cache() / "inner");
    Discoverer_settings caching;
    caching.caching = true;
    int callbacks = 0;
    // The error reaches the caller as an exception, and the callback has not been called by then.
    EXPECT_THROW(Gst_extension_discoverer(caching).discover([&](const auto&) { ++callbacks; }),
                 fs::filesystem_error);
    EXPECT_EQ(callbacks, 0);
}

TEST_F(Gst_discoverer, the_factorys_end_cuts_its_discoverers_walks_short)
{
    // The whole registry: a walk of seconds, and the cache would be written were it to finish.
    fs::remove(data_ / "gst_blacklist.txt");
    // Held by pointer so that the test can end the factory while the walk is under way.
    auto factory = std::make_unique<keldo::xtn::gstreamer::Gst_extension_discoverer_factory>();
    factory->settings.caching = true;
    // The discoverers are shared out of the factory and stay usable after it is gone, which the
    // last call below depends on.
    const auto made = factory->create_discoverers();
    ASSERT_EQ(made.size(), 1u);
    // Both are touched by the walking thread and by the test's own, so they have to be atomic.
    std::atomic<int> callbacks{0};
    std::atomic<bool> entered{false};
    std::thread walk(
        [&]
        {
            entered = true;
            made[0]->discover([&](const auto&) { ++callbacks; });
        });
    // The flag is set just before discover is called, so it shows only that the thread runs; the
    // pause after it gives the walk time to get going.
    while (!entered)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Returns once the walk has left; a walk asked for afterwards does nothing.
    factory.reset();
    // Joined before the second call, so the two never overlap and the count read below is final.
    walk.join();
    made[0]->discover([&](const auto&) { ++callbacks; });
    EXPECT_EQ(callbacks, 0);
    // With caching on, a finished walk would have left the file, so its absence shows that the
    // walk was cut short.
    EXPECT_FALSE(fs::exists(cache()));
}

// Checks the reading and writing of the cache by themselves, without a registry: a missing file
// gives null, a written message comes back unchanged, and unusable content gives null and takes
// the file with it.
TEST(Discovery_cache, reads_only_complete_messages)
{
    keldo::test::Temporary_folder folder;
    const fs::path file = folder.path() / "gst_discovery_cache.dat";
    EXPECT_EQ(keldo::xtn::gstreamer::read_discovery_cache(file, false), nullptr);

    proto::MessageBase message;
    // The event gets its type because a message that lacks a required field would be refused on
    // reading.
    message.add_events()->set_type(proto::events::DISCOVERED_DEVICE);
    keldo::xtn::gstreamer::write_discovery_cache(file, message);
    const auto read = keldo::xtn::gstreamer::read_discovery_cache(file, false);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->SerializeAsString(), message.SerializeAsString());

    // Bytes that decode but lack a required field are refused like garbage.
    for (const std::string& bytes : {std::string("\xff\xff\xff"), std::string("\x0a\x00", 2)})
    {
        // The stream is a temporary, closed at the end of the statement, so the bytes are in the
        // file before it is read. Each pass writes the file anew because reading has removed it.
        std::ofstream(file, std::ios::binary) << bytes;
        EXPECT_EQ(keldo::xtn::gstreamer::read_discovery_cache(file, false), nullptr);
        EXPECT_FALSE(fs::exists(file));
    }
}

} // namespace
