// The REQ round trip of the client: answers of the real service, a time-out
// while the service is stopped, the socket made anew after it, and answers
// that are not control messages from a fake REP peer.
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"

#include "support/captured_log.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

using keldo::msg::zmq::Message_handle;
using keldo::msg::zmq::Safe_transcoder;
using Client = keldo::ext::zmq::Zmq_client<Message_handle, Safe_transcoder>;
namespace v1 = keldo::pb::controlmessages::v1;
namespace zx = keldo::ext::zmq;

Message_handle ping(int id)
{
    auto message = std::make_shared<v1::MessageBase>();
    message->mutable_request()->set_id(id);
    message->mutable_request()->set_type(v1::PING);
    message->mutable_request()->MutableExtension(v1::PingRequestMessage::PingRequest);
    return std::make_shared<keldo::Reader_writer_safe<v1::MessageBase>>(std::move(message));
}

// ResponseTo of a PING response, else -1.
int answered_ping(const Message_handle& answer)
{
    const auto access = answer->read();
    if (!access->has_response() || access->response().type() != v1::PING)
        return -1;
    return access->response().responseto();
}

class Zmq_request : public testing::Test
{
  protected:
    keldo::test::Temporary_folder folder_;
    keldo::test::Controlled_service service_{folder_.path()};
};

TEST_F(Zmq_request, the_service_answers_each_request_on_one_socket)
{
    const auto process = service_.start();
    Client client(ZMQ_REQ, service_.control(), 10000, 0);
    ASSERT_TRUE(client.connected());
    for (int id : {1, 2, 3})
        EXPECT_EQ(answered_ping(client.request(ping(id), 5000)), id);
    EXPECT_EQ(answered_ping(client.send_request(ping(4), 5000)), 4);
}

TEST_F(Zmq_request, a_stopped_service_times_out_and_the_new_socket_gets_the_next_answer)
{
    const auto process = service_.start();
    Client client(ZMQ_REQ, service_.control(), 10000, 0);
    ASSERT_EQ(answered_ping(client.request(ping(1), 5000)), 1);

    ASSERT_TRUE(process->stop());
    keldo::test::Captured_log trace(keldo::log::Severity::Debug);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_THROW(client.request(ping(2), 300), zx::Request_timeout);
    const auto waited = std::chrono::steady_clock::now() - begin;
    // The GUI's form: the request itself comes back, without a response.
    const auto request = ping(3);
    const auto returned = client.send_request(request, 300);
    const auto out = trace.take("Zmq-client ");
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(3));
    EXPECT_EQ(returned, request);
    EXPECT_FALSE(returned->read()->has_response());
    // Made anew after each time-out.
    EXPECT_EQ(out.find("setup_socket: " + service_.control()), 0u) << out;
    EXPECT_NE(out.rfind("setup_socket: "), 0u) << out;
    EXPECT_TRUE(client.connected());

    // Resumed, the service answers the stale requests to sockets that are
    // gone; the new socket gets the answer to its own request.
    process->send(SIGCONT);
    EXPECT_EQ(answered_ping(client.request(ping(4), 5000)), 4);
    EXPECT_EQ(answered_ping(client.request(ping(5), 5000)), 5);
}

// A REP peer on a thread that answers each request with the next of its
// answers, each a list of parts.
class Fake_rep_peer
{
  public:
    explicit Fake_rep_peer(std::vector<std::vector<std::string>> answers)
        : socket_(context_, ZMQ_REP), answers_(std::move(answers))
    {
        socket_.set(zmq::sockopt::linger, 0);
        socket_.bind("tcp://127.0.0.1:*");
        endpoint_ = socket_.get(zmq::sockopt::last_endpoint);
        thread_ = std::thread(
            [this]
            {
                socket_.set(zmq::sockopt::rcvtimeo, 10000);
                for (const auto& parts : answers_)
                {
                    zmq::message_t request;
                    if (!socket_.recv(request))
                        return;
                    for (std::size_t i = 0; i < parts.size(); ++i)
                        socket_.send(zmq::buffer(parts[i]),
                                     i + 1 < parts.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
                }
            });
    }
    ~Fake_rep_peer() { thread_.join(); }

    const std::string& endpoint() const { return endpoint_; }

  private:
    zmq::context_t context_;
    zmq::socket_t socket_;
    std::vector<std::vector<std::string>> answers_;
    std::string endpoint_;
    std::thread thread_;
};

std::string ping_answer(int id)
{
    v1::MessageBase answer;
    answer.mutable_response()->set_responseto(id);
    answer.mutable_response()->set_type(v1::PING);
    answer.mutable_response()->MutableExtension(v1::PingResponseMessage::PingResponse);
    return answer.SerializeAsString();
}

TEST(Zmq_request_peer, an_undecodable_answer_is_an_error_and_the_socket_stays_usable)
{
    // A response without its required Type is not a complete message either.
    v1::MessageBase incomplete;
    incomplete.mutable_response()->set_responseto(2);
    const Fake_rep_peer peer({{std::string("\xff\xff\xff garbage", 11)},
                              {incomplete.SerializePartialAsString()},
                              {ping_answer(3), ping_answer(3)},
                              {ping_answer(4)}});
    Client client(ZMQ_REQ, peer.endpoint(), 10000, 0);
    EXPECT_THROW(client.request(ping(1), 3000), zx::Undecodable_answer);
    const auto request = ping(2);
    EXPECT_EQ(client.send_request(request, 3000), request);
    // Two parts are not one message; the second is read with the first.
    EXPECT_THROW(client.request(ping(3), 3000), zx::Undecodable_answer);
    EXPECT_EQ(answered_ping(client.request(ping(4), 3000)), 4);
}

TEST(Zmq_request_peer, an_unconnected_client_sends_nothing)
{
    testing::internal::CaptureStdout();
    Client client(ZMQ_REQ, "tcp://no-such-interface-name", 10000, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(client.connected());
    EXPECT_THROW(client.request(ping(1), 100), zx::Request_not_sent);
    const auto request = ping(2);
    EXPECT_EQ(client.send_request(request, 100), request);
}

} // namespace
