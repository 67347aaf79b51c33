// The one-way client: binding or connecting by socket type, sending whole
// control messages, set-up failures, and CURVE on every socket it makes.
#include "control_server.h"

#include "keldo/ext/zmq/zmq_client.h"

#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/service/received_control_message.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace
{

using keldo::msg::zmq::Message_handle;
using keldo::msg::zmq::Safe_transcoder;
using Client = keldo::ext::zmq::Zmq_client<Message_handle, Safe_transcoder>;
namespace v1 = keldo::pb::controlmessages::v1;

// A call may give another port each time, so a test in which two sockets must meet keeps the
// result in a variable.
std::string loopback()
{
    return "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
}

Message_handle event_message(v1::events::EventType type)
{
    auto message = std::make_shared<v1::MessageBase>();
    message->add_events()->set_type(type);
    return std::make_shared<keldo::Reader_writer_safe<v1::MessageBase>>(std::move(message));
}

// Receives one part within the time and parses it as a control message.
std::optional<v1::MessageBase> receive(zmq::socket_t& socket, int timeout_ms = 3000)
{
    return keldo::test::receive_control_message(socket, timeout_ms);
}

TEST(Zmq_client, connects_a_push_socket_and_sends_whole_messages)
{
    const auto endpoint = loopback();
    zmq::context_t context;
    zmq::socket_t pull(context, ZMQ_PULL);
    // The test's socket takes the binding side here because the client connects a PUSH socket.
    pull.bind(endpoint);
    Client client(ZMQ_PUSH, endpoint, 10000, 0);
    ASSERT_TRUE(client.connected());
    // One send is enough: a connecting PUSH socket queues the message until the peer is ready,
    // where PUB would drop it.
    EXPECT_TRUE(client.send(event_message(v1::events::SYSTEM_STARTED)));
    const auto received = receive(pull);
    // Stops the test on a timeout, since the lines below dereference the optional.
    ASSERT_TRUE(received);
    ASSERT_EQ(received->events_size(), 1);
    EXPECT_EQ(received->events(0).type(), v1::events::SYSTEM_STARTED);
}

TEST(Zmq_client, binds_a_pub_socket)
{
    const auto endpoint = loopback();
    // The roles are the reverse of the PUSH test: the client binds and the subscriber connects,
    // although the constructor arguments have the same form.
    Client client(ZMQ_PUB, endpoint, 10000, 0);
    ASSERT_TRUE(client.connected());
    zmq::context_t context;
    zmq::socket_t sub(context, ZMQ_SUB);
    sub.set(zmq::sockopt::subscribe, "");
    sub.connect(endpoint);
    // A subscription takes a moment to reach the publisher: send until one arrives.
    std::optional<v1::MessageBase> received;
    // At most 100 rounds of 50 ms, about 5 seconds, and the loop ends with the first message
    // received.
    for (int i = 0; i < 100 && !received; ++i)
    {
        client.send(event_message(v1::events::SHUTTING_DOWN));
        received = receive(sub, 50);
    }
    EXPECT_TRUE(received);
}

// A set-up failure does not throw from the constructor. It shows in connected(), and a later
// send() returns false.
TEST(Zmq_client, a_failed_set_up_leaves_it_unconnected)
{
    keldo::test::Captured_log log;
    Client client(ZMQ_PUB, "tcp://no-such-interface-name:1", 10000, 0);
    EXPECT_FALSE(client.connected());
    EXPECT_FALSE(client.send(event_message(v1::events::SHUTTING_DOWN)));
    // The failure once as a Warning; its endpoint in the trace at Debug.
    const auto out = log.take("");
    EXPECT_NE(out.find("Zmq-client setup_socket: tcp://no-such-interface-name:1\n"), std::string::npos)
        << out;
    // The trace prints the socket type as its number; ZMQ_PUB is 1 in zmq.h.
    EXPECT_NE(out.find(" url: tcp://no-such-interface-name:1 socket_type: 1\n"), std::string::npos) << out;
    std::size_t warnings = 0;
    // Each comparison adds 0 or 1. The failed send() came before this count, so one warning in
    // total means that it did not add a second.
    for (const auto& line : log.lines())
        warnings += line.find("[Warning]") != std::string::npos;
    EXPECT_EQ(warnings, 1u);
}

TEST(Zmq_client, a_curve_publisher_reaches_only_subscribers_that_know_its_key)
{
    const auto keys = keldo::ext::zmq::generate_curve_key_pair();
    const auto endpoint = loopback();
    // The publisher is given its private key alone and the allow-list is not switched on, so a
    // subscriber needs the matching public key but need not be known in advance.
    Client client(ZMQ_PUB, endpoint, 10000, 0, {}, {},
                  keldo::test::server_settings(
                      {{"curve_server", "on"}, {"curve_server_private_key", keys.secret_key}}));
    ASSERT_TRUE(client.connected());

    zmq::context_t context;
    // This socket has no CURVE options and stays on the NULL mechanism, so its handshake with the
    // publisher cannot succeed.
    zmq::socket_t plain(context, ZMQ_SUB);
    plain.set(zmq::sockopt::subscribe, "");
    plain.connect(endpoint);
    zmq::socket_t secure(context, ZMQ_SUB);
    // CURVE requires a client pair even where the server checks no list; the publisher is never
    // told of this one.
    const auto own = keldo::ext::zmq::generate_curve_key_pair();
    secure.set(zmq::sockopt::curve_serverkey, keys.public_key);
    secure.set(zmq::sockopt::curve_publickey, own.public_key);
    secure.set(zmq::sockopt::curve_secretkey, own.secret_key);
    secure.set(zmq::sockopt::subscribe, "");
    secure.connect(endpoint);

    std::optional<v1::MessageBase> received;
    for (int i = 0; i < 100 && !received; ++i)
    {
        client.send(event_message(v1::events::SHUTTING_DOWN));
        received = receive(secure, 50);
    }
    EXPECT_TRUE(received);
    // Checked after the other subscriber has received something. Silence before that could just
    // mean that nothing had been published yet.
    EXPECT_FALSE(receive(plain, 200));
}

// Here the CURVE server role goes with a connecting PUSH socket: the role does not depend on which
// side binds.
TEST(Zmq_client, a_socket_made_again_keeps_its_curve_keys)
{
    const auto keys = keldo::ext::zmq::generate_curve_key_pair();
    Client client(ZMQ_PUSH, loopback(), 10000, 0, {}, {},
                  keldo::test::server_settings(
                      {{"curve_server", "on"}, {"curve_server_private_key", keys.secret_key}}));
    // The constructor has already set up one socket, so this call makes the second. Keys applied
    // in the constructor alone would be lost here.
    client.setup_socket();
    ASSERT_TRUE(client.connected());
    // The options are read from the new socket itself. Without keys its mechanism would be
    // ZMQ_NULL.
    EXPECT_EQ(client.socket().get(zmq::sockopt::mechanism), ZMQ_CURVE);
    EXPECT_EQ(client.socket().get(zmq::sockopt::curve_server), 1);
}

TEST(Zmq_client, a_malformed_curve_key_refuses_the_client)
{
    // Unlike an endpoint that cannot be bound, a bad key throws, so no client object comes into
    // being. The key given has 1 character instead of 40.
    EXPECT_THROW(
        Client(ZMQ_PUB, loopback(), 10000, 0, {}, {},
               keldo::test::server_settings({{"curve_server", "on"}, {"curve_server_private_key", "x"}})),
        keldo::ext::zmq::Curve_key_error);
}

} // namespace
