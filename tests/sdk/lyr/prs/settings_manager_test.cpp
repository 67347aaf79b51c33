/*
 * Exercises a settings manager that keeps one tree of settings in memory beside a JSON file on
 * disk. Plain tests build a manager on a path in a temporary folder and compare its tree with the
 * defaults or with the file. The fixture adds a router whose slot collects settings and log
 * messages, so that a test can count what a catalog caused. Catalogs go in directly through
 * apply_overlays, or as routed messages whose effect has to be awaited. The last test drives a
 * whole layer, where one edit must reach the tree, the file and the notification hook.
 */
#include "keldo/lyr/prs/settings_manager.h"

#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/command_output.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
namespace prs = keldo::lyr::prs;
namespace v1 = keldo::pb::controlmessages::v1;
using boost::property_tree::ptree;
using keldo::test::file_text;
using keldo::test::wait_until;
using keldo::test::write_text;

// Reads the file with Python's json module and prints, line by line: the
// top-level member names, the playback modes as written, and whether every
// value is a JSON string.
const char describe_settings_script[] = R"(
import json, sys
class Obj(list): pass
doc = json.load(open(sys.argv[1]), object_pairs_hook=Obj)
print(",".join(k for k, _ in doc))
modes = dict(doc)["playback_manager"]
modes = dict(modes)["modes"]
print(";".join(name + ":" + ",".join(kind + "=" + "|".join(v for _, v in cats) for kind, cats in mode)
               for name, mode in modes))
def strings(v):
    if isinstance(v, Obj): return all(strings(x) for _, x in v)
    if isinstance(v, list): return all(strings(x) for x in v)
    return isinstance(v, str)
print("strings" if strings(doc) else "not only strings")
)";

// Standard error is folded into the returned lines, so a Python traceback shows up in the failed
// comparison instead of getting lost. The single quotes keep a path with a blank, such as one
// through "Keldo Works", a single argument. The script stays behind in the folder, so a test that
// counts the folder's entries has to count check.py too.
std::vector<std::string> python(const fs::path& folder, const std::string& script, const fs::path& file)
{
    const fs::path script_file = folder / "check.py";
    write_text(script_file, script);
    return keldo::test::command_output_lines("/usr/bin/python3 '" + script_file.string() + "' '" +
                                             file.string() + "' 2>&1");
}

ptree tree_of(const std::string& json)
{
    // read_json takes a stream or a file name, hence the wrapping. Text that does not parse
    // throws, which fails the calling test.
    std::istringstream in(json);
    ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// Returns a copy, so a tree taken before a step can be compared with the manager's tree after it.
// The manager must be alive during the call, because its settings are handed out as a weak handle
// and locking an expired one gives null.
ptree settings_of(const prs::Settings_manager& manager)
{
    return *manager.settings().lock()->read();
}

TEST(Settings_manager, writes_the_defaults_where_nothing_is)
{
    keldo::test::Temporary_folder folder;
    // Neither "data" nor "Keldo Works" exists yet, so the manager has to create both folders
    // before it can write the file.
    const fs::path path = folder.path() / "data" / "Keldo Works" / "presentation.json";
    const auto manager = std::make_shared<prs::Settings_manager>(path);
    ASSERT_TRUE(fs::is_regular_file(path));
    // Order counts in this comparison, because the script loads objects as lists of pairs. In the
    // second line modes are split by ";", kinds by "," and categories by "|": the mode "live"
    // mutes disksource and unmutes pipesource and networksource.
    EXPECT_EQ(
        python(folder.path(), describe_settings_script, path),
        (std::vector<std::string>{
            "logging_manager,gateway_node,endpoint_manager,keldo::prs::presentation,keldo::prs::transformer,"
            "playback_manager,settings_manager",
            "idle:mute=disksource|pipesource|networksource;live:mute=disksource,unmute=pipesource|"
            "networksource;"
            "playback:unmute=disksource,mute=networksource|pipesource",
            "strings"}));
    EXPECT_EQ(settings_of(*manager), prs::Settings_manager::default_settings());
    // The values are strings in the file and in the tree alike; get<int> does the conversion from
    // "1" to 1.
    EXPECT_EQ(settings_of(*manager).get<int>("logging_manager.document.traceonly"), 1);

    // The file it wrote is read back as it is, keys it lacks stay absent.
    write_text(path, R"({"gateway_node":{"log-traffic":"1"}})");
    const auto again = std::make_shared<prs::Settings_manager>(path);
    EXPECT_EQ(settings_of(*again), tree_of(R"({"gateway_node":{"log-traffic":"1"}})"));
}

// A file that cannot be read must not keep the manager from coming up: it runs on the defaults in
// memory. The second text opens 100000 arrays, enough to exhaust the stack of a reader that
// recurses without a limit, so it has to end as an ordinary parse error too.
TEST(Settings_manager, a_file_that_does_not_parse_is_reported_and_left_as_it_was)
{
    // Cut short, and nested deeper than a reader of settings may go.
    for (const std::string& broken :
         {std::string("{ \"gateway_node\": { \"log-traffic\": 1 "), "{\"a\":" + std::string(100000, '[')})
    {
        keldo::test::Temporary_folder folder;
        const fs::path path = folder.path() / "presentation.json";
        write_text(path, broken);
        // The captures have to be in place before the manager is made, since its constructor
        // already reads the file and reports the error.
        keldo::test::Captured_log log;
        keldo::test::Captured_stdout out;
        keldo::test::Captured_log out_log;
        const auto manager = std::make_shared<prs::Settings_manager>(path);
        // With position 0 rfind can match only at the very start, so the result 0 means that the
        // output begins with this text.
        EXPECT_EQ(out_log.take("").rfind(" Error reading settings file: ", 0), 0u);
        EXPECT_TRUE(log.mentions("Error reading settings file: "));
        // Writing the defaults over the file here would destroy settings that its owner could
        // still repair by hand.
        EXPECT_EQ(file_text(path), broken);
        EXPECT_EQ(settings_of(*manager), prs::Settings_manager::default_settings());
    }
}

TEST(Settings_manager, paths_that_are_not_written)
{
    keldo::test::Temporary_folder folder;
    const fs::path blocker = folder.path() / "blocker";
    write_text(blocker, "a file where the settings folder should be");
    const fs::path bare = "presentation-settings-test-bare.json";
    // The bare name is relative to the working directory, outside the temporary folder. A file
    // left there would be found by the manager, and the check after the loop would mean nothing.
    ASSERT_FALSE(fs::exists(bare));
    // Four ways in which no file can or may be written: a parent that is a regular file, a name
    // without any folder, a path that is itself a folder, and an empty path. The manager must come
    // up with the defaults in all four.
    for (const fs::path& path : {fs::path(blocker / "presentation.json"), bare, folder.path(), fs::path()})
    {
        keldo::test::Captured_stdout out;
        keldo::test::Captured_log out_log;
        const auto manager = std::make_shared<prs::Settings_manager>(path);
        EXPECT_EQ(settings_of(*manager), prs::Settings_manager::default_settings()) << path;
        out_log.take("");
    }
    EXPECT_FALSE(fs::exists(bare));
    EXPECT_EQ(file_text(blocker), "a file where the settings folder should be");
    // Only "blocker" may be left: passing the folder itself as the settings path must not have
    // added anything to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    // Every manager of the layer is made all the same.
    keldo::test::Captured_stdout out;
    keldo::test::Captured_log out_log;
    prs::Presentation_options options;
    options.settings_path = blocker / "presentation.json";
    prs::Prs_layer layer(options);
    EXPECT_TRUE(layer.document_store());
    EXPECT_TRUE(layer.settings_manager());
    EXPECT_FALSE(layer.settings().expired());
    const std::string printed = out_log.take("");
    EXPECT_EQ(printed.find("Not should throw!"), std::string::npos) << printed;
    // The failed write is reported, yet the layer's constructor has returned and its settings can
    // be used.
    EXPECT_NE(printed.find(" Error writing settings file: "), std::string::npos) << printed;
}

// A settings file naming an overlay folder, a router that records what the
// manager sends, and the manager connected to it.
class Overlays : public ::testing::Test
{
  protected:
    // The settings file must be written before a test makes its manager, because the constructor
    // reads it; that is why the member stays null here. The key "log-traffic" is "0" in the file
    // and "1" in a.json, while "extra" is in a.json alone, so one overlay shows both a value that
    // is kept and one that is added.
    void SetUp() override
    {
        ptree settings;
        settings.put("gateway_node.log-traffic", "0");
        settings.put("settings_manager.overlays", overlays.string());
        std::ostringstream text;
        boost::property_tree::write_json(text, settings);
        write_text(path, text.str());
        write_text(overlays / "site" / "a.json", R"({"gateway_node":{"log-traffic":"1","extra":"5"}})");
        write_text(overlays / "site" / "deeper" / "b.json", R"({"new":{"key":"v"}})");
        write_text(overlays / "site" / "bad.json", "{");
        write_text(overlays / "site" / "ignored.txt", R"({"txt":"1"})");
        write_text(overlays / "top.json", R"({"top":"1"})");

        // Tests that call apply_overlays themselves count the messages as soon as it returns, so
        // the slot has to run during the send and not later. It still needs the lock, as routed
        // catalogs are handled on pool threads.
        auto connection = router->connect(prs::msg::Message_router::Slot(
                                              [this](const prs::msg::Message_ptr& message)
                                              {
                                                  const std::lock_guard<std::mutex> lock(mutex);
                                                  sent.push_back(message);
                                              }),
                                          keldo::util::bus::immediate_processing);
        router->subscribe(connection.id, {prs::msg::types::settings, prs::msg::types::log});
        // Gives up the scoped connection, whose destructor would otherwise disconnect the slot at
        // the end of SetUp.
        connection.connection.release();
    }

    // A delivery still running on a pool thread may hold the router and the
    // manager; both are gone before the test ends, so that the pool never
    // outlives the process's other singletons inside one of its tasks.
    void TearDown() override
    {
        // The weak pointers have to be taken before the resets, as they alone show afterwards
        // whether a pool task still holds an owner. If a test ended before making its manager,
        // that pointer is expired from the start and does not hold up the wait.
        const std::weak_ptr<prs::msg::Message_router> router_left = router;
        const std::weak_ptr<prs::Settings_manager> manager_left = manager;
        router.reset();
        manager.reset();
        EXPECT_TRUE(wait_until([&] { return router_left.expired() && manager_left.expired(); }));
    }

    // Filters under the lock and returns a list of its own, in order of arrival, so that a test
    // can look through it while the slot goes on adding messages.
    std::vector<prs::msg::Message_ptr> sent_of(int type)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        std::vector<prs::msg::Message_ptr> of;
        for (const auto& message : sent)
            if (message->type == type)
                of.push_back(message);
        return of;
    }

    static v1::SystemCatalog catalog(const std::string& system_name)
    {
        v1::SystemCatalog made;
        made.set_system_name(system_name);
        return made;
    }

    // Declaration order matters: both paths are built from the folder. Members are destroyed in
    // reverse, so the list and the mutex go before the router whose slot uses them, another reason
    // for TearDown to let go of the router first.
    keldo::test::Temporary_folder folder;
    const fs::path path = folder.path() / "presentation.json";
    const fs::path overlays = folder.path() / "overlays";
    std::shared_ptr<prs::msg::Message_router> router = std::make_shared<prs::msg::Message_router>();
    std::shared_ptr<prs::Settings_manager> manager;
    std::mutex mutex;
    std::vector<prs::msg::Message_ptr> sent;
};

TEST_F(Overlays, only_add_what_the_file_lacks_and_skip_files_that_do_not_parse)
{
    manager = std::make_shared<prs::Settings_manager>(path);
    manager->connect(router);
    keldo::test::Captured_stdout out;
    keldo::test::Captured_log out_log;
    manager->apply_overlays(catalog("site"));
    const ptree settings = settings_of(*manager);
    EXPECT_EQ(settings.get<std::string>("gateway_node.log-traffic"), "0");
    EXPECT_EQ(settings.get<std::string>("gateway_node.extra"), "5");
    EXPECT_EQ(settings.get<std::string>("new.key"), "v");
    // ignored.txt holds valid JSON, so its extension is what keeps it out. top.json lies beside
    // the "site" folder, not in it, and so does not belong to this catalog.
    EXPECT_FALSE(settings.get_optional<std::string>("txt"));
    EXPECT_FALSE(settings.get_optional<std::string>("top"));

    const auto logs = sent_of(prs::msg::types::log);
    // One log for the one broken file; a.json and the nested b.json were merged all the same.
    ASSERT_EQ(logs.size(), 1u);
    const auto& log = *prs::msg::payload<std::shared_ptr<const prs::msg::PrsLog>>(*logs[0]);
    EXPECT_EQ(log.from, "keldo::prs::settings");
    EXPECT_EQ(log.header, "Error loading overlay settings: " + (overlays / "site" / "bad.json").string());
    EXPECT_FALSE(log.content.empty());
    const auto published = sent_of(prs::msg::types::settings);
    // One message for the whole catalog, although two files contributed to it, and it carries the
    // merged tree.
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(prs::msg::payload<std::shared_ptr<const prs::msg::Settings>>(*published[0])->tree, settings);

    // An empty name reads the overlays folder itself, all of it.
    manager->apply_overlays(catalog(""));
    EXPECT_EQ(settings_of(*manager).get<std::string>("top"), "1");
    EXPECT_EQ(settings_of(*manager).get<std::string>("new.key"), "v");
    out_log.take("");
}

TEST_F(Overlays, a_system_name_that_is_not_one_folder_name_applies_nothing)
{
    manager = std::make_shared<prs::Settings_manager>(path);
    manager->connect(router);
    // This is where "../x" would lead from the overlays folder, so following that name would bring
    // "escaped" into the tree.
    write_text(folder.path() / "x" / "escape.json", R"({"escaped":"1"})");
    const ptree before = settings_of(*manager);
    // "site/deeper" does exist and holds a valid file; it is refused because the name must be a
    // single folder name.
    for (const char* name : {"../x", "..", ".", "site/deeper", "a\nb"})
        manager->apply_overlays(catalog(name));
    EXPECT_EQ(settings_of(*manager), before);
    EXPECT_EQ(sent_of(prs::msg::types::settings).size(), 0u);
    // One log for each of the five refused names.
    EXPECT_EQ(sent_of(prs::msg::types::log).size(), 5u);
}

TEST_F(Overlays, arrive_as_system_catalogs_and_catalog_replies_and_need_the_file)
{
    manager = std::make_shared<prs::Settings_manager>(path);
    manager->connect(router);
    keldo::test::Captured_stdout out;
    keldo::test::Captured_log out_log;
    router->dispatch(prs::msg::make_message(prs::msg::types::system_catalog,
                                            std::make_shared<const v1::SystemCatalog>(catalog("site"))),
                     0);
    // dispatch may return before the manager has handled the catalog, so the result is awaited.
    // Waiting also keeps the two catalogs apart: the count must be 1 before the second is sent.
    EXPECT_TRUE(wait_until([&] { return sent_of(prs::msg::types::settings).size() == 1; }));

    // The same kind of catalog, this time wrapped in the reply to a catalog request. Its name is
    // empty, so the whole overlays folder is read and "top" appears.
    v1::MessageBase reply;
    reply.mutable_response()->set_type(v1::GET_SYSTEM_CATALOG);
    *reply.mutable_response()
         ->MutableExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse)
         ->mutable_catalog() = catalog("");
    auto message = prs::msg::make_message(prs::msg::types::control,
                                          keldo::lyr::msg::sys::make_message_handle(std::move(reply)));
    message->control_type = 1;
    router->dispatch(message, 0);
    EXPECT_TRUE(wait_until([&] { return sent_of(prs::msg::types::settings).size() == 2; }));
    EXPECT_EQ(settings_of(*manager).get<std::string>("top"), "1");

    // Without the file a catalog changes nothing and publishes nothing.
    fs::remove(path);
    // The tree in memory outlives the file, so there is still something to compare with.
    const ptree before = settings_of(*manager);
    manager->apply_overlays(catalog("site"));
    EXPECT_EQ(settings_of(*manager), before);
    EXPECT_EQ(sent_of(prs::msg::types::settings).size(), 2u);
    out_log.take("");
}

TEST(Settings_manager, edited_settings_are_written_published_and_notified)
{
    keldo::test::Temporary_folder folder;
    prs::Presentation_options options;
    options.settings_path = folder.path() / "presentation.json";
    // The hook may run on another thread, hence the mutex around the counter. Both are declared
    // before the layer, so they are still there while the layer is being destroyed.
    std::mutex mutex;
    int settings_changed = 0;
    prs::Prs_layer::Hooks hooks;
    hooks.notifications = [&](prs::Prs_layer_notifications notification)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (notification == prs::Prs_layer_notifications::settings_changed)
            ++settings_changed;
    };
    prs::Prs_layer layer(options, hooks);
    const auto settings_count = [&]
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return settings_changed;
    };
    // Building the layer causes a first notification. It has to be awaited before the edit, or the
    // count of 2 below could not be put down to the edit.
    ASSERT_TRUE(wait_until([&] { return settings_count() == 1; }));

    ptree edited = *layer.settings().lock()->read();
    edited.put("viewer.layout", "grid");
    layer.apply_settings(edited);
    // The tree and the file are checked without waiting: apply_settings must have finished with
    // both when it returns. Only the notification may come later.
    EXPECT_EQ(layer.settings().lock()->read()->get<std::string>("viewer.layout"), "grid");
    EXPECT_EQ(python(folder.path(),
                     "import json, sys\nprint(json.load(open(sys.argv[1]))['viewer']['layout'])\n",
                     options.settings_path),
              std::vector<std::string>{"grid"});
    EXPECT_TRUE(wait_until([&] { return settings_count() == 2; }));
    // Beside the script only the settings file: the temporary file was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

} // namespace
