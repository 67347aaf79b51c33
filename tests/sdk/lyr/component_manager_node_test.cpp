/*
 * Runs a Component_manager_node on a Service_bus and talks to it as a client would, through a
 * processor node bridged to the same bus. Answers come back as the return value of request(),
 * while events reach the callback given to the node and gather in events_. The node tests cover
 * listing, where the first list is empty and sets off the events, and loading, which is held to
 * the configured search paths. The last test checks the path comparison on its own.
 */
#include "keldo/cmp/man/component_manager.h"
#include "keldo/lyr/msg/sys/bridge_nodes.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/lyr/msg/system_v2/component_manager_node.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/captured_log.h"
#include "support/service/bridged_processor.h"
#include "support/service/service_node_options.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/program_options/parsers.hpp>

#include <gtest/gtest.h>

#include <mutex>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
namespace bpo = boost::program_options;
namespace fs = std::filesystem;

namespace
{
bpo::variables_map parse(const std::vector<std::string>& arguments)
{
    return keldo::test::parse_system_v2_options(arguments);
}

// Gathers events from the node's callback. They may arrive while the test is looking, so add() and
// size() take the mutex; the vector itself is read directly once the whole round has come.
struct Collected
{
    std::mutex mutex;
    std::vector<v1::MessageBase> messages;
    void add(const sys::Message_handle& m)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Stores a copy of the message, so it stays readable after the handle is gone.
        messages.push_back(*m->read());
    }
    std::size_t size()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
};

// Holds the bus, the client side and the collected events. The node is made in each test because
// its options differ; as a local there it is destroyed before events_, which its callback writes
// to.
class Component_manager_node_test : public ::testing::Test
{
  protected:
    Component_manager_node_test() : bus_(std::make_shared<sys::Service_bus>())
    {
        bridges_ = keldo::test::bridge_processor(processor_, bus_);
    }

    std::unique_ptr<system_v2::Component_manager_node> make_node(const std::vector<std::string>& arguments)
    {
        return std::make_unique<system_v2::Component_manager_node>(
            bus_, parse(arguments), [this](const sys::Message_handle& m) { events_.add(m); });
    }

    // The paths matter for LOAD_COMPONENTS alone, whose body is a protobuf extension of the
    // request; with another type they are ignored.
    sys::Message_handle request(v1::MessageType type, int id, const std::vector<std::string>& paths = {})
    {
        v1::MessageBase message;
        message.mutable_request()->set_id(id);
        message.mutable_request()->set_type(type);
        if (type == v1::LOAD_COMPONENTS)
        {
            auto* body = message.mutable_request()->MutableExtension(
                v1::LoadComponentsRequestMessage::LoadComponentsRequest);
            for (const auto& path : paths)
                body->add_paths(path);
        }
        return processor_.request(sys::make_message_handle(std::move(message)));
    }

    // An answer without the extension gives 0 as well, since protobuf then returns the default
    // instance. A zero alone does not tell an empty list from an error.
    static int listed(const sys::Message_handle& answer)
    {
        return answer->read()
            ->response()
            .GetExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse)
            .pipelinecomponentplugins_size();
    }

    keldo::test::Temporary_folder folder_;
    // The bus and the processor are declared before the bridges that tie them together, so the
    // bridges are destroyed first.
    std::shared_ptr<sys::Service_bus> bus_;
    sys::Network_processor_node processor_;
    sys::pimpl::Bridge_pair bridges_;
    Collected events_;
};
} // namespace

TEST_F(Component_manager_node_test, lists_components_after_sending_one_description_event_each)
{
    keldo::test::Captured_log log;
    auto node = make_node({});
    EXPECT_TRUE(node->search_paths().empty());
    // Asked from the component manager itself, so the test holds for whatever number of components
    // is registered.
    const auto known = keldo::cmp::man::Component_manager::instance()->registered_components().size();
    ASSERT_GE(known, 1u);

    // The first list is empty and starts the events.
    EXPECT_EQ(listed(request(v1::LIST_PIPELINE_COMPONENTS, 1)), 0);
    ASSERT_TRUE(keldo::test::wait_until([&] { return events_.size() == known; }));
    // Waited for on its own, as the line may be logged after the last event has been seen.
    EXPECT_TRUE(
        keldo::test::wait_until([&] { return log.contains("Done sending component description events."); }));
    for (std::size_t i = 0; i < known; ++i)
    {
        const auto& event = events_.messages[i].events(0);
        EXPECT_EQ(event.type(), v1::events::COMPONENT_PROPERTIES_LOADED);
        // The flag marks the end of the round: with 3 components it is false, false, true.
        EXPECT_EQ(event.componentpropertiesloadedevent().done(), i + 1 == known);
        EXPECT_FALSE(event.componentpropertiesloadedevent().component().name().empty());
    }
    // The second list holds them all and sends no events.
    EXPECT_EQ(listed(request(v1::LIST_PIPELINE_COMPONENTS, 2)), static_cast<int>(known));
    EXPECT_EQ(events_.size(), known);
    EXPECT_TRUE(log.contains("Components search path not specified."));
}

TEST_F(Component_manager_node_test, loads_components_only_from_inside_its_search_paths)
{
    const auto inside = folder_.path() / "plugins";
    fs::create_directories(inside / "more");
    fs::create_directories(folder_.path() / "elsewhere");
    // The option takes several folders; the second one was never created and is still kept as a
    // search path.
    auto node = make_node({"--v2-cmp-search-path", inside.string(), (folder_.path() / "second").string()});
    EXPECT_EQ(node->search_paths(), (std::vector<fs::path>{inside, folder_.path() / "second"}));

    // A sibling folder, a path that starts inside but climbs out through "..", and the root of the
    // file system.
    for (const auto& refused :
         {(folder_.path() / "elsewhere").string(), (inside / ".." / "elsewhere").string(), std::string("/")})
    {
        // An allowed path goes along with the refused one, so a single error shows that paths are
        // judged one by one. The error has to quote the path as it was sent.
        const auto answer = request(v1::LOAD_COMPONENTS, 3, {(inside / "more").string(), refused});
        const auto control = answer->read();
        ASSERT_TRUE(control->has_response()) << refused;
        ASSERT_EQ(control->response().errors_size(), 1) << refused;
        EXPECT_NE(control->response().errors(0).description().find(refused), std::string::npos);
    }
    const auto answer = request(v1::LOAD_COMPONENTS, 4, {(inside / "more").string(), inside.string()});
    EXPECT_TRUE(answer->read()->has_response());
    EXPECT_EQ(answer->read()->response().errors_size(), 0);
    // A new load empties the list: the next one starts a new round of events.
    EXPECT_EQ(listed(request(v1::LIST_PIPELINE_COMPONENTS, 5)), 0);
}

TEST(Path_inside, compares_canonical_forms)
{
    keldo::test::Temporary_folder folder;
    // Made canonical first, because the temporary folder may itself lie behind a symbolic link and
    // the comparison works on resolved paths.
    const auto root = fs::weakly_canonical(folder.path() / "root");
    fs::create_directories(root / "a");
    // A link inside root to the folder above it: inside by its text, outside by its target.
    fs::create_directory_symlink(folder.path(), root / "escape");
    EXPECT_TRUE(system_v2::path_inside(root / "a", {root}));
    EXPECT_TRUE(system_v2::path_inside(root, {root}));
    EXPECT_FALSE(system_v2::path_inside(root / ".." / "x", {root}));
    EXPECT_FALSE(system_v2::path_inside(root / "escape", {root}));
    // The name begins with the letters of root, so a plain text prefix would accept it; whole path
    // elements have to match.
    EXPECT_FALSE(system_v2::path_inside(folder.path() / "rootless", {root}));
}
