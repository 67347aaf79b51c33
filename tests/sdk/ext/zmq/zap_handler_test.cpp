// The CURVE client allow-list: its key files, and the ZAP handler that a
// composer puts beside a CURVE server socket (REP of the control server, PUB
// of a publishing client), admitting listed keys and the process's own clients.
#include "control_server.h"

#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/ext/zmq/zap_handler.h"
#include "keldo/ext/zmq/zmq_client.h"

#include "support/captured_log.h"
#include "support/service/received_control_message.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{

namespace zx = keldo::ext::zmq;
namespace v1 = keldo::pb::controlmessages::v1;
using keldo::msg::zmq::Message_handle;
using Client = zx::Zmq_client<Message_handle, keldo::msg::zmq::Safe_transcoder>;

// Settings for a CURVE server with its allow-list on. The client keys go into a single setting,
// one per line: two keys of 40 characters make a text of 82, newlines included.
std::map<std::string, std::string> allow_list_settings(const zx::Curve_key_pair& server,
                                                       const std::set<std::string>& clients)
{
    std::string lines;
    for (const auto& key : clients)
        lines += key + "\n";
    return keldo::test::server_settings({{"curve_server", "on"},
                                         {"curve_server_private_key", server.secret_key},
                                         {"curve_server_allow_list", "on"},
                                         {"curve_server_client_keys", lines}});
}

// Call it before connect(): libzmq applies these options to later connections, not to ones already
// made. The socket takes the client role, so it needs the server's public key and a whole key pair
// of its own.
void secure(zmq::socket_t& socket, const std::string& server_public, const zx::Curve_key_pair& own)
{
    // Without linger 0, ending the context could wait for messages still queued on the socket.
    socket.set(zmq::sockopt::linger, 0);
    socket.set(zmq::sockopt::curve_serverkey, server_public);
    socket.set(zmq::sockopt::curve_publickey, own.public_key);
    socket.set(zmq::sockopt::curve_secretkey, own.secret_key);
}

// Builds a message with one event. The new MessageBase is moved into the handle, so no second
// owner is left that could change it outside the reader-writer guard.
Message_handle event_message()
{
    auto message = std::make_shared<v1::MessageBase>();
    message->add_events()->set_type(v1::events::SHUTTING_DOWN);
    return std::make_shared<keldo::Reader_writer_safe<v1::MessageBase>>(std::move(message));
}

TEST(Curve_client_keys, only_files_of_one_key_are_read_and_the_others_are_named_in_a_warning)
{
    const keldo::test::Temporary_folder folder;
    const auto good = zx::generate_curve_key_pair().public_key;
    const auto other = zx::generate_curve_key_pair().public_key;
    // Each stream is a temporary, closed at the end of its statement, so the content is on disk
    // before the folder is read.
    std::ofstream(folder.path() / "good.pub") << good;
    // This file holds a different key from good.pub on purpose. If the reader trimmed the newline,
    // the result would hold two keys and the comparison below would fail; with the same key twice
    // the set would hide it.
    std::ofstream(folder.path() / "newline.pub") << other << "\n";
    // One character short: 39 instead of 40.
    std::ofstream(folder.path() / "short.pub") << good.substr(1);
    // The length is right here, but '~' is not in the Z85 alphabet, so the characters must be
    // checked as well as the size.
    std::ofstream(folder.path() / "not_z85.pub") << std::string(40, '~');
    // A subfolder is passed over silently: it adds no key and is not among the three warnings
    // counted below.
    std::filesystem::create_directory(folder.path() / "folder");
    const keldo::test::Captured_log log;
    EXPECT_EQ(zx::read_curve_client_keys(folder.path()), std::set<std::string>{good});
    const auto messages = log.messages();
    EXPECT_EQ(messages.size(), 3u);
    // Looks for the full path in any of the messages, so the order in which the folder is listed
    // does not matter.
    for (const std::string name : {"newline.pub", "short.pub", "not_z85.pub"})
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                [&](const std::string& m)
                                { return m.find((folder.path() / name).string()) != std::string::npos; }))
            << name;
    // A missing folder throws and is not taken for an empty list.
    EXPECT_THROW(zx::read_curve_client_keys(folder.path() / "missing"), keldo::util::Filesystem_exception);
}

TEST(Zap_handler, a_curve_publisher_with_an_allow_list_reaches_listed_subscribers_only)
{
    const auto server = zx::generate_curve_key_pair();
    const auto listed = zx::generate_curve_key_pair();
    const auto unlisted = zx::generate_curve_key_pair();
    const auto endpoint = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    // The client's own trace at Debug comes first otherwise.
    const keldo::test::Captured_log log(keldo::log::Severity::Info);
    // The PUB client binds the endpoint, so both subscribers below connect to it. Only the first
    // key pair's public half is on its list.
    Client publisher(ZMQ_PUB, endpoint, 10000, 0, {}, {}, allow_list_settings(server, {listed.public_key}));
    ASSERT_TRUE(publisher.connected());

    zmq::context_t context;
    // Sockets are declared after their context and so closed before it; the context's end would
    // otherwise wait for them.
    zmq::socket_t admitted(context, ZMQ_SUB);
    secure(admitted, server.public_key, listed);
    admitted.set(zmq::sockopt::subscribe, "");
    admitted.connect(endpoint);
    zmq::socket_t refused(context, ZMQ_SUB);
    // This subscriber knows the right server key and has a valid pair. Its key's absence from the
    // list is the one difference from the admitted socket.
    secure(refused, server.public_key, unlisted);
    refused.set(zmq::sockopt::subscribe, "");
    refused.connect(endpoint);

    std::optional<v1::MessageBase> received;
    // PUB drops messages for subscribers that have not joined yet, so sending is repeated: 100
    // rounds of 50 ms give the handshake and subscription about 5 seconds.
    for (int i = 0; i < 100 && !received; ++i)
    {
        publisher.send(event_message());
        received = keldo::test::receive_control_message(admitted, 50);
    }
    EXPECT_TRUE(received);
    publisher.send(event_message());
    // Anything let through during the loop would be queued on this socket, so the silence covers
    // those sends as well as the last one.
    EXPECT_FALSE(keldo::test::receive_control_message(refused, 300));
    const auto messages = log.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages[0].find("CURVE client refused from 127.0.0.1"), std::string::npos) << messages[0];
}

TEST(Zap_handler, the_control_server_answers_listed_and_internal_clients_only)
{
    const auto server = zx::generate_curve_key_pair();
    const auto listed = zx::generate_curve_key_pair();
    const keldo::test::Captured_log log;
    keldo::test::Running_control_server control(allow_list_settings(server, {listed.public_key}));
    // control_client_part() below takes no arguments, so the server's key has to be set here
    // before it is called.
    zx::set_control_server_key(server.secret_key);

    // Each call makes a new client, and with it a new handshake under the given settings. The
    // result is whether a response came within 1000 ms; a refused client still gets a readable
    // message back, just one without a response.
    const auto ping = [&](const std::map<std::string, std::string>& settings)
    {
        Client client(ZMQ_REQ, control.endpoint(), 10000, 0, {}, {}, settings);
        auto message = std::make_shared<v1::MessageBase>();
        message->mutable_request()->set_id(5);
        message->mutable_request()->set_type(v1::PING);
        return client
            .send_request(std::make_shared<keldo::Reader_writer_safe<v1::MessageBase>>(std::move(message)),
                          1000)
            ->read()
            ->has_response();
    };
    // Settings for the client role, with the server's public key in place of its private one. Only
    // the pair differs between calls, so a different outcome comes from the list.
    const auto as_client = [&](const zx::Curve_key_pair& own)
    {
        return std::map<std::string, std::string>{{"curve_client", "on"},
                                                  {"server_public_key", server.public_key},
                                                  {"client_public_key", own.public_key},
                                                  {"client_private_key", own.secret_key}};
    };
    // GoogleTest allows one stdout capture at a time, so it must be ended by GetCapturedStdout()
    // below. The text itself is not checked.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(ping(as_client(listed)));
    // A freshly generated pair is well formed, so this refusal is not about a bad key.
    EXPECT_FALSE(ping(as_client(zx::generate_curve_key_pair())));
    // An internal client's fresh key is on no list.
    const auto internal = zx::control_client_part();
    EXPECT_TRUE(internal.curve);
    EXPECT_TRUE(ping(internal.settings));
    testing::internal::GetCapturedStdout();
}

} // namespace
