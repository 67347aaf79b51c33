/*
 * Runs the mDNS server thread with its browse and publish services, once in a process without a Qt
 * application and once beside an existing one. The outer tests open a network namespace and run
 * the matching inner test in it; the inner ones skip themselves elsewhere. Each inner test starts
 * the server and waits until its own announcement comes back as a record in the queue it shares
 * with the server. A further test stops and destroys servers that were never started.
 */
#include "qmdnsengine_server.h"

#include "support/command_output.h"
#include "support/peers/namespace_self_run.h"
#include "support/peers/network_namespace.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace
{

using namespace keldo::xtn::qmdnsengine;
using namespace keldo::test;

// The caller keeps its own pointer to the queue and pops from it what the browse service puts in.
std::shared_ptr<Qmdnsengine_server> server_with_services(const std::shared_ptr<Discovered_service_queue>& queue)
{
    auto server = std::make_shared<Qmdnsengine_server>(queue);
    server->add_service(std::make_shared<Core_browse_service>());
    server->add_service(std::make_shared<Core_publish_service>());
    return server;
}

} // namespace

TEST(Qmdnsengine_server, runs_its_own_application_and_stops_promptly)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    const auto output = run_inside(space, "Qmdnsengine_server_inside.own_application");
    EXPECT_TRUE(passed(output)) << output;
}

TEST(Qmdnsengine_server, stop_before_start_and_without_start_returns)
{
    auto queue = std::make_shared<Discovered_service_queue>();
    // One server gets stop_mdns() before any start, the next is only destroyed; neither may hang
    // on a thread that never ran.
    server_with_services(queue)->stop_mdns();
    server_with_services(queue).reset();
    SUCCEED();
}

// No QCoreApplication is created here, unlike in existing_application, so the server has to get
// its Qt events handled by itself.
TEST(Qmdnsengine_server_inside, own_application)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    auto queue = std::make_shared<Discovered_service_queue>();
    auto server = server_with_services(queue);
    // Set before the start; the flag is expected again in the record at the end.
    server->set_debug(true);
    server->start_mdns("0123456789abcdef", "hw-7");
    EXPECT_EQ(server->info().instance_name, "keldo-system-v2-01234567");

    // python3-zeroconf resolves what the thread announces.
    const std::string script = std::string(KELDO_QMDNS_LAYER_TEST_DIR) + "/zeroconf_peer.py";
    std::string out;
    for (const std::string& line : command_output_lines("/usr/bin/python3 " + script +
                                                        " resolve keldo-system-v2-01234567 _zmq._tcp.local."))
        out += line + "\n";
    // The newline closes the value, so that a port such as 123450 would not pass.
    EXPECT_NE(out.find("port 12345\n"), std::string::npos) << out;
    EXPECT_NE(out.find("txt guid=0123456789abcdef\n"), std::string::npos) << out;
    EXPECT_NE(out.find("txt hardware_id=hw-7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("txt urn=keldo:/service/control\n"), std::string::npos) << out;

    // Its own announcement comes back through the browse service.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // On a timeout the loop just ends; pop() then gives no record and the ASSERT below reports it.
    while (queue->size() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto record = queue->pop();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->guid, "0123456789abcdef");
    EXPECT_TRUE(record->debug);

    const auto before = std::chrono::steady_clock::now();
    server->stop_mdns();
    // Asked directly after stop_mdns(), so that call must itself wait for the thread to end.
    EXPECT_TRUE(server->isFinished());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
}

TEST(Qmdnsengine_server, uses_the_existing_application_thread)
{
    Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    const auto output = run_inside(space, "Qmdnsengine_server_inside.existing_application");
    EXPECT_TRUE(passed(output)) << output;
}

TEST(Qmdnsengine_server_inside, existing_application)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    // QCoreApplication keeps references to argc and argv, so they are declared before it and
    // outlive it.
    int argc = 1;
    char name[] = "gui";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // Queue and server come after the application, so they are destroyed while it still exists.
    auto queue = std::make_shared<Discovered_service_queue>();
    auto server = server_with_services(queue);
    server->start_mdns("abc", "");
    // The thread only hands the set-up to the application's thread.
    EXPECT_TRUE(server->wait(30000));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Nobody calls exec() here, so the mDNS objects in this thread make progress only while
    // processEvents runs.
    while (queue->size() == 0 && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const auto record = queue->pop();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->guid, "abc");
    EXPECT_EQ(server->info().instance_name, "keldo-system-v2-abc");
    EXPECT_TRUE(record->hardware_id.empty());
}
