// Socket events as the monitor names them, whatever the binding's version:
// libzmq's numbers are decoded by our own table.
#include "control_server.h"

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/ext/zmq/zmq_monitor.h"

#include "support/captured_log.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace
{

using keldo::ext::zmq::Event_type;
using keldo::ext::zmq::event_type_name;
using keldo::ext::zmq::event_type_of;

TEST(Zmq_monitor, event_type_names)
{
    // The position of a name is the value of its enumerator, from 0 for Connected to 16 for
    // Unknown. An enumerator added in the middle shifts the rest, so this list, the bound 17 below
    // and the two out-of-range checks have to change together.
    const std::vector<std::string> names = {"Connected",
                                            "Connect_delayed",
                                            "Connect_retried",
                                            "Listening",
                                            "Bind_failed",
                                            "Accepted",
                                            "Accept_failed",
                                            "Closed",
                                            "Close_failed",
                                            "Disconnected",
                                            "Handshake_failed_no_detail",
                                            "Handshake_failed_protocol",
                                            "Handshake_failed_auth",
                                            "Handshake_succeeded",
                                            "Handshake_failed",
                                            "Handshake_succeed",
                                            "Unknown"};
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(event_type_name(static_cast<Event_type>(i)), names[static_cast<std::size_t>(i)]);
    // 17 and -1 lie just outside the enumeration on either side. Their asterisks tell a value that
    // is no enumerator from the real enumerator Unknown, which is 16.
    EXPECT_STREQ(event_type_name(static_cast<Event_type>(17)), "**Unknown**");
    EXPECT_STREQ(event_type_name(static_cast<Event_type>(-1)), "**Unknown**");
}

TEST(Zmq_monitor, decodes_libzmq_event_numbers)
{
    // Pairs rather than positions: libzmq's numbers are single bits and do not follow the order of
    // Event_type. Handshake_failed and Handshake_succeed have no number in this table.
    const std::vector<std::pair<std::uint32_t, Event_type>> classic = {
        {ZMQ_EVENT_CONNECTED, Event_type::Connected},
        {ZMQ_EVENT_CONNECT_DELAYED, Event_type::Connect_delayed},
        {ZMQ_EVENT_CONNECT_RETRIED, Event_type::Connect_retried},
        {ZMQ_EVENT_LISTENING, Event_type::Listening},
        {ZMQ_EVENT_BIND_FAILED, Event_type::Bind_failed},
        {ZMQ_EVENT_ACCEPTED, Event_type::Accepted},
        {ZMQ_EVENT_ACCEPT_FAILED, Event_type::Accept_failed},
        {ZMQ_EVENT_CLOSED, Event_type::Closed},
        {ZMQ_EVENT_CLOSE_FAILED, Event_type::Close_failed},
        {ZMQ_EVENT_DISCONNECTED, Event_type::Disconnected},
        {ZMQ_EVENT_HANDSHAKE_FAILED_NO_DETAIL, Event_type::Handshake_failed_no_detail},
        {ZMQ_EVENT_HANDSHAKE_SUCCEEDED, Event_type::Handshake_succeeded},
        {ZMQ_EVENT_HANDSHAKE_FAILED_PROTOCOL, Event_type::Handshake_failed_protocol},
        {ZMQ_EVENT_HANDSHAKE_FAILED_AUTH, Event_type::Handshake_failed_auth}};
    for (const auto& [number, type] : classic)
        EXPECT_EQ(event_type_of(number), type) << number;
    // Anything newer is Unknown; monitor-stopped is no event.
    for (std::uint32_t number : {0x8000u, 0x10000u, 0u})
        EXPECT_EQ(event_type_of(number), Event_type::Unknown) << number;
    // The result is an optional: empty means there is nothing to report, while Unknown is still an
    // event. Zero counts as Unknown, not as empty.
    EXPECT_EQ(event_type_of(ZMQ_EVENT_MONITOR_STOPPED), std::nullopt);
}

// Events arrive on another thread while the test polls has(), so both sides take the mutex. Events
// are kept for good: a wait succeeds even if its event came earlier, and the order of arrival is
// not checked.
class Event_log
{
  public:
    // The slot keeps a pointer to this log and is never disconnected, so the log must outlive
    // whatever the monitor still emits.
    void connect(keldo::ext::zmq::Zmq_monitor& monitor)
    {
        monitor.signal().connect(
            [this](const Event_type& type)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                events_.push_back(type);
            });
    }
    bool has(Event_type type) const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::find(events_.begin(), events_.end(), type) != events_.end();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Event_type> events_;
};

TEST(Zmq_monitor, reports_the_events_of_a_served_socket)
{
    // Declared before the composer and the server, hence destroyed after them.
    Event_log log;
    auto composer = std::make_shared<keldo::ext::zmq::Zmq_composer>();
    // Connected before run() starts; otherwise Listening could be emitted with nobody to record
    // it.
    log.connect(composer->monitor());
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    keldo::test::Control_server server(
        ZMQ_REP, endpoint,
        std::make_shared<keldo::ext::zmq::Function_request_handler<keldo::test::Message_handle>>(
            keldo::test::answer_ping),
        20, keldo::test::server_settings({{"monitor", "on"}}), -1, composer);
    // Starts before the thread does, so that what run() logs about the monitor is caught from the
    // beginning.
    keldo::test::Captured_log trace(keldo::log::Severity::Debug);
    std::thread thread([&] { server.run(); });
    EXPECT_TRUE(keldo::test::wait_until([&] { return log.has(Event_type::Listening); }));
    {
        // The inner scope closes the peer's socket and context at its end, which is what makes the
        // server's side report Disconnected.
        zmq::context_t context;
        zmq::socket_t peer(context, ZMQ_REQ);
        peer.connect(endpoint);
        peer.send(zmq::str_buffer("x"));
        zmq::message_t reply;
        EXPECT_TRUE(peer.recv(reply));
    }
    // The handshake of the connection (libzmq 4.3 reports it) is told by its name.
    EXPECT_TRUE(keldo::test::wait_until([&] { return log.has(Event_type::Accepted); }));
    EXPECT_TRUE(keldo::test::wait_until([&] { return log.has(Event_type::Handshake_succeeded); }));
    // Waited for before stop(), so that the disconnect comes from the peer leaving and not from
    // the server's own shutdown.
    EXPECT_TRUE(keldo::test::wait_until([&] { return log.has(Event_type::Disconnected); }));
    // The trace is read only after the join, when run() has returned and its closing "composer
    // aborted" line must have been written.
    server.stop();
    thread.join();
    const auto out = trace.take("Zmq_");
    EXPECT_NE(out.find("monitor: inproc://"), std::string::npos) << out;
    EXPECT_NE(out.find("composer aborted\n"), std::string::npos) << out;
    EXPECT_FALSE(log.has(Event_type::Unknown));
}

TEST(Zmq_monitor, each_start_has_a_new_endpoint_and_aborts_print_once)
{
    keldo::ext::zmq::Zmq_composer composer;
    composer.apply_zmq_server_setting("monitor", "on");
    std::set<std::string> endpoints;
    keldo::test::Captured_log trace(keldo::log::Severity::Debug);
    for (int i = 0; i < 3; ++i)
    {
        // A fresh context and socket for each pass. abort() has to come before they leave the
        // scope, because a libzmq context waits at its end for all its sockets, and an inproc
        // monitor has to live in the same context.
        zmq::context_t context;
        zmq::socket_t socket(context, ZMQ_PUB);
        // Read before each of the three starts and once more after the last abort: four different
        // values show that every round moves on to a new endpoint.
        endpoints.insert(composer.monitor().endpoint());
        composer.configure(context, socket, 0);
        composer.configure(context, socket, 1);
        EXPECT_TRUE(composer.monitor().active());
        composer.abort();
        // The second abort() finds nothing active and prints nothing, so six calls leave three
        // lines.
        composer.abort();
        EXPECT_FALSE(composer.monitor().active());
    }
    endpoints.insert(composer.monitor().endpoint());
    const auto out = trace.take("Zmq_composer ");
    EXPECT_EQ(endpoints.size(), 4u);
    std::size_t aborted = 0;
    // Searching on from at + 1 steps past the match just counted; from at itself the loop would
    // never end.
    for (auto at = out.find("aborted"); at != std::string::npos; at = out.find("aborted", at + 1))
        ++aborted;
    EXPECT_EQ(aborted, 3u);
    EXPECT_TRUE(composer.errors().empty());
}

} // namespace
