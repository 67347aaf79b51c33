// The discovery layer broadcasts inside a network namespace of the test's
// own (the test program runs itself again there), so that no datagram
// leaves the machine.
#include "keldo/lyr/msg/sys/discovery_layer.h"
#include "keldo/net/discover/discoverer.h"

#include "support/captured_log.h"
#include "support/peers/namespace_self_run.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

using namespace keldo::lyr::msg::sys;
using keldo::test::inside_test_namespace;

namespace
{

// Prints "<port> <seconds since start> <datagram>" for every datagram on 5555 and 4444.
const char* const listener_script = R"(import selectors, socket, sys, time
start = time.monotonic()
selector = selectors.DefaultSelector()
for port in (5555, 4444):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(('', port))
    selector.register(s, selectors.EVENT_READ, port)
print('listening', flush=True)
while True:
    for key, _ in selector.select():
        data, _ = key.fileobj.recvfrom(65536)
        print(key.data, round(time.monotonic() - start, 2), data.decode(), flush=True)
)";

struct Datagram
{
    int port;
    double at;
    std::string text;
};

std::vector<Datagram> datagrams(const keldo::test::Service_process& listener)
{
    std::vector<Datagram> result;
    std::istringstream in(listener.output());
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream fields(line);
        Datagram d{};
        if (fields >> d.port >> d.at)
        {
            std::getline(fields, d.text);
            result.push_back(d);
        }
    }
    return result;
}

} // namespace

TEST(Discovery_layer, announces_at_start_not_while_paused_and_again_after_resume)
{
    keldo::test::Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    ASSERT_TRUE(keldo::test::add_broadcast_interface(space));
    const auto output = keldo::test::run_inside(space, "Discovery_layer_inside.announces");
    EXPECT_TRUE(keldo::test::passed(output)) << output;
}

TEST(Discovery_layer_inside, announces)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    keldo::test::Temporary_folder folder;
    keldo::test::Service_process listener("/usr/bin/python3", {"-c", listener_script}, folder.path());
    ASSERT_TRUE(listener.wait_for_output("listening"));

    keldo::test::Captured_log log;
    // Before the layer, whose destructor still signals Stopped.
    std::vector<Layer_event> events;
    auto layer = std::make_shared<Discovery_layer>(boost::program_options::variables_map());
    EXPECT_TRUE(log.contains("The address of the discoverer service is tcp://*:5556."));
    layer->layer_signal().connect([&](Layer_event e) { events.push_back(e); });
    std::thread loop([&] { layer->run(); });
    const auto started = std::chrono::steady_clock::now();

    ASSERT_TRUE(keldo::test::wait_until([&] { return datagrams(listener).size() >= 2; }));
    layer->suspend();
    const auto first = datagrams(listener);
    EXPECT_EQ(first[0].port, 5555);
    EXPECT_EQ(first[1].port, 4444);
    for (const auto& d : first)
    {
        EXPECT_NE(d.text.find("\"Type\": 79"), std::string::npos) << d.text;
        EXPECT_NE(d.text.find("DiscoverSystemRequest"), std::string::npos) << d.text;
        EXPECT_NE(d.text.find("\"name\": \"Discovery Service\", \"url\": \"tcp://*:5556\", "
                              "\"urn\": \"keldo:service/discovery\", \"protocol\": 7"),
                  std::string::npos)
            << d.text;
    }
    EXPECT_TRUE(layer->discoverer(2).last_announced());

    // The 30 s step passes while paused.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(31500));
    EXPECT_EQ(datagrams(listener).size(), 2u);
    layer->resume();
    const auto resumed = std::chrono::steady_clock::now();
    ASSERT_TRUE(keldo::test::wait_until([&] { return datagrams(listener).size() >= 4; },
                                        std::chrono::milliseconds(30500)));
    EXPECT_LE(std::chrono::steady_clock::now() - resumed, std::chrono::milliseconds(30500));

    const auto stop_at = std::chrono::steady_clock::now();
    layer->stop();
    loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stop_at, std::chrono::milliseconds(600));
    // A runner stops again until the loop has returned; that adds no second Stopped.
    layer->stop();
    EXPECT_EQ(events, (std::vector<Layer_event>{Layer_event::Started, Layer_event::Suspend,
                                                Layer_event::Resume, Layer_event::Stopped}));
}

TEST(Discovery_layer, broadcast_without_a_broadcast_capable_interface_sends_nothing)
{
    keldo::test::Network_namespace space;
    if (!space.available())
        GTEST_SKIP() << space.error();
    const auto output = keldo::test::run_inside(space, "Discovery_layer_inside.cannot_broadcast");
    EXPECT_TRUE(keldo::test::passed(output)) << output;
}

TEST(Discovery_layer_inside, cannot_broadcast)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside a network namespace";
    boost::asio::io_context context;
    EXPECT_EQ(keldo::net::discover::broadcast_udp(5555, "x", context), 0u);
    keldo::net::discover::Discoverer discoverer(1);
    EXPECT_FALSE(discoverer.announce());
}
