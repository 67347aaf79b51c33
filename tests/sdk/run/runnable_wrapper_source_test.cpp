// The engine starts a component's runnables again after a stop (STOP, then
// START without initialize) and stops each again and again until its job
// has ended, so a stop may reach an object after its run has returned. An
// object with a start and stop of its own therefore reaches the engine
// through Blocking_runnable_wrapper, which rearms it at each start under the
// lock its stops take; Runnable_wrapper_with_type hands it every stop as it
// comes, with nothing to undo one that came outside a run. It stays for what
// runs once for the life of its owner.
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace keldo::test
{
namespace
{

TEST(Runnable_wrapper_source, objects_the_engine_starts_again_go_through_the_wrapper_that_rearms_them)
{
    const std::set<std::string> run_once{
        // Its definition.
        "sdk/src/keldo/run/runnable_wrapper_with_type.h",
        // The service's layer, the GUI's services and the layers' servers and
        // ports: started once with their layer, stopped when it goes.
        "apps/system_service/main.cpp",
        "apps/mwb/smg/services_controller_impl.cpp",
        "sdk/src/keldo/lyr/msg/sys/discoverable_system_node.cpp",
        "sdk/src/keldo/lyr/msg/sys/events_client.cpp",
        "sdk/src/keldo/ext/zmq/zmq_server.h",
        "sdk/src/keldo/ext/bst/asio/serial_port.h",
    };
    const auto found = source_lines_matching(source_root(__FILE__), {"sdk", "plugins", "extensions", "apps"},
                                             std::regex(R"(\bRunnable_wrapper_with_type\b)"),
                                             [&](const std::string& file, const std::string&)
                                             { return run_once.count(file) != 0; });
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
} // namespace keldo::test
