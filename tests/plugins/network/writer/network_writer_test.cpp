/*
 * Runs the network writer plugin against real sockets on the loopback and checks what arrives
 * there, or what the log says. The fixture makes a component with its properties set, and start()
 * initializes and starts it and keeps it for TearDown, which stops it. A test opens the peer,
 * starts the writer, hands containers to its "input" through receive() and reads the peer. The
 * order of peer and writer depends on who binds: peers of a server or publisher connect after the
 * start, the others hold their port before it. The last two tests flood the writer and measure the
 * memory of the process instead.
 */
#include "network_test_messages.h"

#include "keldo/cmp/component_context.h"

#include "support/captured_log.h"
#include "support/component/plugin_components.h"
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"
#include "support/peers/socat_peer.h"
#include "support/resident_memory.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace
{

using keldo::test::wait_until;
using namespace std::chrono_literals;

const std::string writer_plugin = "network_writer";

class Writer_test : public ::testing::Test
{
  protected:
    // Only creates and configures the component. Initialization is left to the caller, so a test
    // can set further properties first or expect the initialization to fail.
    std::shared_ptr<keldo::cmp::Component> writer(const std::string& behavior, const std::string& protocol,
                                                  int port, std::uint32_t sleep = 100)
    {
        auto made = keldo::test::create_plugin(writer_plugin, "w");
        keldo::test::set_value(*made, "network_behavior", behavior);
        keldo::test::set_value(*made, "protocol", protocol);
        keldo::test::set_value(*made, "host", std::string("127.0.0.1"));
        // Passed as 32 bits, so a number beyond 65535 reaches the component unchanged and has to
        // be refused there.
        keldo::test::set_value(*made, "port", static_cast<std::uint32_t>(port));
        keldo::test::set_value(*made, "sleep", sleep);
        return made;
    }

    // Keeps the component for TearDown only when both steps succeeded; a component that failed one
    // of them is not stopped later.
    bool start(const std::shared_ptr<keldo::cmp::Component>& component)
    {
        if (!component->initialize_component(context_) || !component->start_component())
            return false;
        started_.push_back(component);
        return true;
    }

    void TearDown() override
    {
        for (const auto& started : started_)
            started->stop_component();
    }

    // Searches all messages captured since the fixture was built, by substring, so a test can
    // leave out parts that vary, such as a count.
    bool logged(const std::string& part) const
    {
        for (const auto& message : log_.messages())
            if (message.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Declared first and so destroyed last: it still captures while the components and the
    // contexts below go away.
    keldo::test::Captured_log log_;
    keldo::cmp::Component_context context_;
    std::vector<std::shared_ptr<keldo::cmp::Component>> started_;
    ::zmq::context_t zmq_{1};
};

// Commands first, then texts; to every connected client.
TEST_F(Writer_test, server_fast_writes_the_serial_and_text_bytes_of_each_message_to_every_client)
{
    const int port = keldo::test::free_loopback_port();
    const auto component = writer("Server_fast", "tcp", port);
    ASSERT_TRUE(start(component));
    const auto first = keldo::test::Socat_peer::tcp_reader(port);
    const auto second = keldo::test::Socat_peer::tcp_reader(port);
    // Time for the writer to accept both clients; the message is meant for the clients connected
    // when it is written.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(component->receive(
        "input", keldo::test::base_type_message(keldo::test::container("s", "abc", "xyz")), {}));
    for (const auto* peer : {first.get(), second.get()})
    {
        ASSERT_TRUE(peer->wait_for("xyzabc"));
        // The whole received text is compared, so a doubled or additional byte fails, not just a
        // missing one. The container holds the text "abc" and the command "xyz", hence "xyzabc".
        EXPECT_EQ(peer->received(), "xyzabc");
    }
}

TEST_F(Writer_test, client_fast_sends_each_serial_command_and_text_as_one_datagram)
{
    boost::asio::io_context io;
    // Bound to port 0, so the system picks a free port that is read back for the writer. From here
    // on datagrams wait in this socket, which is why they can be read after all were sent.
    boost::asio::ip::udp::socket peer(io, {boost::asio::ip::address_v4::loopback(), 0});
    const auto component = writer("Client_fast", "udp", peer.local_endpoint().port());
    ASSERT_TRUE(start(component));
    ASSERT_TRUE(component->receive(
        "input", keldo::test::base_type_message(keldo::test::container("s", "abc", "xyz")), {}));
    // Neither text nor command: no datagram may leave. An empty one would arrive third, in the
    // place of "end".
    ASSERT_TRUE(component->receive("input", keldo::test::base_type_message(keldo::test::container("s")), {}));
    ASSERT_TRUE(
        component->receive("input", keldo::test::base_type_message(keldo::test::container("s", "end")), {}));
    std::vector<std::string> datagrams;
    char buffer[100];
    for (int i = 0; i < 3; ++i)
        datagrams.emplace_back(buffer, peer.receive(boost::asio::buffer(buffer)));
    EXPECT_EQ(datagrams, (std::vector<std::string>{"xyz", "abc", "end"}));
}

TEST_F(Writer_test, endpoints_in_use_fail_the_initialization)
{
    ::zmq::socket_t taken(zmq_, ZMQ_PUB);
    const int port = keldo::test::free_loopback_port();
    // The PUB socket holds the port for the whole test, so both binding behaviours below meet an
    // address in use.
    taken.bind("tcp://127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(writer("Publish_subscribe_fast", "tcp", port)->initialize_component(context_));
    EXPECT_TRUE(logged("Cannot connect 'w' to 'tcp://127.0.0.1:" + std::to_string(port) + "'."));
    EXPECT_FALSE(writer("Server_fast", "tcp", port)->initialize_component(context_));
    EXPECT_TRUE(logged("Exception during initialization: bind"));
    // 70000 does not fit the 16 bits of a port. The conversion has to fail instead of wrapping to
    // 70000 - 65536 = 4464.
    EXPECT_FALSE(writer("Client_fast", "udp", 70000)->initialize_component(context_));
    EXPECT_TRUE(logged("Exception during initialization: keldo: Cast to failed."));
    // A connecting socket needs nobody at the other end.
    EXPECT_TRUE(writer("Push", "tcp", keldo::test::free_loopback_port())->initialize_component(context_));
}

// One message per 100 ms leaves, each the newest at that moment.
TEST_F(Writer_test, publish_slow_sends_the_newest_message_once_per_sleep_interval)
{
    const int port = keldo::test::free_loopback_port();
    const auto component = writer("Publish_subscribe_slow", "tcp", port, 100);
    ASSERT_TRUE(start(component));
    ::zmq::socket_t subscriber(zmq_, ZMQ_SUB);
    subscriber.set(::zmq::sockopt::subscribe, "");
    subscriber.connect("tcp://127.0.0.1:" + std::to_string(port));
    // The subscription has to reach the publisher first: a PUB socket discards what no subscriber
    // asked for.
    std::this_thread::sleep_for(300ms);
    std::atomic<bool> sending{true};
    // Set after receive() returned, so it never names a message that was not handed over yet. -1
    // means none so far.
    std::atomic<int> last_sent{-1};
    std::thread source(
        [&]
        {
            // The text is the running number, so a received text tells which message it was. With
            // 10 ms between them, about ten are handed over per interval of 100 ms.
            for (int i = 0; sending; ++i)
            {
                component->receive(
                    "input", keldo::test::base_type_message(keldo::test::container("s", std::to_string(i))),
                    {});
                last_sent = i;
                std::this_thread::sleep_for(10ms);
            }
        });
    // The newest at its moment: newer than every message handed over before
    // the previous one arrived (one interval earlier at least), however long
    // the way to this subscriber took on a loaded machine; an older message
    // kept back would be older than that.
    std::vector<int> received;
    // Below the first number, so a first message "0" passes the check too.
    int sent_before_previous = -1;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until)
        if (const auto message = keldo::test::receive_container(subscriber, 200ms))
        {
            received.push_back(std::stoi(message->data(0).buffer()));
            // Compared before the bound moves on. If 57 was the last one handed over when the
            // previous message arrived, this one must be 58 or later.
            EXPECT_GT(received.back(), sent_before_previous);
            sent_before_previous = last_sent;
        }
    // Before the join, since the source thread loops until it sees this.
    sending = false;
    source.join();
    // 1500 ms at one message per 100 ms make about 15. The last wait may run 200 ms past the end,
    // which allows 17; 12 leaves room for a slow machine.
    EXPECT_GE(received.size(), 12u);
    EXPECT_LE(received.size(), 17u);
    // About ten numbers pass between two messages; half of that is demanded.
    for (std::size_t i = 1; i < received.size(); ++i)
        EXPECT_GE(received[i] - received[i - 1], 5) << i;
}

// A ROUTER that gives its peer a routing id, and a REQ whose replies are read.
TEST_F(Writer_test, router_dealer_and_request_reply_reach_their_peers_with_one_container_frame)
{
    const int router_port = keldo::test::free_loopback_port();
    ::zmq::socket_t dealer(zmq_, ZMQ_DEALER);
    dealer.bind("tcp://127.0.0.1:" + std::to_string(router_port));
    const auto router = writer("Router_dealer", "tcp", router_port);
    ASSERT_TRUE(start(router));
    // A ROUTER can address a peer only once the connection stands, and by default drops what it
    // cannot route.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(
        router->receive("input", keldo::test::base_type_message(keldo::test::container("r", "one")), {}));
    const auto routed = keldo::test::receive_container(dealer);
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->data(0).buffer(), "one");

    const int reply_port = keldo::test::free_loopback_port();
    ::zmq::socket_t replier(zmq_, ZMQ_REP);
    replier.bind("tcp://127.0.0.1:" + std::to_string(reply_port));
    const auto requester = writer("Request_reply_slow", "tcp", reply_port, 20);
    ASSERT_TRUE(start(requester));
    // REQ and REP sockets both alternate strictly between sending and receiving. The second and
    // third round therefore succeed only if the "ok" was sent here and read by the writer.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(requester->receive(
            "input", keldo::test::base_type_message(keldo::test::container("q", std::to_string(i))), {}));
        const auto request = keldo::test::receive_container(replier);
        ASSERT_TRUE(request) << i;
        EXPECT_EQ(request->data(0).buffer(), std::to_string(i));
        replier.send(::zmq::str_buffer("ok"), ::zmq::send_flags::none);
    }
}

// What peers can make the writer hold is bounded by its limits, with the
// default ones: a TCP client that never reads (one copy of every text
// would wait for it), and many sources of a slow behaviour (one message of
// each would wait for its turn).
TEST_F(Writer_test, a_server_client_that_never_reads_is_dropped_at_the_client_queue_limit)
{
    const int port = keldo::test::free_loopback_port();
    const auto component = writer("Server_fast", "tcp", port);
    ASSERT_TRUE(start(component));
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket stalled(io);
    stalled.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    std::this_thread::sleep_for(200ms);
    const std::string megabyte(1024 * 1024, 'x');
    const std::size_t before = keldo::test::resident_bytes();
    // 400 MiB in all for a client that reads nothing, far above the 64 MiB the process may grow by
    // below.
    for (int i = 0; i < 400; ++i)
        component->receive("input", keldo::test::base_type_message(keldo::test::container("s", megabyte)),
                           {});
    const std::size_t grown = keldo::test::resident_bytes() - std::min(before, keldo::test::resident_bytes());
    if (keldo::test::resident_memory_tells)
    {
        EXPECT_LT(grown, 16u * 1024 * 1024 + 48u * 1024 * 1024);
    }
    // Outside the memory check, so the drop is demanded also where the resident memory tells
    // nothing.
    EXPECT_TRUE(wait_until([&] { return logged("1 client(s) dropped that took their data slower"); }));
}

TEST_F(Writer_test, publish_slow_keeps_the_messages_of_many_sources_within_the_pending_limit)
{
    // With a minute between two sends, the messages pile up instead of leaving during the test.
    const auto component = writer("Publish_subscribe_slow", "tcp", keldo::test::free_loopback_port(), 60000);
    keldo::test::set_value(*component, "pending_limit", std::uint32_t{8 * 1024 * 1024});
    ASSERT_TRUE(start(component));
    const std::string text(10000, 't');
    const std::size_t before = keldo::test::resident_bytes();
    // A source id of its own for each message, since a newer message of the same source would
    // replace the waiting one. 20000 texts of 10000 bytes are 200 MB, of which the limit of 8 MiB
    // holds fewer than 840.
    for (int i = 0; i < 20000; ++i)
        component->receive(
            "input", keldo::test::base_type_message(keldo::test::container(std::to_string(i), text)), {});
    const std::size_t grown = keldo::test::resident_bytes() - std::min(before, keldo::test::resident_bytes());
    if (keldo::test::resident_memory_tells)
    {
        EXPECT_LT(grown, 8u * 1024 * 1024 + 40u * 1024 * 1024);
    }
    EXPECT_TRUE(
        logged("waiting message(s) dropped: the messages of all sources exceeded the pending limit of "
               "8388608 bytes"));
}

} // namespace
