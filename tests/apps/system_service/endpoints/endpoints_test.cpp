// The service program's serial control line and its UDP discovery, end to
// end: the real keldo_system_service with a socat pseudo-terminal for its
// serial port and a loopback discovery endpoint, driven with raw bytes, a
// datagram sent by socat and a ZeroMQ PULL socket of the test.
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/log_lines.h"
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"
#include "support/peers/pty_pair.h"
#include "support/service/controlled_service.h"
#include "support/service/received_control_message.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace keldo::test
{
namespace
{

namespace v1 = pb::controlmessages::v1;

class Service_endpoints : public ::testing::Test
{
  protected:
    std::unique_ptr<Service_process> start(std::vector<std::string> arguments)
    {
        return service_.start(std::move(arguments));
    }
    std::string control() const { return service_.control(); }
    std::string events() const { return service_.events(); }

    // Sends the datagram with socat until the PULL socket gets an answer (the
    // discovery server binds on its own thread once the service runs).
    std::optional<v1::MessageBase> discover(int udp_port, const std::string& datagram)
    {
        zmq::context_t context;
        zmq::socket_t pull(context, zmq::socket_type::pull);
        pull.set(zmq::sockopt::linger, 0);
        const int pull_port = free_loopback_port();
        pull.bind("tcp://127.0.0.1:" + std::to_string(pull_port));
        const auto file = folder_.path() / "datagram.json";
        std::string text = datagram;
        const auto at = text.find("PULL_PORT");
        text.replace(at, 9, std::to_string(pull_port));
        std::ofstream(file) << text;
        const std::string command =
            "socat -u FILE:" + file.string() + " UDP-SENDTO:127.0.0.1:" + std::to_string(udp_port);
        for (int attempt = 0; attempt < 60; ++attempt)
        {
            EXPECT_EQ(std::system(command.c_str()), 0);
            if (auto answer = receive_control_message(pull, 250))
                return answer;
        }
        return std::nullopt;
    }

    // Sends the text once as a datagram.
    void send_datagram(int udp_port, const std::string& text)
    {
        const auto file = folder_.path() / "datagram.json";
        std::ofstream(file) << text;
        EXPECT_EQ(std::system(
                      ("socat -u FILE:" + file.string() + " UDP-SENDTO:127.0.0.1:" + std::to_string(udp_port))
                          .c_str()),
                  0);
    }

    // A discovery request naming the ports as PULL endpoints, in order.
    static std::string discovery_datagram_for(const std::vector<int>& ports)
    {
        std::string services;
        for (const int port : ports)
            services += std::string(services.empty() ? "" : ", ") + R"({"url": "tcp://*:)" +
                        std::to_string(port) + R"(", "protocol": "P_ZMQ_PULL"})";
        return R"({"Request": {"Id": 1, "Type": "DISCOVER_SYSTEMS", )"
               R"("keldo.pb.controlmessages.v1.DiscoverSystemsRequestMessage.DiscoverSystemRequest": )"
               R"({"hostname": "localhost", "services": [)" +
               services + "]}}}";
    }

    static std::string discovery_datagram()
    {
        return R"({"Request": {"Id": 1, "Type": "DISCOVER_SYSTEMS", )"
               R"("keldo.pb.controlmessages.v1.DiscoverSystemsRequestMessage.DiscoverSystemRequest": )"
               R"({"hostname": "localhost", "services": [{"url": "tcp://*:PULL_PORT", "protocol": "P_ZMQ_PULL"}]}}})";
    }

    Temporary_folder folder_;
    Controlled_service service_{folder_.path()};
};

TEST_F(Service_endpoints, a_ping_frame_on_the_serial_line_comes_back_as_the_framed_answer)
{
    Pty_pair pty(folder_.path());
    auto service = start({"--v2-com-service", pty.a(), "--v2-discovery", "off"});
    Pty_end line(pty.b());
    // PING, Id 126 (0x7E travels escaped as 7D 5E), in a DATA frame of address 0 and N(S) 0.
    line.write(hex_bytes("7e 00 10 0a 04 08 7d 5e 10 3a f7 4c 7e"));
    const auto expected = hex_bytes("7e 00 10 0a 04 08 7d 5e 10 3a 12 04 08 7d 5e 10 3a 4a 84 7e");
    EXPECT_EQ(line.read(expected.size()), expected) << service->output();
    // A frame with a broken check is logged and the line keeps serving.
    line.write(hex_bytes("7e 00 10 0a 04 08 7d 5e 10 3a f7 4d 7e"));
    line.write(hex_bytes("7e 00 10 0a 04 08 7d 5e 10 3a f7 4c 7e"));
    EXPECT_EQ(line.read(expected.size()), expected) << service->output();
    EXPECT_TRUE(service->wait_for_output("Serial-Service HDLC could not decode message"));

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Service_endpoints, a_missing_serial_port_is_logged_and_the_service_runs_on)
{
    auto service =
        start({"--v2-com-service", (folder_.path() / "no-such-tty").string(), "--v2-discovery", "off"});
    EXPECT_TRUE(service->wait_for_output("Serial-Service init::open")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Service_endpoints, a_discovery_datagram_makes_the_service_push_its_description)
{
    const int udp_port = free_loopback_udp_port();
    auto service = start({"--v2-discovery", "on", "--v2-discovery-endpoint",
                          "udp://127.0.0.1:" + std::to_string(udp_port), "--v2-name", "Bench 4"});
    const auto answer = discover(udp_port, discovery_datagram());
    ASSERT_TRUE(answer) << service->output();
    ASSERT_EQ(answer->events_size(), 1);
    EXPECT_EQ(answer->events(0).type(), v1::events::DISCOVERED_SYSTEM);
    ASSERT_EQ(answer->events(0).discoveredsystemevent().systems_size(), 1);
    const auto& system = answer->events(0).discoveredsystemevent().systems(0);
    EXPECT_EQ(system.name(), "Bench 4");
    EXPECT_EQ(system.hostname(), "127.0.0.1");
    EXPECT_EQ(system.guid().size(), 36u);
    ASSERT_GE(system.services_size(), 2);
    EXPECT_EQ(system.services(0).url(), control());
    EXPECT_EQ(system.services(0).security_size(), 0);
    EXPECT_EQ(system.services(1).url(), events());

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// A PULL socket of the test on a loopback port, counting what reaches it.
class Pull_endpoint
{
  public:
    explicit Pull_endpoint(zmq::context_t& context) : socket_(context, zmq::socket_type::pull)
    {
        socket_.set(zmq::sockopt::linger, 0);
        socket_.bind("tcp://127.0.0.1:" + std::to_string(port_));
    }
    int port() const { return port_; }
    // Whether an answer arrives within the time.
    bool receive(int timeout_ms) { return receive_control_message(socket_, timeout_ms).has_value(); }

  private:
    int port_ = free_loopback_port();
    zmq::socket_t socket_;
};

TEST_F(Service_endpoints, a_datagram_is_answered_at_four_endpoints_each_address_once)
{
    const int udp_port = free_loopback_udp_port();
    auto service = start(
        {"--v2-discovery", "on", "--v2-discovery-endpoint", "udp://127.0.0.1:" + std::to_string(udp_port)});
    ASSERT_TRUE(discover(udp_port, discovery_datagram())) << service->output();

    zmq::context_t context;
    Pull_endpoint first(context);
    Pull_endpoint fourth(context);
    Pull_endpoint fifth(context);
    // Nothing listens on the closed ports: each answer there waits out its time.
    const int closed_a = free_loopback_port();
    const int closed_b = free_loopback_port();
    send_datagram(udp_port, discovery_datagram_for({first.port(), first.port(), closed_a, closed_b,
                                                    fourth.port(), fifth.port()}));
    EXPECT_TRUE(first.receive(5000));
    EXPECT_TRUE(fourth.receive(10000));
    EXPECT_FALSE(fifth.receive(2000));
    // A second answer to the first address would have come before the others.
    EXPECT_FALSE(first.receive(100));

    // A datagram of sixty closed endpoints delays the next system's answer
    // by four answers' time-outs at most.
    std::vector<int> closed;
    for (int i = 0; i < 60; ++i)
        closed.push_back(free_loopback_port());
    send_datagram(udp_port, discovery_datagram_for(closed));
    const auto sent = std::chrono::steady_clock::now();
    Pull_endpoint later(context);
    send_datagram(udp_port, discovery_datagram_for({later.port()}));
    EXPECT_TRUE(later.receive(15000));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(12));

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// Anyone who reaches the discovery port can send junk as fast as they like:
// a few lines tell it, the last with the count, and real requests are still
// answered.
TEST_F(Service_endpoints, a_flood_of_junk_discovery_datagrams_is_told_in_a_few_lines_with_its_count)
{
    const int udp_port = free_loopback_udp_port();
    auto service = start(
        {"--v2-discovery", "on", "--v2-discovery-endpoint", "udp://127.0.0.1:" + std::to_string(udp_port)});
    ASSERT_TRUE(discover(udp_port, discovery_datagram())) << service->output();
    boost::asio::io_context context;
    boost::asio::ip::udp::socket socket(context, boost::asio::ip::udp::v4());
    const boost::asio::ip::udp::endpoint target(boost::asio::ip::address_v4::loopback(),
                                                static_cast<unsigned short>(udp_port));
    const std::vector<std::string> junk = {"[]", "{not json\nMARKER", R"({"Bogus": 1})", "\x01\x02"};
    for (int i = 0; i < 2000; ++i)
    {
        socket.send_to(boost::asio::buffer(junk[i % junk.size()]), target);
        // Loopback drops what the receiver's buffer cannot hold: a short breath now and then.
        if (i % 100 == 99)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The datagrams are read in order: an answer to this one comes after all of them.
    ASSERT_TRUE(discover(udp_port, discovery_datagram())) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    const std::string output = service->output();
    EXPECT_EQ(flood_report_problem(output, "Discovery: Dropped a datagram that is no message: "), "");
    EXPECT_EQ(output.find("\nMARKER"), std::string::npos) << output;
    // Nothing of the conversion's own on a line by itself.
    EXPECT_EQ(output.find("\nMalformed JSON: not an object"), std::string::npos) << output;
}

TEST_F(Service_endpoints, with_curve_from_a_key_file_the_announcement_says_curve)
{
    const auto key = folder_.path() / "server.priv";
    std::ofstream(key) << ext::zmq::generate_curve_key_pair().secret_key;
    const int udp_port = free_loopback_udp_port();
    auto service = start({"--v2-discovery", "on", "--v2-discovery-endpoint",
                          "udp://127.0.0.1:" + std::to_string(udp_port), "--v2-ser-net-curve", key.string()});
    const auto answer = discover(udp_port, discovery_datagram());
    ASSERT_TRUE(answer) << service->output();
    const auto& control = answer->events(0).discoveredsystemevent().systems(0).services(0);
    ASSERT_EQ(control.security_size(), 1);
    EXPECT_EQ(control.security(0), "curve");

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test
