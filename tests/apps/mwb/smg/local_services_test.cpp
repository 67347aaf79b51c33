// The GUI's local services: a System V2 server and the discoverer service in
// the GUI's own process. With their default options they listen on fixed
// ports and broadcast, so those tests run inside a network namespace of
// their own (the test program runs itself again there).
#include "smg_fixture.h"

#include "keldo/app/host_singletons.h"
#include "keldo/cmp/system_services.h"
#include "keldo/lyr/msg/sys/discovery_layer.h"
#include "keldo/lyr/msg/system_v2/system_v2_layer.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/app/singleton_holder.h"

#include "support/captured_log.h"
#include "support/environment_variable.h"
#include "support/peers/namespace_self_run.h"
#include "support/service/controlled_service.h"
#include "support/service/python_control_client.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>

namespace keldo::test
{
namespace
{

namespace sys = lyr::msg::sys;
using app::mwb::smg::Discovered_system_safe;
using app::mwb::smg::Services_controller_impl;

// Both refusals must be logged, and no runnable, server or discovery layer may be left behind by
// the set-up.
TEST(Local_services, with_both_options_off_nothing_is_made)
{
    // Made before the controller so that it is already capturing when the set-up writes its lines.
    Captured_log log;
    Services_controller_impl controller([] {},
                                        gui_options({"--v2-server", "off", "--discoverer-service", "off"}));
    controller.set_up_local_services("guid", std::make_shared<lyr::prs::Prs_layer>());
    EXPECT_TRUE(log.contains("System V2 server not requested."));
    EXPECT_TRUE(log.contains("Discoverer service not requested"));
    EXPECT_TRUE(controller.local_runnables().empty());
    EXPECT_FALSE(controller.local_server());
    EXPECT_FALSE(controller.discovery_layer());
}

// The outer half of a pair: it starts this program again inside the namespace and judges the inner
// test by its output.
TEST(Local_services, serve_pings_on_the_default_port_and_know_their_own_server)
{
    Network_namespace space;
    // Where the machine does not allow such a namespace the test is skipped, not failed.
    if (!space.available())
        GTEST_SKIP() << space.error();
    // The inner test is found by this text, so renaming its suite or its name means changing the
    // string too.
    const auto output = run_inside(space, "Local_services_inside.serve");
    EXPECT_TRUE(passed(output)) << output;
}

TEST(Local_services_inside, serve)
{
    // In an ordinary run of the whole program this half is met outside a namespace and must do
    // nothing, since it would take the fixed port 12345 on the machine itself.
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    Environment_variable appdata("APPDATA", (folder.path() / "appdata").string());
    const auto host = util::app::create_singleton_holder(keldo::app::host_singletons());
    Captured_log log;
    const std::string guid = util::app::Application_info::instance()->instance_identifier();
    // Neither service is switched off here, so the defaults decide, and the log checks below show
    // that both are requested.
    const auto options = gui_options({"--v2-pipeline", (folder.path() / "none.kdp").string()});
    auto presentation = std::make_shared<lyr::prs::Prs_layer>();
    // Before the controller, whose layers still signal Stopped when they go.
    std::mutex mutex;
    std::vector<std::string> stops;
    {
        Services_controller_impl controller([] {}, options);
        controller.set_up_local_services(guid, presentation);
        EXPECT_TRUE(log.contains("System V2 server requested."));
        EXPECT_TRUE(log.contains("Discoverer service requested"));
        ASSERT_TRUE(controller.local_server() && controller.discovery_layer());
        // Both handlers are connected after the set-up, which makes the layers, and before the
        // start, so that no Stopped is missed. They write to one list under one mutex, which keeps
        // the order across the two layers.
        controller.discovery_layer()->layer_signal().connect(
            [&](sys::Layer_event e)
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (e == sys::Layer_event::Stopped)
                    stops.push_back("discovery");
            });
        controller.local_server()->layer_signal().connect(
            [&](const auto&, sys::Layer_event e)
            {
                const std::lock_guard<std::mutex> lock(mutex);
                if (e == sys::Layer_event::Stopped)
                    stops.push_back("server");
            });
        controller.start_local_services();
        ASSERT_TRUE(wait_until([&] { return controller.local_server()->running(); }));

        Python_control_client python(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT, KELDO_TEST_PYTHON);
        ASSERT_TRUE(python.ready());
        const auto lines = python.exchange("tcp://127.0.0.1:12345", {"ping:5"});
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 tests for a prefix. The closing space belongs to it: "reply 5 580"
        // would not pass.
        EXPECT_EQ(lines[0].rfind("reply 5 58 ", 0), 0u) << lines[0];

        // Attached before the connection is made, so that the CONNECTED event finds the module's
        // pipe in place.
        Recording_module module(*presentation);
        controller.connect_service(
            std::make_shared<Discovered_system_safe>(std::make_shared<sys::Discovered_system>(
                cmp::make_discovered_system("tcp://127.0.0.1:12345", 3, guid))));
        EXPECT_TRUE(log.contains("Server and client are running on same system: system_guid = " + guid));
        EXPECT_EQ(presentation->local_server(), controller.local_server());
        EXPECT_EQ(presentation->remote_control_url(), std::optional<std::string>("tcp://127.0.0.1:12345"));
        // Connecting pauses the search for further systems; the layer itself still exists and is
        // stopped later.
        EXPECT_TRUE(controller.discovery_layer()->paused());
        EXPECT_TRUE(module.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }));

        controller.stop_connection();
        controller.stop_local_services();
        // Locals go in reverse order, so this lock is released before the controller above is
        // destroyed. If it were held longer, a Stopped signalled by a dying layer would wait for
        // the mutex in its handler, and on this thread that would never end.
        const std::lock_guard<std::mutex> lock(mutex);
        // Comparing the whole list checks the order, discovery before server, and also that
        // neither layer has signalled Stopped twice.
        EXPECT_EQ(stops, (std::vector<std::string>{"discovery", "server"}));
        stops.clear();
    }
}

// Unlike the serve test this one needs an interface that can broadcast, because a new network
// namespace holds nothing but loopback.
TEST(Local_services, the_discoverer_receives_the_answer_of_a_real_service)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    ASSERT_TRUE(add_broadcast_interface(space));
    const auto output = run_inside(space, "Local_services_inside.discover");
    EXPECT_TRUE(passed(output)) << output;
}

TEST(Local_services_inside, discover)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    Temporary_folder folder;
    Controlled_service service(folder.path());
    // The service is told to answer discovery.
    auto process = service.start({"--v2-discovery", "on"});
    auto presentation = std::make_shared<lyr::prs::Prs_layer>();
    Recording_module module(*presentation);
    // Only the discoverer is left on, so a system that the module hears of was not offered by a
    // server of the GUI's own.
    Services_controller_impl controller([] {}, gui_options({"--v2-server", "off"}));
    controller.set_up_local_services("gui", presentation);
    controller.start_local_services();
    // The event must contain this service's control address in its JSON text, so the discovery of
    // some other system would not satisfy the wait. On failure the service's own output is shown.
    EXPECT_TRUE(module.wait_for([&](const auto& m)
                                { return has_event(m, v1::events::DISCOVERED_SYSTEM, service.control()); }))
        << process->output();
    controller.stop_local_services();
    // The service has to end in order on SIGTERM; being killed by the signal would not give exit
    // status 0.
    process->send(SIGTERM);
    EXPECT_EQ(process->wait_for_exit(), 0);
}

} // namespace
} // namespace keldo::test
