// The UDP side of system discovery: datagrams from a loopback socket of the
// test, answers on ZeroMQ PULL sockets of the test.
#include "keldo/net/discover/discoverable.h"

#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/peers/free_port.h"
#include "support/service/received_control_message.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <zmq.hpp>

#include <optional>
#include <thread>

namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
namespace ip = boost::asio::ip;
using ip::udp;
using keldo::net::discover::Discoverable;

// The fixture calls this once for the server and the first test calls it again for the expected
// answer, so it must give the same record each time.
Discoverable::System own_record()
{
    Discoverable::System system;
    system.set_system(Discoverable::System::SystemV2);
    system.set_hostname("keldo-host");
    system.set_guid("0e7f5a9c-1111-4222-8333-444455556666");
    auto* control = system.add_services();
    control->set_url("tcp://*:12345");
    control->set_urn("keldo:service/control");
    return system;
}

class Discoverable_test : public ::testing::Test
{
  protected:
    // Port 0 lets the kernel choose, so send() asks discoverable_ for the real port.
    Discoverable_test() : discoverable_(context_, udp::endpoint(ip::address_v4::loopback(), 0), own_record())
    {
        // start() comes before the thread because run() returns at once on a context that has no
        // work.
        discoverable_.start();
        thread_ = std::thread([this] { context_.run(); });
    }
    ~Discoverable_test() override
    {
        // Without stop(), run() would go on waiting for datagrams and the join would never return.
        // After the join no handler can touch the members being destroyed.
        context_.stop();
        thread_.join();
    }

    void send(const std::string& text)
    {
        boost::asio::io_context context;
        udp::socket socket(context, udp::endpoint(ip::address_v4::loopback(), 0));
        socket.send_to(boost::asio::buffer(text), discoverable_.local_endpoint());
    }

    // A PULL socket of the test on a free loopback port.
    struct Pull
    {
        // The port is drawn first because the member order initialises it before the socket.
        // Linger 0 keeps a closing socket from holding up the end of its context.
        explicit Pull(zmq::context_t& context)
            : port(keldo::test::free_loopback_port()), socket(context, zmq::socket_type::pull)
        {
            socket.set(zmq::sockopt::linger, 0);
            socket.bind("tcp://127.0.0.1:" + std::to_string(port));
        }
        // An empty result means silence for the whole timeout, so tests that expect no answer pass
        // a shorter one than the default.
        std::optional<v1::MessageBase> receive(int timeout_ms = 5000)
        {
            return keldo::test::receive_control_message(socket, timeout_ms);
        }
        int port;
        zmq::socket_t socket;
    };

    // The protocol is written as a JSON string; a numeric one has to be spelled out by the caller.
    // Nothing is escaped.
    static std::string service(const std::string& url, const char* protocol)
    {
        return R"({"url": ")" + url + R"(", "protocol": ")" + protocol + R"("})";
    }
    // The extra text lands after the Request object has closed, as a further top-level member:
    // with `, "Foo": 1` the datagram reads {"Request": {...}, "Foo": 1}.
    static std::string request(const std::string& services, const std::string& extra = "")
    {
        return R"({"Request": {"Id": 3, "Type": "DISCOVER_SYSTEMS", )"
               R"("keldo.pb.controlmessages.v1.DiscoverSystemsRequestMessage.DiscoverSystemRequest": )"
               R"({"hostname": "client-host", "services": [)" +
               services + "]}}" + extra + "}";
    }

    // Declared before discoverable_, which is built on it and must be destroyed first.
    boost::asio::io_context context_;
    Discoverable discoverable_;
    std::thread thread_;
    // The tests' Pull objects are locals and so close before this context, whose end would block
    // on an open socket.
    zmq::context_t zmq_;
};

} // namespace

TEST_F(Discoverable_test, each_pull_service_gets_one_answer_with_the_record_and_pub_entries_are_ignored)
{
    // pub is a PULL socket as well, so that an answer wrongly sent to the P_ZMQ_PUB entry would be
    // seen.
    Pull first(zmq_), second(zmq_), pub(zmq_);
    send(request(service("tcp://127.0.0.1:" + std::to_string(first.port), "P_ZMQ_PULL") + ", " +
                 service("tcp://127.0.0.1:" + std::to_string(pub.port), "P_ZMQ_PUB") + ", " +
                 R"({"url": "tcp://127.0.0.1:)" + std::to_string(second.port) + R"(", "protocol": 7})"));
    for (auto* pull : {&first, &second})
    {
        const auto answer = pull->receive();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->has_request());
        EXPECT_FALSE(answer->has_response());
        ASSERT_EQ(answer->events_size(), 1);
        EXPECT_EQ(answer->events(0).type(), v1::events::DISCOVERED_SYSTEM);
        ASSERT_EQ(answer->events(0).discoveredsystemevent().systems_size(), 1);
        // Comparing the serialised bytes covers all fields of the record at once, the service
        // entries included.
        EXPECT_EQ(answer->events(0).discoveredsystemevent().systems(0).SerializeAsString(),
                  own_record().SerializeAsString());
    }
    // Checked after both answers have come, so the request has been handled by then.
    EXPECT_FALSE(pub.receive(300));
}

TEST_F(Discoverable_test, the_answer_goes_to_the_sender_whatever_host_the_request_names)
{
    Pull pull(zmq_);
    // A documentation address: the answer must not go there but to the datagram's source.
    send(request(service("tcp://203.0.113.9:" + std::to_string(pull.port), "P_ZMQ_PULL")));
    EXPECT_TRUE(pull.receive());
}

TEST_F(Discoverable_test, datagrams_that_ask_nothing_valid_get_no_answer)
{
    Pull pull(zmq_);
    const std::string tcp = service("tcp://127.0.0.1:" + std::to_string(pull.port), "P_ZMQ_PULL");
    const std::string port = std::to_string(pull.port);
    // The datagrams that carry a service name pull's port, so a wrong answer would arrive there.
    // For those without one, the valid request at the end shows that the server survived them.
    for (const std::string& datagram :
         {std::string("not json"), std::string("[1, 2]"), request(tcp, R"(, "Foo": 1)"),
          // Another scheme on the same port, another request type, no host name.
          request(service("udp://127.0.0.1:" + port, "P_ZMQ_PULL")),
          std::string(R"({"Request": {"Id": 1, "Type": "PING"}})"),
          std::string(R"({"Request": {"Id": 1, "Type": 79, )"
                      R"("keldo.pb.controlmessages.v1.DiscoverSystemsRequestMessage.DiscoverSystemRequest": )"
                      R"({"services": [)" +
                      tcp + "]}}}"),
          // Beyond the first 4096 bytes: only blanks are read.
          std::string(5000, ' ') + request(tcp)})
        send(datagram);
    // A single wait serves for the whole batch, as any answer would queue on the same socket.
    EXPECT_FALSE(pull.receive(700));
    // The server still answers after all of them.
    send(request(tcp));
    EXPECT_TRUE(pull.receive());
}
