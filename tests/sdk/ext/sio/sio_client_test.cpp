/*
 * Runs the Socket.IO client against a scripted peer on the loopback interface and checks both what
 * the peer received and what the client's listeners saw. Most cases register listeners, connect,
 * let the peer act through its commands and then poll with wait_until, because the client calls
 * listeners on a thread of its own. Counters and flags set in those listeners are therefore
 * atomic, and received events are gathered under a lock. Where nothing is supposed to arrive, a
 * later event or a short pause marks the moment at which its absence can be checked. Peers started
 * with "raw" let a case send packet texts exactly as written.
 */
#include "keldo/ext/sio/sio_client.h"

#include "support/captured_log.h"
#include "support/peers/free_port.h"
#include "support/peers/socketio_peer.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using keldo::ext::sio::Client;
using keldo::ext::sio::Event;
using keldo::ext::sio::Message;
using keldo::test::Socketio_peer;
using namespace std::chrono_literals;
using json = nlohmann::json;

using keldo::test::wait_until;

// Events of one name received by a client, gathered under a lock.
struct Received
{
    std::mutex mutex;
    std::vector<Event> events;
    std::vector<std::thread::id> threads;

    // The event and its thread id are added under one lock, so equal positions in the two vectors
    // belong to the same call.
    keldo::ext::sio::Socket::Listener listener()
    {
        return [this](const Event& event)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            events.push_back(event);
            threads.push_back(std::this_thread::get_id());
        };
    }
    // Takes the lock because the test thread polls this while the client's thread may be adding an
    // event. The tests read the vectors directly once the expected count has been seen.
    std::size_t size()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return events.size();
    }
};

// connect() may return before the connection is open, hence the wait. The fatal assertion leaves
// this helper alone: on a failure the calling test is marked failed but runs on. The log is
// captured from before the connect so that the failure text can show what the client reported.
void connect_and_wait(Client& client, const std::string& url)
{
    keldo::test::Captured_log log;
    client.connect(url);
    ASSERT_TRUE(wait_until([&] { return client.opened(); })) << url << "\n"
                                                             << ::testing::PrintToString(log.messages());
}

TEST(Sio_client, emits_texts_and_booleans_and_receives_objects_arrays_and_texts)
{
    Socketio_peer server;
    Client client;
    std::atomic<int> opens{0};
    client.set_open_listener([&] { ++opens; });
    Received data;
    // Registered before the connect, so an event sent right after the opening finds its listener.
    client.socket().on("data", data.listener());
    connect_and_wait(client, server.url());
    // Checked without a wait, so the open listener has to have run by the time opened() turns
    // true.
    EXPECT_EQ(opens, 1);

    client.socket().emit("greeting", std::string("hello \"there\""));
    client.socket().emit("flag", true);
    // Waiting for the second event covers the first as well, since one connection delivers them in
    // the order they were sent.
    ASSERT_TRUE(server.wait_for_events("flag", 1));
    EXPECT_EQ(server.events("greeting"), std::vector<json>{json::array({"hello \"there\""})});
    EXPECT_EQ(server.events("flag"), std::vector<json>{json::array({true})});

    // One event with three arguments. nlohmann::json reads a braced list as an object when each
    // element is a pair that starts with a string, and otherwise as an array, so the first
    // argument is an object while {1.5, nullptr} and {1, "two", false} are arrays.
    server.emit("data",
                json::array({{{"id", "x"}, {"n", 3}, {"list", {1.5, nullptr}}}, {1, "two", false}, "text"}));
    ASSERT_TRUE(wait_until([&] { return data.size() == 1; }));
    const Event& event = data.events.front();
    ASSERT_EQ(event.arguments.size(), 3u);
    const auto& object = event.arguments[0]->get_map();
    EXPECT_EQ(object.at("id")->get_string(), "x");
    EXPECT_EQ(object.at("n")->get_int(), 3);
    EXPECT_DOUBLE_EQ(object.at("list")->get_vector().at(0)->get_double(), 1.5);
    EXPECT_EQ(object.at("list")->get_vector().at(1)->kind(), Message::Kind::null);
    const auto& array = event.arguments[1]->get_vector();
    ASSERT_EQ(array.size(), 3u);
    EXPECT_EQ(array[0]->get_int(), 1);
    EXPECT_EQ(array[1]->get_string(), "two");
    EXPECT_FALSE(array[2]->get_bool());
    EXPECT_EQ(event.arguments[2]->get_string(), "text");
    EXPECT_NE(data.threads.front(), std::this_thread::get_id());
}

TEST(Sio_client, a_later_on_replaces_the_earlier_listener_and_off_removes_it)
{
    Socketio_peer server;
    Client client;
    Received first;
    Received second;
    client.socket().on("ev", first.listener());
    client.socket().on("ev", second.listener());
    connect_and_wait(client, server.url());
    server.emit("ev", json::array({"a"}));
    ASSERT_TRUE(wait_until([&] { return second.size() == 1; }));
    // The first event has reached the second listener by now, so the removal cannot race with it.
    // The earlier listener must not come back into use either: its count stays 0 to the end.
    client.socket().off("ev");
    server.emit("ev", json::array({"b"}));
    // A marker event behind it shows that the second one has been handled.
    Received marker;
    client.socket().on("marker", marker.listener());
    server.emit("marker", json::array({}));
    ASSERT_TRUE(wait_until([&] { return marker.size() == 1; }));
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.size(), 1u);
}

TEST(Sio_client, emits_from_four_threads_at_once_all_arrive)
{
    Socketio_peer server;
    Client client;
    connect_and_wait(client, server.url());
    constexpr int per_thread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Thread t sends the numbers from t * 200 to t * 200 + 199, so the four ranges
                // cover 0 to 799 without overlap.
                for (int i = 0; i < per_thread; ++i)
                    client.socket().emit("n", std::to_string(t * per_thread + i));
            });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(server.wait_for_events("n", 4 * per_thread));
    // Counting distinct numbers catches what the total hides: 800 arrivals with one number twice
    // would leave another one unseen, and the count would be 799.
    std::vector<bool> seen(4 * per_thread, false);
    for (const auto& args : server.events("n"))
        seen.at(std::stoul(args[0].get<std::string>())) = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 4 * per_thread);
}

TEST(Sio_client, reconnects_after_the_server_restarts_within_the_configured_delays)
{
    Socketio_peer server;
    Client client;
    // Twenty attempts have to outlast the pause below: even at 100 ms each, 1500 ms holds about
    // 15, and the growing delay makes them fewer. With a much smaller number the client could give
    // up before the server is back.
    client.set_reconnect_attempts(20);
    client.set_reconnect_delay(100);
    client.set_reconnect_delay_max(400);
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    client.set_open_listener([&] { ++opens; });
    client.set_close_listener([&] { ++closes; });
    connect_and_wait(client, server.url());

    server.command({{"cmd", "stop"}});
    ASSERT_TRUE(wait_until([&] { return closes == 1; }, 5s));
    EXPECT_FALSE(client.opened());
    // Down for a while: the attempts fail and the delay grows to its maximum.
    std::this_thread::sleep_for(1500ms);
    server.command({{"cmd", "start"}});
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return opens == 2; }, 5s));
    // At most one maximum delay (and the handshake) after the server is back.
    EXPECT_LT(std::chrono::steady_clock::now() - restarted, 1500ms);
    // Goes through socket() of the same client, so the new connection has to serve emits with no
    // set-up by the caller.
    client.socket().emit("after", true);
    EXPECT_TRUE(server.wait_for_events("after", 1));
}

TEST(Sio_client, gives_up_after_its_attempts_when_no_server_listens)
{
    Client client;
    client.set_reconnect_attempts(2);
    client.set_reconnect_delay(20);
    client.set_reconnect_delay_max(40);
    std::atomic<bool> failed{false};
    client.set_fail_listener([&] { failed = true; });
    // The port is picked as a free one, so the connection is refused at once and the two attempts
    // are used up within the wait.
    client.connect("http://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port()));
    EXPECT_TRUE(wait_until([&] { return failed.load(); }, 5s));
    EXPECT_FALSE(client.opened());
    // An emit without a connection has to return without throwing; that it returns is the whole
    // check.
    client.socket().emit("dropped", true);
}

TEST(Sio_client, sync_close_waits_for_a_running_listener_and_no_listener_runs_after_it)
{
    Socketio_peer server;
    Client client;
    std::atomic<bool> in_listener{false};
    std::atomic<int> finished{0};
    // finished is raised after the sleep, not before it, so it tells a listener that has returned
    // from one that has merely begun.
    client.socket().on("slow",
                       [&](const Event&)
                       {
                           in_listener = true;
                           std::this_thread::sleep_for(300ms);
                           ++finished;
                       });
    connect_and_wait(client, server.url());
    server.emit("slow", json::array({}));
    ASSERT_TRUE(wait_until([&] { return in_listener.load(); }));
    // Called while the listener is known to be in its 300 ms sleep. A close that did not wait
    // would return with finished still 0.
    client.sync_close();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(client.opened());
    EXPECT_TRUE(server.wait_for([](const json& r) { return r["kind"] == "disconnect"; }));
    server.emit("slow", json::array({}));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(finished, 1);

    // The same client connects again after a close.
    connect_and_wait(client, server.url());
    // The peer's count includes the connection closed above, so the second one is the reconnect.
    EXPECT_TRUE(server.wait_for_count("connection", 2));
}

TEST(Sio_client, a_message_above_the_limit_closes_the_connection_with_a_warning_and_counts_as_lost)
{
    Socketio_peer server;
    keldo::test::Captured_log log;
    Client client;
    // The two messages lie on either side of this limit: 900 bytes must reach the listener and
    // 2000 must not. The first also shows that the listener works, so the final count of 1 is due
    // to the size.
    client.set_max_message_bytes(1000);
    client.set_reconnect_delay(50);
    Received big;
    client.socket().on("big", big.listener());
    connect_and_wait(client, server.url());
    server.command({{"cmd", "big"}, {"event", "big"}, {"bytes", 900}});
    ASSERT_TRUE(wait_until([&] { return big.size() == 1; }));
    server.command({{"cmd", "big"}, {"event", "big"}, {"bytes", 2000}});
    EXPECT_TRUE(wait_until([&] { return log.mentions("a message above 1000 bytes"); }));
    // Lost, so it connects again.
    EXPECT_TRUE(server.wait_for_count("connection", 2));
    EXPECT_EQ(big.size(), 1u);
}

TEST(Sio_client, a_server_that_stops_pinging_is_detected_by_the_ping_time_out)
{
    // The client learns both times from the handshake and may wait 200 + 100 = 300 ms for a ping.
    // The bound of 2 s below leaves room for connecting and for a slow machine.
    Socketio_peer server(json{{"raw", true}, {"pingInterval", 200}, {"pingTimeout", 100}});
    keldo::test::Captured_log log;
    Client client;
    // With no attempts allowed the client stays closed after the loss, so the close count and
    // opened() are steady when they are read.
    client.set_reconnect_attempts(0);
    std::atomic<int> closes{0};
    client.set_close_listener([&] { ++closes; });
    const auto begin = std::chrono::steady_clock::now();
    connect_and_wait(client, server.url());
    ASSERT_TRUE(wait_until([&] { return closes == 1; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_TRUE(log.mentions("no ping from"));
    EXPECT_FALSE(client.opened());
}

TEST(Sio_client, answers_pings_with_pongs_and_skips_binary_events_with_a_warning)
{
    // The long ping times keep the time-out out of this case, which sends its one ping by hand.
    Socketio_peer server(json{{"raw", true}, {"pingInterval", 5000}, {"pingTimeout", 5000}});
    keldo::test::Captured_log log;
    Client client;
    Received ev;
    client.socket().on("ev", ev.listener());
    connect_and_wait(client, server.url());
    // In the Engine.IO protocol a "2" is a ping and a "3" the pong that answers it.
    server.command({{"cmd", "send"}, {"text", "2"}});
    EXPECT_TRUE(server.wait_for([](const json& r) { return r["kind"] == "frame" && r["text"] == "3"; }));
    // Read as 4 (message), 5 (binary event), then "1-" for one attachment. The plain event behind
    // it bears the same name, so a single received event with the text "plain" proves that this
    // one was skipped and the connection kept.
    server.command({{"cmd", "send"}, {"text", R"(451-["ev",{"_placeholder":true,"num":0}])"}});
    server.command({{"cmd", "send"}, {"text", R"(42["ev","plain"])"}});
    ASSERT_TRUE(wait_until([&] { return ev.size() == 1; }));
    EXPECT_EQ(ev.events.front().arguments.at(0)->get_string(), "plain");
    EXPECT_TRUE(log.mentions("binary attachments"));
    EXPECT_TRUE(client.opened());
}

TEST(Sio_client, a_malformed_packet_closes_the_connection_with_a_warning)
{
    // In order: JSON cut short, an unknown engine packet type, an unknown socket packet type, an
    // event whose first element is not a name, and a second open packet on a connection already
    // open.
    const char* const malformed[] = {"42[\"ev\"", "9", "4x", "42[1]", "0{\"sid\":\"again\"}"};
    for (const char* text : malformed)
    {
        // Each text gets its own server and client, so a connection count of 2 can come only from
        // the reconnect after that text.
        Socketio_peer server(json{{"raw", true}, {"pingInterval", 5000}, {"pingTimeout", 5000}});
        keldo::test::Captured_log log;
        Client client;
        client.set_reconnect_delay(50);
        connect_and_wait(client, server.url());
        server.command({{"cmd", "send"}, {"text", text}});
        EXPECT_TRUE(wait_until([&] { return log.mentions("after a malformed packet"); })) << text;
        EXPECT_TRUE(server.wait_for_count("connection", 2)) << text;
    }
}

TEST(Sio_client, an_opening_handshake_that_never_ends_fails_after_20_s)
{
    // A listening socket that nobody accepts: TCP connects, nothing answers.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port lets the system choose a free one; getsockname below reads back which, for
    // the URL.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel completes TCP connections into this backlog without an accept, so the client
    // connects and then waits for an answer to its handshake.
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    Client client;
    // Makes the first failed handshake final, so the fail listener fires after one time-out.
    client.set_reconnect_attempts(0);
    std::atomic<bool> failed{false};
    client.set_fail_listener([&] { failed = true; });
    const auto begin = std::chrono::steady_clock::now();
    client.connect("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    // The 60 s only keep a hang from lasting; the rule under test is the lower bound that follows.
    ASSERT_TRUE(wait_until([&] { return failed.load(); }, 60s));
    EXPECT_GE(std::chrono::steady_clock::now() - begin,
              std::chrono::milliseconds(Client::handshake_timeout_ms));
    EXPECT_FALSE(client.opened());
    client.sync_close();
    ::close(listener);
}

} // namespace
