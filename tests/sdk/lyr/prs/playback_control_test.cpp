// The folder scanner over recordings on disk, the playback manager's modes,
// valves and reports, and the control node's RPC answers, each on a router
// of its own with the real clock, document store and disk sources.
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/control.h"
#include "keldo/lyr/prs/control_properties.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/folder_scanner.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/pipe_manager.h"
#include "keldo/lyr/prs/playback_manager.h"
#include "keldo/lyr/prs/runnable_manager.h"
#include "keldo/lyr/prs/settings_manager.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/component/prs_messages.h"
#include "support/data/json_tree.h"
#include "support/data/recording_files.h"
#include "support/data/written_recording.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace prs = keldo::lyr::prs;
namespace pt = boost::posix_time;
namespace v1 = keldo::pb::controlmessages::v1;
using prs::msg::types::control;
using prs::msg::types::folder_catalog;
using prs::msg::types::log;

// 2026-01-01 00:00 UTC in microseconds since 1970.
constexpr std::int64_t t0 = 1767225600LL * 1000000;

// Compiles only if Seekable::Time counts in microseconds or finer, because chrono allows no
// implicit conversion that loses precision. The test times are therefore exact.
prs::Seekable::Time system_time(std::int64_t micros)
{
    return prs::Seekable::Time(std::chrono::microseconds(micros));
}

std::int64_t micros_of(prs::Seekable::Time time)
{
    // Drops anything finer than a microsecond, so values compare with what posix_time holds in
    // whole microseconds.
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// The last time a source can seek to, in microseconds since 1970.
std::int64_t last_microsecond()
{
    // Rounding down keeps the result within what Time can hold.
    return std::chrono::floor<std::chrono::microseconds>(prs::Seekable::Time::max().time_since_epoch()).count();
}

std::shared_ptr<const prs::msg::Settings> settings(const boost::property_tree::ptree& tree)
{
    return std::make_shared<const prs::msg::Settings>(prs::msg::Settings{tree});
}

void send_settings(prs::msg::Message_router& router, const boost::property_tree::ptree& tree)
{
    // Returns when the deliveries are posted, not when they have run. A caller has to wait for
    // some effect of the settings before relying on them.
    router.dispatch(prs::msg::make_message(prs::msg::types::settings, settings(tree)), 0);
}

const prs::msg::PrsLog& log_of(const prs::msg::Message_ptr& message)
{
    // The reference points into the entry held by the message, so the message has to outlive it. A
    // message with another payload throws boost::bad_get.
    return *prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*message);
}

// The log messages of one header.
std::vector<prs::msg::PrsLog> logs(const Prs_messages& messages, const std::string& header)
{
    // The entries are copied, so the result stays valid after the messages are cleared.
    std::vector<prs::msg::PrsLog> found;
    for (const auto& message : messages.of_type(log))
        if (log_of(message).header == header)
            found.push_back(log_of(message));
    return found;
}

// Releases the parts in order, each once no delivery of the router runs in
// it any more (and no part before it holds it), so that none of them, nor
// the router they hold, ends on a pool thread.
template <typename... Parts> void release(std::shared_ptr<Parts>&... parts)
{
    (
        [](auto& part)
        {
            // A count of 1 means that the caller holds the last reference; a null pointer counts 0
            // and passes at once. The comma fold goes from left to right, so a part that holds
            // others has to be named before them.
            EXPECT_TRUE(wait_until([&] { return part.use_count() <= 1; }));
            part.reset();
        }(parts),
        ...);
}

// A source with a valve and a seek interface, as the disk sources have.
class Fake_source : public prs::Adapter, public prs::Seekable, public prs::Valve
{
  public:
    Fake_source(const std::string& name, std::vector<std::string> categories, std::vector<Interval> periods = {})
        : periods_(std::move(periods))
    {
        auto tree = document()->write();
        tree->put("ids.id", name);
        // add keeps several children under one key where put would overwrite the first, so a
        // source can have any number of categories, including none.
        for (const auto& category : categories)
            tree->add("category.entry", category);
    }
    int type() const override { return 1; }
    void start() override {}
    void stop() override {}
    // Stores the time instead of moving anywhere, so tests can check how often a source was sought
    // and where to. The lock covers a seek and a reading test on different threads.
    void seek(Time time) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        sought_.push_back(time);
    }
    std::vector<Interval> intervals() override { return periods_; }
    void unmute() override
    {
        unmuted_ = true;
        ++changes_;
    }
    void mute() override
    {
        unmuted_ = false;
        ++changes_;
    }
    bool is_unmuted() override { return unmuted_; }
    std::vector<Time> sought() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return sought_;
    }
    int changes() const { return changes_; }

  private:
    std::vector<Interval> periods_;
    mutable std::mutex mutex_;
    std::vector<Time> sought_;
    // A source starts open, so a test sees a closing mode at once but has to mute it first when it
    // wants to see an opening one.
    std::atomic<bool> unmuted_{true};
    std::atomic<int> changes_{0};
};

// The control node with its real collaborators on one router.
struct Control_bench
{
    std::shared_ptr<prs::msg::Message_router> router = std::make_shared<prs::msg::Message_router>();
    // Declared right after the router, so it is listening before any of the parts below connect
    // and nothing they send is missed.
    Prs_messages messages{*router, {log, control, folder_catalog, prs::msg::types::link_edge}};
    std::shared_ptr<prs::Clock> clock = std::make_shared<prs::Clock>();
    std::shared_ptr<prs::Document_store> documents = std::make_shared<prs::Document_store>();
    std::shared_ptr<prs::Folder_scanner> scanner = std::make_shared<prs::Folder_scanner>();
    std::shared_ptr<prs::Playback_manager> playback = std::make_shared<prs::Playback_manager>(clock);
    // Members are initialised in the order of their declaration, so the parts passed here have to
    // stand above. The node and the playback manager share one clock and so work from the same
    // time and speed.
    std::shared_ptr<prs::Control> node = std::make_shared<prs::Control>(documents, scanner, playback, clock);
    std::thread clock_thread;

    Control_bench()
    {
        clock->connect(router);
        documents->connect(router);
        scanner->connect(router);
        playback->connect(router);
        node->connect(router);
    }
    ~Control_bench()
    {
        // The clock's thread holds a reference to the clock, so it has to be ended before release
        // can see the count fall to 1. Destroying a thread that is still joinable would also
        // terminate the program. The node is released first because it was given all the other
        // parts, the clock last.
        if (clock_thread.joinable())
        {
            clock->stop();
            clock_thread.join();
        }
        release(node, playback, scanner, documents, clock);
    }
    void run_clock()
    {
        // start() does not return until stop() is called, hence a thread of its own. The lambda
        // copies the shared pointer, so the clock lives at least as long as its loop.
        clock_thread = std::thread([clock = clock] { clock->start(); });
    }
    void announce(const std::shared_ptr<prs::Adapter>& adapter)
    {
        // Hands the source over directly instead of sending a runnable message, so the manager
        // knows it when the call returns and the test need not wait.
        playback->add_source(adapter);
    }

    // One RPC request to the node as the gateway delivers it; the answer.
    v1::RPCResponse call(const std::string& method, const std::vector<std::string>& args = {})
    {
        v1::MessageBase base;
        auto& request = *base.mutable_request();
        request.set_id(5);
        request.set_type(v1::REMOTE_PROCEDURE_CALL);
        auto* rpc = request.MutableExtension(v1::RPCRequestMessage::RPCRequest);
        rpc->set_recipient("keldo::prs::control");
        auto* one = rpc->add_requests();
        one->set_id(1);
        one->set_method(method);
        for (const auto& arg : args)
            one->add_args(arg);
        auto handle = keldo::lyr::msg::sys::make_message_handle(base);
        auto message = prs::msg::make_message(control, handle);
        // The kind of the request is repeated outside the protobuf payload, as it is on the
        // requests that the playback manager sends.
        message->control_type = v1::REMOTE_PROCEDURE_CALL;
        // The node works on the calling thread and writes its response into the same handle, so
        // the answer can be read right after this call.
        node->on_message(message);
        const auto answered = handle->read();
        const auto& responses = answered->response().GetExtension(v1::RPCResponseMessage::RPCResponse);
        EXPECT_EQ(responses.response_size(), 1);
        // Without a response an empty one is returned, so the calling test goes on to its own
        // checks instead of reading past the end.
        return responses.response_size() > 0 ? responses.response(0) : v1::RPCResponse();
    }
    v1::RPCResponse set(const std::vector<std::string>& args) { return call("set", args); }

    // The choices and default of a property in the capabilities.
    std::pair<std::vector<std::string>, std::string> choices(const std::string& id)
    {
        // Asks anew on each call, because the choices change with the settings and the sources. An
        // id that is not listed fails the test and gives an empty pair.
        const auto capabilities = call("get_capabilities");
        for (const auto& definition : capabilities.properties())
            if (definition.id() == id)
                return {std::vector<std::string>(definition.validvalues().begin(), definition.validvalues().end()),
                        definition.defaultvalue()};
        ADD_FAILURE() << "no property " << id;
        return {};
    }
};

std::string errors_of(const v1::RPCResponse& response)
{
    // Puts each error on a line of its own; an empty text means that the answer had none.
    std::string text;
    for (const auto& error : response.errors())
        text += error + "\n";
    return text;
}

// ---------------------------------------------------------------------------
// Folder scanner

TEST(Folder_scanner, one_catalog_entry_per_recording_name_and_links_are_not_entered)
{
    Temporary_folder root;
    const fs::path folder = root.path() / "F";
    const auto one = std::vector{stamped_message("cam", static_cast<std::uint64_t>(t0))};
    // run1 lies in two sub-folders of F and must still give one entry, because an entry names the
    // folder above them and the file's stem, not the sub-folder.
    write_recording(folder / "a", "run1", one);
    write_recording(folder / "b", "run1", one);
    write_recording(folder, "run2", one);
    // Both copies hold the bytes of a real index file, so only their names can keep them out:
    // neither the upper-case extension nor the further suffix is taken. An entry for either would
    // raise the count above 2.
    write_file(folder / "X.IDX", read_file(folder / "run2.idx"));
    write_file(folder / "x.idx.bak", read_file(folder / "run2.idx"));
    // A link back to the folder and one to a recording outside it.
    write_recording(root.path() / "G", "outside", one);
    // Followed, this link would lead the walk round in a circle, and the one below would add the
    // stem "outside" to the catalog.
    fs::create_directory_symlink(folder, folder / "a" / "back");
    fs::create_directory_symlink(root.path() / "G", folder / "elsewhere");

    auto router = std::make_shared<prs::msg::Message_router>();
    Prs_messages messages(*router, {log, folder_catalog});
    auto scanner = std::make_shared<prs::Folder_scanner>();
    scanner->attach(router);
    // The scan runs within the call, so the log and the catalog can be read without a wait.
    scanner->add_playback_path(folder.string());

    const auto logged = messages.of_type(log);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(log_of(logged[0]).from, "keldo::prs::control");
    EXPECT_EQ(log_of(logged[0]).header, "add_playback_path");
    EXPECT_EQ(log_of(logged[0]).content, folder.string());
    const auto catalogs = messages.of_type(folder_catalog);
    ASSERT_EQ(catalogs.size(), 1u);
    const auto& catalog =
        *prs::msg::payload<std::shared_ptr<const v1::OutputCatalog>>(*catalogs[0]);
    std::set<std::string> stems;
    for (const auto& entry : catalog.entries())
    {
        EXPECT_EQ(entry.url(), "keldo:/location/" + folder.string());
        EXPECT_EQ(entry.direction(), v1::OutputCatalogEntry::OUTGOING);
        EXPECT_EQ(entry.name(), "Folder Scanner");
        EXPECT_EQ(entry.grabbers_size(), 0);
        ASSERT_GE(entry.options_size(), 1);
        EXPECT_EQ(entry.options(0).key(), "filename_stem");
        stems.insert(entry.options(0).value());
        // run2 lies in the folder itself, not in a recording directory of it.
        if (entry.options(0).value() == "run2")
        {
            ASSERT_EQ(entry.options_size(), 2);
            EXPECT_EQ(entry.options(1).key(), "recording_directory");
            EXPECT_EQ(entry.options(1).value(), ".");
        }
        else
            EXPECT_EQ(entry.options_size(), 1);
    }
    EXPECT_EQ(catalog.entries_size(), 2);
    EXPECT_EQ(stems, (std::set<std::string>{"run1", "run2"}));

    // Each scan stands alone.
    scanner->add_playback_path(folder.string());
    EXPECT_EQ(messages.count(folder_catalog), 2u);
}

// Each entry names its recording as the disk source reads a location: the
// folder whose direct sub-folders hold the index file, or the folder itself
// with "recording_directory" "." for a file lying in it.
TEST(Folder_scanner, an_entry_locates_its_recording_at_any_depth)
{
    Temporary_folder root;
    const fs::path folder = root.path() / "F";
    const auto one = std::vector{stamped_message("cam", static_cast<std::uint64_t>(t0))};
    // The files are written to at, while location is what the entry's url has to name. For
    // F/x/y/z/third that is F/x/y, one level above the files; F/top has no sub-folder, so its
    // location is F itself together with ".".
    const struct
    {
        fs::path at;
        const char* stem;
        fs::path location;
        // Null means that the entry must carry no such option and so has the stem as its one
        // option.
        const char* directory;
    } cases[] = {
        {folder, "top", folder, "."},
        {folder / "a", "first", folder, nullptr},
        {folder / "x" / "y", "second", folder / "x", nullptr},
        {folder / "x" / "y" / "z", "third", folder / "x" / "y", nullptr},
    };
    for (const auto& c : cases)
        write_recording(c.at, c.stem, one);

    auto router = std::make_shared<prs::msg::Message_router>();
    Prs_messages messages(*router, {folder_catalog});
    auto scanner = std::make_shared<prs::Folder_scanner>();
    scanner->attach(router);
    scanner->add_playback_path(folder.string());
    const auto catalogs = messages.of_type(folder_catalog);
    ASSERT_EQ(catalogs.size(), 1u);
    const auto& catalog = *prs::msg::payload<std::shared_ptr<const v1::OutputCatalog>>(*catalogs[0]);
    ASSERT_EQ(catalog.entries_size(), 4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stem);
        // Looks the entry up by its stem, so the test does not depend on the order in which the
        // folders are walked.
        const auto entry = std::find_if(catalog.entries().begin(), catalog.entries().end(),
                                        [&](const auto& e) { return e.options(0).value() == c.stem; });
        ASSERT_NE(entry, catalog.entries().end());
        EXPECT_EQ(entry->url(), "keldo:/location/" + c.location.string());
        ASSERT_EQ(entry->options_size(), c.directory ? 2 : 1);
        if (c.directory)
        {
            EXPECT_EQ(entry->options(1).key(), "recording_directory");
            EXPECT_EQ(entry->options(1).value(), c.directory);
        }
    }
}

TEST(Folder_scanner, what_each_kind_of_path_gives)
{
    Temporary_folder root;
    fs::create_directories(root.path() / "empty");
    write_file(root.path() / "file.idx", "");
    fs::create_directories(root.path() / "knotted");
    // A link to itself: its status cannot be read.
    fs::create_symlink("knot", root.path() / "knotted" / "knot");
    // The target is relative to the link's own folder, so this link leads to itself as well. It is
    // the very path given to the scanner and fails before anything is sent, whereas "knot" is met
    // during the walk, after the log.
    fs::create_symlink("loop", root.path() / "loop");

    struct Case
    {
        const char* path;
        std::size_t logs;
        std::size_t catalogs;
        bool throws;
    };
    const Case cases[] = {
        {"absent", 0, 0, false},  // nothing at all
        {"empty", 1, 1, false},   // an empty catalog
        {"file.idx", 1, 1, false}, // a file: an empty catalog
        {"knotted", 1, 0, true},  // the walk's error, after the log
        {"loop", 0, 0, true},     // the status's error, before anything
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Each case has a router and a scanner of its own, so its message counts start from 0.
        auto router = std::make_shared<prs::msg::Message_router>();
        Prs_messages messages(*router, {log, folder_catalog});
        auto scanner = std::make_shared<prs::Folder_scanner>();
        scanner->attach(router);
        const std::string path = (root.path() / c.path).string();
        if (c.throws)
            EXPECT_THROW(scanner->add_playback_path(path), fs::filesystem_error);
        else
            EXPECT_NO_THROW(scanner->add_playback_path(path));
        EXPECT_EQ(messages.count(log), c.logs);
        EXPECT_EQ(messages.count(folder_catalog), c.catalogs);
        for (const auto& message : messages.of_type(folder_catalog))
            EXPECT_EQ(prs::msg::payload<std::shared_ptr<const v1::OutputCatalog>>(*message)->entries_size(), 0);
    }
    EXPECT_THROW(std::make_shared<prs::Folder_scanner>()->attach(nullptr), keldo::Invalid_pointer);
    // The scanner here is a plain temporary. attach needs an object owned by a shared pointer, as
    // it takes a weak reference to itself, and throws std::bad_weak_ptr otherwise.
    EXPECT_THROW(prs::Folder_scanner().attach(std::make_shared<prs::msg::Message_router>()), std::bad_weak_ptr);
}

// ---------------------------------------------------------------------------
// Playback manager

struct Playback_bench
{
    std::shared_ptr<prs::msg::Message_router> router = std::make_shared<prs::msg::Message_router>();
    Prs_messages messages{*router, {log, control}};
    std::shared_ptr<prs::Clock> clock = std::make_shared<prs::Clock>();
    std::shared_ptr<prs::Playback_manager> manager = std::make_shared<prs::Playback_manager>(clock);
    std::shared_ptr<Fake_source> disk = std::make_shared<Fake_source>("disk", std::vector<std::string>{"disksource"});
    std::shared_ptr<Fake_source> pipe = std::make_shared<Fake_source>("pipe", std::vector<std::string>{"pipesource"});
    std::shared_ptr<Fake_source> network =
        std::make_shared<Fake_source>("network", std::vector<std::string>{"networksource"});

    Playback_bench()
    {
        // Connected before the sources are announced, because a runnable message goes only to
        // those subscribed when it is dispatched.
        manager->connect(router);
        // One at a time, so that the records keep this order.
        std::size_t announced = 0;
        for (const auto& source : {disk, pipe, network})
        {
            router->dispatch(prs::msg::make_message(prs::msg::types::runnable,
                                                    std::shared_ptr<prs::Adapter>(source)),
                             0);
            // The message is taken up on a pool thread. The size grows by one with each of these
            // sources, so it shows that the source is in before the next is sent; the valve report
            // is compared line by line in this order.
            EXPECT_TRUE(wait_until([&] { return manager->categories().size() == announced + 1; }));
            ++announced;
        }
    }
    void apply(const boost::property_tree::ptree& tree)
    {
        // Compares the number of control messages before and after. Setting the probe mode sends
        // one only when the settings that define it are in, so the count stays the same until then
        // and the first rise ends the wait. This holds for the first call on a bench and for trees
        // that went through with_probe.
        const auto before = settings_seen();
        send_settings(*router, tree);
        // The settings arrive on a pool thread; an empty mode shows when they are in.
        EXPECT_TRUE(wait_until([&] { return settings_seen() != before; }));
    }
    // Whether the manager has the settings of apply(): probed through a mode
    // named "probe" that selects an input.
    std::size_t settings_seen()
    {
        // Sets the mode as a side effect, so a test that looks at control messages has to clear
        // those of the probes first, and one that looks at valves sets its own mode afterwards.
        manager->set_mode("probe");
        return messages.count(control);
    }
    ~Playback_bench() { release(manager, clock); }
    std::vector<bool> open() const { return {disk->is_unmuted(), pipe->is_unmuted(), network->is_unmuted()}; }
};

boost::property_tree::ptree with_probe(boost::property_tree::ptree tree)
{
    // The mode names no category of sources. What it does is send a selection to a recipient
    // called "probe", and that message is what settings_seen() counts.
    tree.put_child("playback_manager.modes.probe",
                   from_json(R"({"unmute": {"select": [{"name": "probe", "value": "0"}]}})"));
    return tree;
}

TEST(Playback_manager, the_default_modes_open_and_close_the_categories)
{
    Playback_bench bench;
    bench.manager->set_mode("live");
    EXPECT_EQ(bench.open(), (std::vector<bool>{true, true, true})) << "no settings yet: nothing changes";
    bench.apply(with_probe(prs::Settings_manager::default_settings()));

    struct Case
    {
        const char* mode;
        std::vector<bool> open; // disk, pipe, network
    };
    const Case cases[] = {
        {"live", {false, true, true}},
        {"idle", {false, false, false}},
        {"playback", {true, false, false}},
        {"unknown", {true, false, false}},
    };
    // The cases share one bench and their order matters: "unknown" comes after "playback" and must
    // leave the valves just as that mode set them.
    for (const auto& c : cases)
    {
        bench.manager->set_mode(c.mode);
        EXPECT_EQ(bench.open(), c.open) << c.mode;
    }
    // Valves can also be moved by category without a mode. The flag of set_category_muted closes
    // when true, that of set_category opens when true; the disk was open and the network closed
    // before these calls.
    bench.manager->set_category_muted("disksource", true);
    EXPECT_FALSE(bench.disk->is_unmuted());
    bench.manager->set_category("networksource", true);
    EXPECT_TRUE(bench.network->is_unmuted());
}

TEST(Playback_manager, the_last_rule_of_a_category_wins_and_selections_go_to_the_connected_system)
{
    Playback_bench bench;
    bench.apply(with_probe(from_json(R"({"playback_manager": {"modes": {
        "m": {"mute": {"category": "disksource", "select": [{"name": "switch", "value": "2"}, {"name": "half"}]},
              "unmute": {"category": "disksource"},
              "select": [{"name": "ignored", "value": "1"}]}}}})")));
    // Drops the requests caused by the probes in apply(), so that what is found below comes from
    // mode "m".
    bench.messages.clear();
    // Mode "m" names disksource under both mute and unmute. Closed by hand beforehand, the valve
    // can be open afterwards only if the unmute rule was applied, and applied last.
    bench.disk->mute();
    bench.manager->set_mode("m");
    EXPECT_TRUE(bench.disk->is_unmuted());

    const auto sent = bench.messages.of_type(control);
    // Of the three selections in the mode, one is sent: "half" has no value, and "ignored" stands
    // outside the mute and unmute rules. The request goes out within set_mode, so no wait is
    // needed.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->control_type, v1::REMOTE_PROCEDURE_CALL);
    const auto request = prs::msg::payload<prs::msg::Control_message>(*sent[0])->read();
    EXPECT_EQ(request->request().type(), v1::REMOTE_PROCEDURE_CALL);
    const auto& rpc = request->request().GetExtension(v1::RPCRequestMessage::RPCRequest);
    EXPECT_EQ(rpc.recipient(), "switch");
    ASSERT_EQ(rpc.requests_size(), 1);
    EXPECT_EQ(rpc.requests(0).method(), "set");
    EXPECT_EQ(std::vector<std::string>(rpc.requests(0).args().begin(), rpc.requests(0).args().end()),
              (std::vector<std::string>{"input_index", "2"}));
}

// A source is reported by its name, the state of its valve and its categories, one line each in
// the order of announcement. The disk is muted first so that both states occur in the text.
TEST(Playback_manager, valves_are_logged_and_gone_sources_left_out_of_the_valve_report)
{
    Playback_bench bench;
    bench.disk->mute();
    bench.manager->log_valves();
    ASSERT_TRUE(bench.messages.wait_for(log, 1));
    const auto first = logs(bench.messages, "log_valves");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].from, "keldo::prs::playback");
    EXPECT_EQ(first[0].content, "disk : is muted, categories: disksource\n"
                                "pipe : is not muted, categories: pipesource\n"
                                "network : is not muted, categories: networksource\n");

    // The manager does not keep its sources alive, so both end here and the next report has to
    // skip them.
    bench.pipe.reset();
    bench.network.reset();
    bench.messages.clear();
    bench.manager->log_valves();
    ASSERT_TRUE(bench.messages.wait_for(log, 1));
    EXPECT_EQ(logs(bench.messages, "log_valves")[0].content, "disk : is muted, categories: disksource\n");
    // The records keep the categories of sources that are gone.
    EXPECT_EQ(bench.manager->categories_by_source().size(), 3u);
}

TEST(Playback_manager, seeks_and_reports_the_periods_of_live_seekable_sources)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    auto manager = std::make_shared<prs::Playback_manager>(std::make_shared<prs::Clock>());
    manager->connect(router);
    const prs::Seekable::Interval first{system_time(t0), system_time(t0 + 1000000)};
    const prs::Seekable::Interval second{system_time(t0 + 5000000), system_time(t0 + 6000000)};
    auto two = std::make_shared<Fake_source>("rec", std::vector<std::string>{"disksource"},
                                             std::vector<prs::Seekable::Interval>{first, second});
    auto none = std::make_shared<Fake_source>("empty", std::vector<std::string>{});
    auto gone = std::make_shared<Fake_source>("gone", std::vector<std::string>{"disksource"},
                                              std::vector<prs::Seekable::Interval>{first});
    for (const auto& source : {two, none, gone})
        manager->add_source(source);
    // This source had a period, so it is missing from the report because it is gone. The source
    // "empty" is missing because it has no periods, though it is alive and gets the same seeks as
    // "rec".
    gone.reset();

    const auto periods = manager->intervals();
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods.at("rec").size(), 2u);
    const auto ranges = manager->time_ranges_by_source();
    ASSERT_EQ(ranges.size(), 1u);
    ASSERT_EQ(ranges.at("rec").size(), 2u);
    // A range holds its start and end in microseconds since 1970, so the second period, 5 to 6
    // seconds after t0, reads t0 + 5000000 to t0 + 6000000.
    EXPECT_EQ(*ranges.at("rec")[1], (prs::Playback_manager::Time_range{t0 + 5000000, t0 + 6000000}));
    EXPECT_EQ(manager->categories().count("empty"), 0u);

    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    manager->seek(epoch + pt::microseconds(t0 + 250));
    // A time that is not a date is dropped, while positive infinity becomes the last time a source
    // can hold. Three calls therefore leave two seeks.
    manager->seek(pt::ptime(pt::not_a_date_time));
    manager->seek(pt::ptime(pt::pos_infin));
    const auto sought = two->sought();
    ASSERT_EQ(sought.size(), 2u);
    EXPECT_EQ(micros_of(sought[0]), t0 + 250);
    EXPECT_EQ(micros_of(sought[1]), last_microsecond());
    EXPECT_EQ(none->sought().size(), 2u);

    EXPECT_THROW(prs::Playback_manager(nullptr), keldo::Invalid_pointer);
    EXPECT_THROW(manager->connect(nullptr), keldo::Invalid_pointer);
}

// Disk sources made from a scan of real recordings, announced and muted
// through the modes of the default settings.
TEST(Playback_manager, disk_sources_of_a_scanned_folder_follow_the_modes)
{
    Temporary_folder root;
    const fs::path folder = root.path() / "F";
    const auto one = std::vector{stamped_message("cam", static_cast<std::uint64_t>(t0))};
    // One recording in a sub-folder and one in the folder itself: they give entries with and
    // without the "recording_directory" option, and both kinds have to end as a working source.
    write_recording(folder / "a", "run1", one);
    write_recording(folder, "run2", one);

    auto router = std::make_shared<prs::msg::Message_router>();
    Prs_messages messages(*router, {log, folder_catalog});
    auto clock = std::make_shared<prs::Clock>();
    auto endpoints = std::make_shared<prs::Endpoint_manager>(std::make_shared<prs::Pipe_manager>());
    auto runnables = std::make_shared<prs::Runnable_manager>(clock);
    auto scanner = std::make_shared<prs::Folder_scanner>();
    auto playback = std::make_shared<prs::Playback_manager>(clock);
    clock->connect(router);
    endpoints->connect(router);
    runnables->connect(router);
    scanner->connect(router);
    playback->connect(router);
    send_settings(*router, prs::Settings_manager::default_settings());

    scanner->add_playback_path(folder.string());
    // What the catalog manager does with a folder catalog: one entry message each.
    const auto catalog =
        prs::msg::payload<std::shared_ptr<const v1::OutputCatalog>>(*messages.of_type(folder_catalog).at(0));
    // Each entry is copied into a message of its own. The two recordings, run1 and run2, become
    // two sources, which the wait below counts.
    for (const auto& entry : catalog->entries())
        router->dispatch(prs::msg::make_message(prs::msg::types::output_catalog_entry,
                                                std::make_shared<const v1::OutputCatalogEntry>(entry)),
                         0);
    ASSERT_TRUE(wait_until([&] { return playback->categories().size() == 2; }));
    const auto text = [&]
    {
        // Clearing first makes the text that of one report, also when the lambda is polled again
        // and again inside a wait.
        messages.clear();
        playback->log_valves();
        EXPECT_TRUE(messages.wait_for(log, 1));
        std::string content;
        for (const auto& entry : logs(messages, "log_valves"))
            content += entry.content;
        return content;
    };
    const auto lines_with = [](const std::string& content, const std::string& state)
    {
        // Counts how often the state text occurs. Since the report has one line per source,
        // searching for a line end gives the number of sources, and searching for a state the
        // number of sources in it.
        std::size_t count = 0;
        for (std::size_t at = content.find(state); at != std::string::npos; at = content.find(state, at + 1))
            ++count;
        return count;
    };
    // Waits until the report names both sources, so that the counts of 2 below cannot fall short
    // because one is still to come.
    ASSERT_TRUE(wait_until([&] { return lines_with(text(), "\n") == 2; }));
    // The settings reach the manager on a pool thread.
    ASSERT_TRUE(wait_until(
        [&]
        {
            // Set anew on each try, because a mode set before the settings are in changes nothing.
            playback->set_mode("live");
            return lines_with(text(), " : is muted, categories: disksource\n") == 2;
        }));
    playback->set_mode("playback");
    // With the settings in, a mode acts within the call, so the later modes are checked without a
    // wait.
    EXPECT_EQ(lines_with(text(), " : is not muted, categories: disksource\n"), 2u);
    playback->set_mode("idle");
    EXPECT_EQ(lines_with(text(), " : is muted, categories: disksource\n"), 2u);
    // Each receiver gets the sources' announcements in a delivery of its
    // own, in no order: the runnable manager may not have them yet although
    // the playback manager has. A stop before they arrive cannot stop them,
    // and the runnable manager starts them when they come.
    ASSERT_TRUE(wait_until([&] { return runnables->states().size() == 3; }))
        << runnables->states().size() << " entries";
    router->dispatch(prs::msg::make_message(prs::msg::types::command, prs::msg::commands::stop), 0);
    EXPECT_TRUE(wait_until([&] { return runnables->states().empty(); }))
        << runnables->states().size() << " entries left";
    // The clock goes last because the runnable manager and the playback manager were built with
    // it.
    release(playback, scanner, runnables, endpoints, clock);
}

// ---------------------------------------------------------------------------
// Control node

TEST(Control, lists_its_properties_and_methods_in_the_capabilities)
{
    Control_bench bench;
    const auto capabilities = bench.call("get_capabilities");
    // Properties are compared in their order. The methods go into a set further down, so their
    // order is left open.
    std::vector<std::string> ids;
    for (const auto& definition : capabilities.properties())
        ids.push_back(definition.id());
    // The collections appear once their choices are known.
    EXPECT_EQ(ids, (std::vector<std::string>{"action", "add_playback_path", "playback_time",
                                             "playback_times_list", "add_playback_time_msec", "playback_speed",
                                             "stream_mode", "mute_category", "unmute_category",
                                             "link_documents"}));
    std::set<std::string> methods;
    for (const auto& method : capabilities.methoddescriptions())
        methods.insert(method.name());
    EXPECT_EQ(methods, (std::set<std::string>{"get_capabilities", "set", "play", "pause", "reset", "graph",
                                              "log-graph", "log-documents", "get-stream-info",
                                              "log-mute-states"}));
    // The choices are the methods without get_capabilities, set, play and pause. The first choice
    // is also the default.
    const auto action = bench.choices("action");
    EXPECT_EQ(action.first, (std::vector<std::string>{"reset", "graph", "log-graph", "log-documents",
                                                      "get-stream-info", "log-mute-states"}));
    EXPECT_EQ(action.second, "reset");
    EXPECT_EQ(bench.choices("add_playback_time_msec").second, "200");
    EXPECT_EQ(bench.choices("playback_speed").second, "0/1");
    EXPECT_EQ(bench.choices("link_documents").second, "document-source,document-sink");

    EXPECT_THROW(prs::Control(nullptr, bench.scanner, bench.playback, bench.clock), keldo::Invalid_pointer);
    EXPECT_THROW(bench.node->connect(nullptr), keldo::Invalid_pointer);
}

TEST(Control, bad_requests_are_answered_with_their_errors_or_change_nothing)
{
    Control_bench bench;
    struct Case
    {
        const char* method;
        std::vector<std::string> args;
        const char* error; // empty: no error
    };
    // A missing argument or an unknown method is an error in the answer. A property or value that
    // cannot be used is dropped without one, so for these rows the state checked after the loop
    // shows that nothing happened.
    const Case cases[] = {
        {"set", {"stream_mode"}, "No arg with index 1."},
        {"set", {}, "No arg with index 0."},
        {"unknown", {}, "Unhandled RPC method."},
        {"set", {"action", "no-such-action"}, ""},
        {"set", {"no_such_property", "1"}, ""},
        {"set", {"stream_mode", ""}, ""},
        {"set", {"playback_speed", "2"}, ""},
        {"set", {"playback_speed", "1/2/3"}, ""},
        {"set", {"playback_speed", "abc"}, ""},
        {"set", {"playback_speed", "a/b"}, ""},
        {"set", {"add_playback_time_msec", "soon"}, ""},
        {"set", {"add_playback_path", (fs::temp_directory_path() / "keldo-no-such-folder").string()}, ""},
        {"set", {"link_documents", "one-id"}, ""},
    };
    for (const auto& c : cases)
    {
        const auto response = bench.call(c.method, c.args);
        const std::string errors = errors_of(response);
        if (*c.error)
            EXPECT_NE(errors.find(c.error), std::string::npos) << c.method << " " << errors;
        else
            EXPECT_EQ(errors, "") << c.method;
    }
    // The clock starts only after all the requests, so a speed wrongly taken from one of them
    // would show in its first passes. After two ticks it must still have the speed it began with,
    // 0/1.
    bench.run_clock();
    const auto ticks = bench.clock->current().ticks;
    ASSERT_TRUE(wait_until([&] { return bench.clock->current().ticks >= ticks + 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(bench.clock->current().speed_numerator, 0);
    EXPECT_EQ(bench.clock->current().speed_denominator, 1);
    EXPECT_EQ(bench.messages.count(folder_catalog), 0u);
    // The absent folder gave no catalog, and a text with one id, where a link needs two, gave no
    // edge.
    EXPECT_EQ(bench.messages.count(prs::msg::types::link_edge), 0u);
}

// Speed texts at the edges of the integers: the node lives, the clock keeps
// its speed (a zero denominator is the pause) and goes on ticking.
TEST(Control, speed_texts_at_the_integer_edges_leave_the_clock_ticking)
{
    Control_bench bench;
    bench.run_clock();
    const auto speed = [&]
    {
        const auto info = bench.clock->current();
        return std::to_string(info.speed_numerator) + "/" + std::to_string(info.speed_denominator);
    };
    // A time is set first so that the clock has something to advance at the speeds tried below.
    EXPECT_EQ(errors_of(bench.set({"playback_time", "2026-01-01T00:00:05"})), "");
    EXPECT_EQ(errors_of(bench.set({"playback_speed", "2/1"})), "");
    ASSERT_TRUE(wait_until([&] { return speed() == "2/1"; }, std::chrono::seconds(5))) << speed();
    // The cases share one clock, and a refused text keeps the speed that was there. The first four
    // therefore expect the 2/1 set above; "1/0" has to come last, since after it a refused text
    // would leave 0/1.
    const std::pair<const char*, const char*> cases[] = {
        {"-2147483648/-1", "2/1"}, {"1/-2147483648", "2/1"}, {"2147483647/1", "2/1"},
        {"abc", "2/1"},            {"1/0", "0/1"},
    };
    for (const auto& [text, expected] : cases)
    {
        EXPECT_EQ(errors_of(bench.set({"playback_speed", text})), "") << text;
        // Two ticks later (a new speed counts its ticks from 0 again).
        for (int tick = 0; tick < 2; ++tick)
        {
            const auto ticks = bench.clock->current().ticks;
            // Looks for a change and not for a higher number, because the count can fall back when
            // a new speed is taken.
            ASSERT_TRUE(wait_until([&] { return bench.clock->current().ticks != ticks; }, std::chrono::seconds(6)))
                << text;
        }
        EXPECT_EQ(speed(), expected) << text;
    }
}

TEST(Control, speed_play_pause_and_playback_time_reach_the_clock_and_the_sources)
{
    Control_bench bench;
    auto source = std::make_shared<Fake_source>("rec", std::vector<std::string>{"disksource"});
    bench.announce(source);
    bench.run_clock();
    const auto speed = [&] {
        const auto info = bench.clock->current();
        return std::to_string(info.speed_numerator) + "/" + std::to_string(info.speed_denominator);
    };

    EXPECT_EQ(errors_of(bench.set({"playback_speed", "2/1"})), "");
    // The clock takes a new speed at one of its passes and not within the request, so each speed
    // is awaited for several seconds.
    EXPECT_TRUE(wait_until([&] { return speed() == "2/1"; }, std::chrono::seconds(5))) << speed();
    bench.call("pause");
    EXPECT_TRUE(wait_until([&] { return speed() == "0/1"; }, std::chrono::seconds(5))) << speed();

    // No stream information and no time: play starts at the end of time.
    bench.call("play");
    // The sources are sought within the request, unlike the clock, so the number of seeks can be
    // read at once.
    ASSERT_EQ(source->sought().size(), 1u);
    const pt::ptime epoch(boost::gregorian::date(1970, 1, 1));
    EXPECT_EQ(micros_of(source->sought()[0]), last_microsecond());
    EXPECT_TRUE(wait_until([&] { return speed() == "1/1" && bench.clock->has_time(); }, std::chrono::seconds(5)));

    // Without fraction or zone: read as written, ".0" added.
    EXPECT_EQ(errors_of(bench.set({"playback_time", "2026-01-01T00:00:05"})), "");
    ASSERT_EQ(source->sought().size(), 2u);
    EXPECT_EQ(micros_of(source->sought()[1]), t0 + 5000000);
    // Checks for at least this time and not for equality: at speed 1/1 the clock may already have
    // moved past it when it is read.
    EXPECT_TRUE(wait_until(
        [&] { return bench.clock->current().time >= pt::ptime(boost::gregorian::date(2026, 1, 1), pt::seconds(5)); },
        std::chrono::seconds(5)));
    // With the clock's time set, play changes only the speed.
    bench.call("play");
    EXPECT_EQ(source->sought().size(), 2u);
}

// Requests that come within the second before the clock's next pass: each
// starts from what the one before it asked for (a seek is not lost to the
// move or the play after it), and the sources are sought where the clock
// goes on from.
TEST(Control, a_move_or_a_play_right_after_a_seek_starts_from_the_time_sought)
{
    const pt::ptime playing(boost::gregorian::date(2026, 6, 1));
    const pt::ptime sought(boost::gregorian::date(2030, 1, 1));
    const auto micros_since_1970 = [](const pt::ptime& time)
    { return (time - pt::ptime(boost::gregorian::date(1970, 1, 1))).total_microseconds(); };
    struct Row
    {
        const char* name;
        bool playing_before;                            // the clock plays from 2026-06-01 at 1/1 first
        std::vector<std::vector<std::string>> requests; // "set" arguments, or a method alone
        // A default ptime is not_a_date_time and stands for a time known only when the row runs:
        // run_row then puts in the time the clock shows plus two seconds.
        pt::ptime goes_on_from;
        const char* speed;
    };
    const std::string at = "2030-01-01T00:00:00";
    // In the second row the clock has not yet shown the new time when the move comes. The move
    // must still start from it, so 00:00:00 plus 5000 ms gives 00:00:05, at 0/1 because of the
    // pause. In the third, going back 2500 ms from 2030-01-01 gives 2029-12-31T23:59:57.5. Had the
    // move started from the time shown, both would end in June 2026.
    const std::vector<Row> rows = {
        {"set T, advance 1000 ms, tick",
         true,
         {{"playback_time", at}, {"add_playback_time_msec", "1000"}},
         sought + pt::seconds(1),
         "1/1"},
        {"pause, set T, advance 5000 ms",
         true,
         {{"pause"}, {"playback_time", at}, {"add_playback_time_msec", "5000"}},
         sought + pt::seconds(5),
         "0/1"},
        {"set T, back 2500 ms",
         true,
         {{"playback_time", at}, {"add_playback_time_msec", "-2500"}},
         sought - pt::milliseconds(2500),
         "1/1"},
        {"advance 1000 ms twice",
         true,
         {{"add_playback_time_msec", "1000"}, {"add_playback_time_msec", "1000"}},
         pt::ptime(),
         "1/1"},
        {"no time yet: set T, play", false, {{"playback_time", at}, {"play"}}, sought, "1/1"},
    };
    const auto run_row = [&](const Row& row)
    {
        SCOPED_TRACE(row.name);
        Control_bench bench;
        auto source = std::make_shared<Fake_source>("rec", std::vector<std::string>{"disksource"});
        bench.announce(source);
        const auto info = [&] { return bench.clock->current(); };
        const auto speed = [](const prs::Clock_info& value)
        { return std::to_string(value.speed_numerator) + "/" + std::to_string(value.speed_denominator); };
        bench.run_clock();
        pt::ptime goes_on_from = row.goes_on_from;
        if (row.playing_before)
        {
            EXPECT_EQ(errors_of(bench.set({"playback_time", "2026-06-01T00:00:00"})), "");
            EXPECT_EQ(errors_of(bench.set({"playback_speed", "1/1"})), "");
            // Two seconds beyond the start show that the clock is really playing and has not
            // merely taken the time it was given.
            ASSERT_TRUE(wait_until([&] { return info().time >= playing + pt::seconds(2); },
                                   std::chrono::seconds(10)));
            // Right after a pass, so that the requests come within one second.
            const auto ticks = info().ticks;
            ASSERT_TRUE(wait_until([&] { return info().ticks != ticks; }, std::chrono::seconds(5)));
            // This row moves twice by 1000 ms and never sets a time, so its goal is two seconds
            // after the time shown right after the pass.
            if (goes_on_from.is_not_a_date_time())
                goes_on_from = info().time + pt::seconds(2);
        }
        // The preparation seeks the sources too, so its seeks are counted here and the row must
        // add at least one more.
        const std::size_t seeks_before = source->sought().size();
        for (const auto& request : row.requests)
        {
            // A request of one word is a method; a longer one holds the arguments of "set".
            if (request.size() == 1)
                bench.call(request[0]);
            else
                EXPECT_EQ(errors_of(bench.set(request)), "") << request[0];
        }
        // The sources are sought last where the clock goes on from.
        const auto seeks = source->sought();
        ASSERT_GT(seeks.size(), seeks_before);
        EXPECT_EQ(micros_of(seeks.back()), micros_since_1970(goes_on_from))
            << pt::to_iso_extended_string(goes_on_from);
        // The clock shows the time within its next passes, then moves on by
        // whole steps of its speed.
        const pt::time_duration step = std::string(row.speed) == "1/1" ? pt::seconds(1) : pt::seconds(0);
        const auto shows_it = [&]
        {
            // Time and speed are taken from one reading, so they belong to the same pass. A
            // special time is refused before the subtraction, which would give no usable duration.
            const auto now = info();
            if (now.time.is_special() || now.time < goes_on_from || speed(now) != row.speed)
                return false;
            const auto past = now.time - goes_on_from;
            // A paused clock must show the goal exactly. A playing one may be up to three seconds
            // past it, but by whole seconds: for a goal of 00:00:01, 00:00:03 is accepted and
            // 00:00:02.5 is not, since that clock started from somewhere else.
            return step == pt::seconds(0)
                       ? past == step
                       : past <= pt::seconds(3) && past.total_microseconds() % 1000000 == 0;
        };
        EXPECT_TRUE(wait_until(shows_it, std::chrono::seconds(5)))
            << pt::to_iso_extended_string(info().time) << " at " << speed(info()) << ", not from "
            << pt::to_iso_extended_string(goes_on_from) << " at " << row.speed;
    };
    // The rows run side by side, each with a bench, router and clock of its own, so their waits do
    // not add up. A failed ASSERT ends just the row it is in. The threads refer to rows and are
    // joined before it goes.
    std::vector<std::thread> threads;
    for (const auto& row : rows)
        threads.emplace_back(run_row, std::cref(row));
    for (auto& thread : threads)
        thread.join();
}

TEST(Control, actions_by_method_and_by_the_action_property_answer_alike)
{
    Control_bench bench;
    const auto by_method = bench.call("graph");
    const auto by_property = bench.set({"action", "graph"});
    for (const auto& response : {by_method, by_property})
    {
        ASSERT_EQ(response.propertyvalues_size(), 1);
        EXPECT_EQ(response.propertyvalues(0).key(), "graph");
        EXPECT_EQ(response.errors_size(), 0);
    }
    // Each tree view has a fresh id of its own.
    const auto without_id = [](const v1::RPCResponse& response)
    {
        // The view comes as JSON text in the first value, so it is parsed and compared as a tree.
        auto tree = from_json(response.propertyvalues(0).values(0).stringvalue());
        tree.erase("ids");
        return tree;
    };
    EXPECT_EQ(without_id(by_method), without_id(by_property));
    bench.call("log-documents");
    bench.call("log-graph");
    bench.call("log-mute-states");
    // One entry comes from each of the three calls before. The first two are headed by the name of
    // the request, the last by "log_valves", the header the playback manager uses itself.
    ASSERT_TRUE(bench.messages.wait_for(log, 3));
    const auto documents = logs(bench.messages, "rpc-request: log-documents");
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].from, "keldo::prs::control");
    // No document was sent to the store in this test, so the list has no content.
    EXPECT_EQ(documents[0].content, "");
    EXPECT_EQ(logs(bench.messages, "rpc-request: log-graph").size(), 1u);
    EXPECT_EQ(logs(bench.messages, "log_valves").size(), 1u);

    // Every answer goes back on the router, from the node.
    EXPECT_GE(bench.messages.count(control), 5u);
}

TEST(Control, the_collections_follow_the_settings_and_the_stream_information)
{
    Control_bench bench;
    send_settings(*bench.router, prs::Settings_manager::default_settings());
    // The node takes the settings on a pool thread, so the number of mode names shows when they
    // are in. The later wait for 2 works because new settings replace the old modes instead of
    // adding to them.
    ASSERT_TRUE(wait_until([&] { return bench.node->mode_names().size() == 3; }));
    EXPECT_EQ(bench.choices("stream_mode"),
              std::make_pair(std::vector<std::string>{"idle", "live", "playback"}, std::string("idle")));
    send_settings(*bench.router, from_json(R"({"playback_manager": {"modes": {"live": {}, "idle": {}}}})"));
    ASSERT_TRUE(wait_until([&] { return bench.node->mode_names().size() == 2; }));
    // The choices keep the order of the settings and the first is the default: with "live" written
    // before "idle", the default changes from "idle" to "live".
    EXPECT_EQ(bench.choices("stream_mode"),
              std::make_pair(std::vector<std::string>{"live", "idle"}, std::string("live")));

    // No seekable source yet: the start and end become the infinities.
    bench.call("get-stream-info");
    // Positive infinity for the earliest start and negative infinity for the latest end are the
    // values that any real period would replace in a minimum and a maximum.
    EXPECT_TRUE(bench.node->earliest_start().is_pos_infinity());
    EXPECT_TRUE(bench.node->latest_end().is_neg_infinity());
    EXPECT_TRUE(bench.choices("playback_times_list").first.empty());

    // Two recordings of one period give one choice.
    const prs::Seekable::Interval period{system_time(t0), system_time(t0 + 1500000)};
    auto a = std::make_shared<Fake_source>("a", std::vector<std::string>{"disksource"},
                                           std::vector<prs::Seekable::Interval>{period});
    auto b = std::make_shared<Fake_source>("b", std::vector<std::string>{"pipesource", "disksource"},
                                           std::vector<prs::Seekable::Interval>{period});
    bench.announce(a);
    bench.announce(b);
    // Gathers the periods again, now with two sources that have some. The choices of times and the
    // earliest start checked below come from this.
    EXPECT_EQ(errors_of(bench.call("get-stream-info")), "");
    // A choice is the start and the end joined by a semicolon. The fraction is written only where
    // there is one: t0 gives 00:00:00, and 1500000 microseconds later gives 00:00:01.500000.
    EXPECT_EQ(bench.choices("playback_times_list"),
              std::make_pair(std::vector<std::string>{"2026-01-01T00:00:00;2026-01-01T00:00:01.500000"},
                             std::string("2026-01-01T00:00:00;2026-01-01T00:00:01.500000")));
    EXPECT_EQ(bench.node->earliest_start(), pt::ptime(boost::gregorian::date(2026, 1, 1)));
    // Source "a" and source "b" both have disksource, which is listed once; the first choice is
    // the default here too.
    for (const char* id : {"mute_category", "unmute_category"})
        EXPECT_EQ(bench.choices(id), std::make_pair(std::vector<std::string>{"disksource", "pipesource"},
                                                    std::string("disksource")));

    // The second source has both categories, so muting disksource closes it along with the first,
    // and unmuting pipesource alone is enough to open it again.
    bench.set({"mute_category", "disksource"});
    EXPECT_FALSE(a->is_unmuted());
    EXPECT_FALSE(b->is_unmuted());
    bench.set({"unmute_category", "pipesource"});
    EXPECT_TRUE(b->is_unmuted());
}

TEST(Control, a_stream_mode_is_applied_and_announced)
{
    Control_bench bench;
    std::vector<std::string> changes;
    std::mutex mutex;
    bench.node->property_changed_signal().connect(
        [&](const prs::Property_changed_emitter::Event& event)
        {
            // An event can hold several properties. Each is written as sender, key and value, so
            // that one comparison covers all three.
            const std::lock_guard<std::mutex> lock(mutex);
            for (const auto& property : event->properties())
                changes.push_back(event->sender() + " " + property.key() + "=" + property.values(0).stringvalue());
        });
    auto source = std::make_shared<Fake_source>("rec", std::vector<std::string>{"disksource"});
    bench.announce(source);
    send_settings(*bench.router, prs::Settings_manager::default_settings());
    ASSERT_TRUE(wait_until([&] { return bench.node->mode_names().size() == 3; }));
    // The playback manager has its settings when a mode changes a valve.
    ASSERT_TRUE(wait_until(
        [&]
        {
            // Under the default settings "live" closes disksource, so a muted source proves that
            // the playback manager knows the modes. The node knowing them is not enough, as each
            // of the two gets the settings in its own delivery.
            bench.set({"stream_mode", "live"});
            return !source->is_unmuted();
        }));
    bench.set({"stream_mode", "playback"});
    EXPECT_TRUE(source->is_unmuted());
    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(changes.empty());
    // The tries above may have announced "live" more than once, so the last change is compared and
    // not the whole list.
    EXPECT_EQ(changes.back(), "keldo::prs::control stream_mode=playback");
}

TEST(Control, a_tick_reports_ticks_time_and_speed)
{
    Control_bench bench;
    std::vector<std::string> reported;
    bench.node->property_changed_signal().connect(
        [&](const prs::Property_changed_emitter::Event& event)
        {
            for (const auto& property : event->properties())
                reported.push_back(property.key() + "=" + property.values(0).stringvalue());
        });
    struct Case
    {
        prs::Clock_info info;
        std::vector<std::string> expected;
    };
    prs::Clock_info initial;
    initial.time = pt::ptime(pt::not_a_date_time);
    prs::Clock_info running;
    // 1500000 microseconds after midnight is 00:00:01.500000. The copy made for whole seconds is
    // written without a fraction, and the infinite and unset times as words.
    running.time = pt::ptime(boost::gregorian::date(2026, 1, 1), pt::microseconds(1500000));
    running.ticks = 12;
    running.speed_numerator = -2;
    running.speed_denominator = 3;
    prs::Clock_info whole = running;
    whole.time = pt::ptime(boost::gregorian::date(2026, 1, 1), pt::seconds(7));
    prs::Clock_info infinite = running;
    infinite.time = pt::ptime(pt::pos_infin);
    const Case cases[] = {
        {initial, {"ticks=0", "playback_time=not-a-date-time", "playback_speed=0/1"}},
        {running, {"ticks=12", "playback_time=2026-01-01T00:00:01.500000", "playback_speed=-2/3"}},
        {whole, {"ticks=12", "playback_time=2026-01-01T00:00:07", "playback_speed=-2/3"}},
        {infinite, {"ticks=12", "playback_time=+infinity", "playback_speed=-2/3"}},
    };
    for (const auto& c : cases)
    {
        reported.clear();
        // The test calls push with a Clock_info of its own in the clock's place, and no clock
        // runs. The signal is raised within the call, so reported needs neither a lock nor a wait.
        bench.node->push(nullptr, c.info);
        EXPECT_EQ(reported, c.expected);
    }
}

TEST(Control, add_playback_path_scans_and_reports_the_walks_error)
{
    Temporary_folder root;
    write_recording(root.path() / "F", "run1", {stamped_message("cam", static_cast<std::uint64_t>(t0))});
    fs::create_directories(root.path() / "knotted");
    fs::create_symlink("knot", root.path() / "knotted" / "knot");
    Control_bench bench;
    EXPECT_EQ(errors_of(bench.set({"add_playback_path", (root.path() / "F").string()})), "");
    ASSERT_EQ(bench.messages.count(folder_catalog), 1u);
    // The exception that add_playback_path throws out of the scanner does not leave the request:
    // its text, here the system's message for a link that leads to itself, comes back among the
    // errors of the answer.
    const auto errors = errors_of(bench.set({"add_playback_path", (root.path() / "knotted").string()}));
    EXPECT_NE(errors.find("Too many levels of symbolic links"), std::string::npos) << errors;
    // The count is still that of the first scan, since a walk that fails sends no catalog.
    EXPECT_EQ(bench.messages.count(folder_catalog), 1u);
}

TEST(Control, link_documents_links_two_stored_documents)
{
    Control_bench bench;
    const auto from = prs::new_document();
    const auto to = prs::new_document();
    const auto id = [](const prs::Document& document) { return document->read()->get<std::string>("ids.id"); };
    bench.router->dispatch(prs::msg::make_message(prs::msg::types::document, from), 0);
    bench.router->dispatch(prs::msg::make_message(prs::msg::types::document, to), 0);
    ASSERT_TRUE(wait_until([&] { return bench.documents->find(id(to)) != nullptr; }));

    // One id is in the store and the other is not, so no edge is made.
    bench.set({"link_documents", id(from) + ",missing"});
    // Two commas leave an empty part between the ids. It is skipped, so the text still names two
    // documents and gives the one edge found below.
    bench.set({"link_documents", id(from) + ",," + id(to)});
    ASSERT_TRUE(bench.messages.wait_for(prs::msg::types::link_edge, 1));
    const auto edges = bench.messages.of_type(prs::msg::types::link_edge);
    ASSERT_EQ(edges.size(), 1u);
    const auto& edge = *prs::msg::payload<std::shared_ptr<const prs::msg::Link_edge>>(*edges[0]);
    EXPECT_EQ(edge.name, "keldo::prs::control");
    EXPECT_EQ(edge.from, from);
    EXPECT_EQ(edge.to, to);
}

// ---------------------------------------------------------------------------
// Property factories and collections

TEST(Control_properties, factories_value_lists_and_collections)
{
    const auto msecs = prs::make_int_property("Add msecs.", "Add x miliseconds to the playback time.", 200);
    EXPECT_EQ(msecs->get_values(), std::vector<keldo::cmp::Property_value>{keldo::cmp::Property_value(200)});
    // There is neither a lower bound nor a list of choices, so negative values can be set; moving
    // the playback time back depends on that.
    EXPECT_FALSE(msecs->range().minimum());
    EXPECT_FALSE(msecs->valid_values());
    const auto folder = prs::make_directory_property("Playback folder", "d", "/data");
    // The value is held as a Directory_path and not as a string, so reading it with std::get needs
    // that type.
    EXPECT_EQ(std::get<keldo::cmp::Directory_path>(folder->get_value()).path, fs::path("/data"));

    keldo::cmp::Property_value_list list;
    list.add(keldo::cmp::Property_value(std::string("a")), "A", "");
    list.add(keldo::cmp::Property_value(std::string("b")), "B", "");
    const std::vector<keldo::cmp::Property_value> values{keldo::cmp::Property_value(std::string("b")),
                                                         keldo::cmp::Property_value(std::string("a"))};
    // The values are given as b, a while the list of valid ones has a, b: the property keeps the
    // order of its values.
    const keldo::cmp::Property listed("n", "d", values, list, {}, {}, {});
    EXPECT_TRUE(listed.is_collection());
    EXPECT_EQ(listed.get_values(), values);
    const keldo::cmp::Property ranged("n", "d", values, keldo::cmp::Property_value_range(), {}, {}, {});
    EXPECT_TRUE(ranged.is_collection());
    // The range is empty here, and the type still comes out as String, the type of the values.
    EXPECT_EQ(ranged.value_type(), keldo::cmp::property_value_type::String);

    keldo::cmp::msg::Rpc_manager manager("m");
    auto collection = prs::make_dynamic_choice_description("stream_mode", "Stream Mode", "Set the player into a mode.");
    // Registering makes the property known before it has any choices, so it can be found but has
    // no values yet.
    collection->register_with(manager);
    ASSERT_TRUE(manager.properties().find_property("stream_mode"));
    EXPECT_TRUE(manager.properties().find_property("stream_mode")->get_values().empty());
    // set_items only stores the choices; the property in the manager changes with the update that
    // follows, whose result tells whether it worked.
    collection->set_items(std::string("live"), {"live", "idle"});
    EXPECT_TRUE(collection->update(manager));
    EXPECT_EQ(manager.properties().find_property("stream_mode")->get_value(),
              keldo::cmp::Property_value(std::string("live")));
    // A repeated choice cannot be a valid-value list: the old property stays.
    collection->set_items(std::string("x"), {"x", "x"});
    EXPECT_FALSE(collection->update(manager));
    ASSERT_EQ(collection->errors.size(), 1u);
    // rfind with position 0 tests for a prefix, so the reason that follows the first line of the
    // text is left open.
    EXPECT_EQ(collection->errors[0].rfind("update_collection() failed for property id: stream_mode \n", 0), 0u);
    EXPECT_EQ(manager.properties().find_property("stream_mode")->get_value(),
              keldo::cmp::Property_value(std::string("live")));
    // The repeated choice is still stored, so these 12 updates fail as well. With the one before
    // that makes 13 failures, yet at most 11 errors may be kept: the list does not grow without
    // end.
    for (int i = 0; i < 12; ++i)
        collection->update(manager);
    EXPECT_LE(collection->errors.size(), 11u);

    EXPECT_THROW(prs::Control::add_rpc_method(manager, "play", &prs::Control::play, nullptr, {"Play", "d", {}}),
                 keldo::Invalid_pointer);
    keldo::pb::controlmessages::v1::RPCResponse described;
    manager.add_method_descriptions(described);
    // The null owner is refused before anything is registered, so the manager still describes no
    // method.
    EXPECT_EQ(described.methoddescriptions_size(), 0);
}

} // namespace
} // namespace keldo::test
