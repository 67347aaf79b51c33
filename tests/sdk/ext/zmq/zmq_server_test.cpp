// The control server against an independent Python client: answers, frames
// that do not decode, handler failures, stopping, and CURVE.
#include "control_server.h"

#include "keldo/ext/zmq/curve_keys.h"

#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/service/python_control_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using keldo::ext::zmq::Curve_key_error;
using keldo::test::Running_control_server;
using keldo::test::server_settings;
using Lines = std::vector<std::string>;

const std::string ping_answer_7 = "reply 7 58 1 ";
const std::string undecodable = " 0 The request is not a complete control message.";

class Zmq_server_test : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        client_ = std::make_unique<keldo::test::Python_control_client>(
            KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT, KELDO_TEST_PYTHON);
        ASSERT_TRUE(client_->ready());
    }
    static void TearDownTestSuite() { client_.reset(); }

    static std::unique_ptr<keldo::test::Python_control_client> client_;
};

std::unique_ptr<keldo::test::Python_control_client> Zmq_server_test::client_;

TEST_F(Zmq_server_test, answers_a_ping_in_one_frame)
{
    Running_control_server server;
    EXPECT_EQ(client_->exchange(server.endpoint(), {"ping:7", "ping:8"}),
              (Lines{ping_answer_7, "reply 8 58 1 "}));
    EXPECT_EQ(server.requests(), 2);
}

// A REP socket that does not reply cannot receive again: every frame that
// does not decode gets an error answer, and the next request is served.
TEST_F(Zmq_server_test, answers_frames_that_do_not_decode_and_serves_the_next)
{
    Running_control_server server;
    const Lines answers =
        client_->exchange(server.endpoint(), {
                                                 "raw:ffffffff", // no message at all
                                                 "ping:7",
                                                 "raw:0a020805", // Request{Id 5}, Type missing
                                                 "ping:7",
                                                 "parts:0a020805", // two parts
                                                 "ping:7",
                                             });
    EXPECT_EQ(answers, (Lines{"reply 0 50" + undecodable, ping_answer_7, "reply 5 50" + undecodable,
                              ping_answer_7, "reply 5 50" + undecodable, ping_answer_7}));
    EXPECT_EQ(server.requests(), 3);
}

TEST_F(Zmq_server_test, makes_a_new_socket_after_a_handler_failure)
{
    keldo::test::Captured_log log;
    Running_control_server server;
    // GET_PIPELINE (76) makes the handler throw: no answer on that socket.
    EXPECT_EQ(client_->exchange(server.endpoint(), {"request:76:1"}, std::string(), 1000),
              (Lines{"timeout"}));
    EXPECT_EQ(client_->exchange(server.endpoint(), {"ping:7"}), (Lines{ping_answer_7}));
    EXPECT_EQ(keldo::test::count_lines(log, "Warning", "Exception: handler failed"), 1);
}

TEST_F(Zmq_server_test, serves_after_idle_polls_and_socket_renewals)
{
    auto composer = std::make_shared<keldo::ext::zmq::Zmq_composer>();
    const std::string endpoint = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    auto server = std::make_shared<keldo::test::Control_server>(
        ZMQ_REP, endpoint,
        std::make_shared<keldo::ext::zmq::Function_request_handler<keldo::test::Message_handle>>(
            keldo::test::answer_ping),
        20, server_settings(), 2, composer);
    std::thread thread([&] { server->run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // several renewals of the socket
    // A request that arrives while the socket is being renewed is lost with
    // the old socket, as with any REP peer that closes; the client asks again.
    Lines answer;
    for (int attempt = 0; attempt < 5 && answer != Lines{ping_answer_7}; ++attempt)
        answer = client_->exchange(endpoint, {"ping:7"}, std::string(), 1000);
    EXPECT_EQ(answer, (Lines{ping_answer_7}));
    server->stop();
    thread.join();
}

TEST_F(Zmq_server_test, stop_ends_run_also_before_it_started)
{
    Running_control_server server(server_settings(), 1000);
    // The destructor stops and joins within one poll timeout; a server
    // stopped before run() returns from it at once.
    auto idle = std::make_shared<keldo::test::Control_server>(
        ZMQ_REP, server.endpoint(),
        std::make_shared<keldo::ext::zmq::Function_request_handler<keldo::test::Message_handle>>(
            keldo::test::answer_ping),
        1000, server_settings(), -1, std::make_shared<keldo::ext::zmq::Zmq_composer>());
    const auto runnable = keldo::ext::zmq::make_server_runnable(idle);
    EXPECT_EQ(runnable->type(), keldo::run::Runnable::blocking);
    runnable->stop();
    runnable->start();
    EXPECT_FALSE(idle->running());
}

TEST_F(Zmq_server_test, with_curve_answers_only_clients_that_know_its_key)
{
    const auto keys = keldo::ext::zmq::generate_curve_key_pair();
    Running_control_server server(
        server_settings({{"curve_server", "on"}, {"curve_server_private_key", keys.secret_key}}));
    EXPECT_EQ(client_->exchange(server.endpoint(), {"ping:7"}, keys.public_key), (Lines{ping_answer_7}));
    EXPECT_EQ(client_->exchange(server.endpoint(), {"ping:7"}, std::string(), 1000), (Lines{"timeout"}));
    const auto other = keldo::ext::zmq::generate_curve_key_pair();
    EXPECT_EQ(client_->exchange(server.endpoint(), {"ping:7"}, other.public_key, 1000), (Lines{"timeout"}));
    EXPECT_EQ(server.requests(), 1);
}

// A key switched on but unusable never yields a server in the clear.
TEST(Zmq_server_curve_keys, a_malformed_key_refuses_to_make_the_server)
{
    const auto keys = keldo::ext::zmq::generate_curve_key_pair();
    std::string not_z85 = keys.secret_key;
    not_z85[10] = ' ';
    const std::vector<std::map<std::string, std::string>> cases = {
        {{"curve_server", "on"}, {"curve_server_private_key", keys.secret_key.substr(0, 39)}},
        {{"curve_server", "on"}, {"curve_server_private_key", keys.secret_key + "\n"}},
        {{"curve_server", "on"}, {"curve_server_private_key", not_z85}},
        {{"curve_server", "on"}},
        {{"server_public_key", keys.public_key.substr(1)}, {"client_generate_client_keys", "on"}},
    };
    for (const auto& extra : cases)
    {
        try
        {
            keldo::test::Control_server server(
                ZMQ_REP, "tcp://127.0.0.1:1",
                std::make_shared<keldo::ext::zmq::Function_request_handler<keldo::test::Message_handle>>(
                    keldo::test::answer_ping),
                100, server_settings(extra), -1, std::make_shared<keldo::ext::zmq::Zmq_composer>());
            ADD_FAILURE() << "a server was made with a malformed key";
        }
        catch (const Curve_key_error& e)
        {
            EXPECT_EQ(std::string(e.what()).find(keys.secret_key.substr(0, 20)), std::string::npos);
            EXPECT_EQ(std::string(e.what()).rfind("keldo::ext::zmq: ", 0), 0u) << e.what();
        }
    }
}

} // namespace
