// Two Nice gateways, master and slave of one session, in two real services
// inside a network namespace of the test's own (libnice leaves loopback out
// of its host candidates, so a veth pair carries a test address): they meet
// through the signalling fixture and then carry containers both ways. The
// test moves itself into the namespace, so that everything it starts lives
// there and nothing leaves it.
#include "keldo/cmp/component_context.h"
#include "keldo/ext/nice/nice_controller.h"
#include "keldo/ext/nice/pb/ControlMessages.pb.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "started_pipeline.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"
#include "support/peers/free_port.h"
#include "support/peers/network_namespace.h"
#include "support/peers/signalling_fixture.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <zmq.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
namespace rtc = Keldo::RTC::ControlMessages;
using namespace std::chrono_literals;
using keldo::test::component;
using keldo::test::connection;
using keldo::test::property;

const std::string test_address = "10.203.0.1";
const std::string session = "session-1";

std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A service whose pipeline is: Pull reader -> gateway -> Push writer.
class Gateway_service
{
  public:
    Gateway_service(const fs::path& folder, const std::string& name, bool master,
                    const std::string& gateway_extra, int signalling_request, int signalling_publish)
        : name_(name), service_(folder)
    {
        fs::create_directories(folder);
        in_port_ = keldo::test::free_loopback_port();
        out_port_ = keldo::test::free_loopback_port();
        const auto endpoint = [](const std::string& behavior, int port)
        {
            return property("network_behavior", behavior) + property("host", "127.0.0.1") +
                   property("port", std::to_string(port));
        };
        const std::string text = keldo::test::v2_pipeline(
            component(1, "in", "keldo::cmp::plg::network::reader::Network_reader",
                      endpoint("pull", in_port_)) +
            component(2, name, "keldo::cmp::plg::network::nice::Nice_gateway",
                      property("signaling_server", "127.0.0.1") +
                          property("signaling_request_port", std::to_string(signalling_request)) +
                          property("signaling_subscribe_port", std::to_string(signalling_publish)) +
                          property("master", master ? "1" : "0") + property("session_id", session) +
                          gateway_extra) +
            component(3, "out", "keldo::cmp::plg::network::writer::Network_writer",
                      endpoint("Push", out_port_)) +
            connection(1, "output", 2, "input") + connection(2, "output", 3, "input"));
        process_ = keldo::test::start_service_with_pipeline(service_, folder / "gateway.kdp", text);
    }

    std::string output() const { return process_->output(); }
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = 60s) const
    {
        return process_->wait_for_output(text, limit);
    }
    // How often the text was logged.
    std::size_t count(const std::string& text) const { return count_of(output(), text); }
    bool wait_for_count(const std::string& text, std::size_t count,
                        std::chrono::milliseconds limit = 60s) const
    {
        return keldo::test::wait_until([&] { return this->count(text) >= count; }, limit);
    }
    // The gateway's identifier: the hardware id, "::" and its instance id.
    std::string identifier() const
    {
        const std::string text = output();
        const auto end = text.find("::" + name_ + "] SetState");
        const auto begin = text.rfind('[', end);
        return end == std::string::npos ? std::string()
                                        : text.substr(begin + 1, end + 2 + name_.size() - begin - 1);
    }
    std::string set_state(const std::string& from, const std::string& to) const
    {
        return "::" + name_ + "] SetState :: " + from + " --> " + to;
    }
    int in_port() const { return in_port_; }
    int out_port() const { return out_port_; }

  private:
    std::string name_;
    keldo::test::Controlled_service service_;
    std::unique_ptr<keldo::test::Service_process> process_;
    int in_port_ = 0;
    int out_port_ = 0;
};

class Nice_link : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        namespace_ = std::make_unique<keldo::test::Network_namespace>();
        if (!namespace_->available() || !namespace_->add_veth(test_address + "/24") || !namespace_->enter())
            GTEST_SKIP() << "no network namespace of the test's own: " << namespace_->error();
        request_port_ = keldo::test::free_loopback_port();
        publish_port_ = keldo::test::free_loopback_port();
        fixture_ = std::make_unique<keldo::test::Signalling_fixture>(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT,
                                                                     KELDO_TEST_SIGNALLING_SERVER,
                                                                     request_port_, publish_port_);
        ASSERT_TRUE(fixture_->ready());
    }

    std::unique_ptr<Gateway_service> gateway(const std::string& name, bool master,
                                             const std::string& extra = {})
    {
        return std::make_unique<Gateway_service>(root_.path() / name, name, master, extra, request_port_,
                                                 publish_port_);
    }

    // A slave gateway of the session in this process, started; null when it
    // did not initialize or start.
    std::shared_ptr<keldo::cmp::Component> started_slave(const std::string& name)
    {
        std::shared_ptr<keldo::cmp::Component> slave = keldo::test::create_plugin("network_nice", name);
        keldo::test::set_value(*slave, "signaling_server", std::string("127.0.0.1"));
        keldo::test::set_value(*slave, "signaling_request_port", std::int32_t{request_port_});
        keldo::test::set_value(*slave, "signaling_subscribe_port", std::int32_t{publish_port_});
        keldo::test::set_value(*slave, "session_id", session);
        keldo::cmp::Component_context context;
        context.add("hardware_id", std::string("machine"));
        if (!slave->initialize_component(context) || !slave->start_component())
            return nullptr;
        return slave;
    }

    // A signalling Hangup under the identifier, republished by the fixture.
    void publish_hangup(const std::string& identifier)
    {
        ::zmq::socket_t request(zmq_, ZMQ_REQ);
        request.set(::zmq::sockopt::linger, 0);
        request.connect("tcp://127.0.0.1:" + std::to_string(request_port_));
        rtc::MessageBase message;
        auto& signalling = *message.mutable_request()->mutable_signaling();
        signalling.set_sessionid(session);
        signalling.set_identifier(identifier);
        signalling.mutable_hangup();
        request.send(::zmq::buffer(message.SerializeAsString()), ::zmq::send_flags::none);
        ::zmq::message_t reply;
        ASSERT_TRUE(request.recv(reply, ::zmq::recv_flags::none));
    }

    // A container of the size into one service, out of the other, unchanged.
    void crosses(const Gateway_service& from, const Gateway_service& to, std::size_t size)
    {
        ::zmq::socket_t push(zmq_, ZMQ_PUSH);
        push.set(::zmq::sockopt::linger, 0);
        push.connect("tcp://127.0.0.1:" + std::to_string(from.in_port()));
        ::zmq::socket_t pull(zmq_, ZMQ_PULL);
        pull.set(::zmq::sockopt::linger, 0);
        // The writer's Push connects.
        pull.bind("tcp://127.0.0.1:" + std::to_string(to.out_port()));
        pbc::BaseType sent;
        sent.set_sourceid("size-" + std::to_string(size));
        sent.add_data()->set_buffer(std::string(size, 'n'));
        const std::string bytes = sent.SerializeAsString();
        push.send(::zmq::buffer(bytes), ::zmq::send_flags::none);
        ::zmq::pollitem_t item{pull.handle(), 0, ZMQ_POLLIN, 0};
        ASSERT_GT(::zmq::poll(&item, 1, 20s), 0) << size << "\n" << from.output() << "\n" << to.output();
        ::zmq::message_t frame;
        ASSERT_TRUE(pull.recv(frame, ::zmq::recv_flags::none));
        EXPECT_EQ(frame.to_string(), bytes) << size;
    }

    std::unique_ptr<keldo::test::Network_namespace> namespace_;
    keldo::test::Temporary_folder root_;
    int request_port_ = 0;
    int publish_port_ = 0;
    std::unique_ptr<keldo::test::Signalling_fixture> fixture_;
    ::zmq::context_t zmq_{1};
};

TEST_F(Nice_link, master_and_slave_reach_active_carry_containers_both_ways_and_renegotiate_after_a_hangup)
{
    const auto master = gateway("gateway_master", true);
    const auto slave = gateway("gateway_slave", false);
    for (const auto* side : {master.get(), slave.get()})
        ASSERT_TRUE(side->wait_for(side->set_state("OpenConnection", "Active"))) << side->output();
    // The way there, in order, and the slave's offers.
    for (const auto* side : {master.get(), slave.get()})
    {
        const std::string text = side->output();
        std::size_t at = 0;
        for (const auto& [from, to] :
             std::vector<std::pair<std::string, std::string>>{{"Start", "Start"},
                                                              {"Start", "Initialize"},
                                                              {"Initialize", "Hangup"},
                                                              {"Hangup", "Register"},
                                                              {"Register", "WaitForCandidates"},
                                                              {"WaitForCandidates", "AnswerIce"},
                                                              {"AnswerIce", "OpenConnection"},
                                                              {"OpenConnection", "Active"}})
        {
            at = text.find(side->set_state(from, to), at);
            ASSERT_NE(at, std::string::npos) << from << " --> " << to << "\n" << text;
        }
    }
    EXPECT_NE(slave->output().find("Sending Offer..."), std::string::npos);
    EXPECT_EQ(master->output().find("Sending Offer..."), std::string::npos);

    for (const std::size_t size :
         {std::size_t{1}, std::size_t{1000}, std::size_t{100000}, std::size_t{1000000}})
    {
        crosses(*master, *slave, size);
        crosses(*slave, *master, size);
    }

    // A hangup of somebody else leaves the link up.
    publish_hangup("somebody::else");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(master->count("--> CloseConnection"), 0u);
    EXPECT_EQ(slave->count("--> CloseConnection"), 0u);
    crosses(*master, *slave, 10);

    // A signalling server that goes and comes back, and then the master's
    // hangup: both close, go through Initialize and are Active again.
    fixture_->kill();
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(fixture_->start());
    // Until the subscriptions of both sides have come back to the new server:
    // a hangup of somebody else reaches each of them again. Otherwise the
    // slave's own hangup, when it closes, may reach the server before the
    // master listens again, and the master goes on until its ICE check fails.
    const std::string dropped = "Hangup from 'somebody::else' dropped: not the peer.";
    const std::size_t master_dropped = master->count(dropped);
    const std::size_t slave_dropped = slave->count(dropped);
    for (int attempt = 0;
         attempt < 20 && (master->count(dropped) == master_dropped || slave->count(dropped) == slave_dropped);
         ++attempt)
    {
        publish_hangup("somebody::else");
        master->wait_for_count(dropped, master_dropped + 1, 1s);
        slave->wait_for_count(dropped, slave_dropped + 1, 1s);
    }
    ASSERT_GT(master->count(dropped), master_dropped) << master->output();
    ASSERT_GT(slave->count(dropped), slave_dropped) << slave->output();
    publish_hangup(master->identifier());
    for (const auto* side : {master.get(), slave.get()})
    {
        ASSERT_TRUE(side->wait_for(side->set_state("CloseConnection", "Initialize"))) << side->output();
        ASSERT_TRUE(side->wait_for_count(side->set_state("OpenConnection", "Active"), 2)) << side->output();
    }
    crosses(*slave, *master, 1000);
    crosses(*master, *slave, 1000);
}

// coturn as STUN server with a long-term user: the right account gives a
// relay candidate in the description that reaches the signalling server; a
// wrong password still completes gathering, without one.
TEST_F(Nice_link, a_relay_account_of_the_stun_server_adds_a_relay_candidate)
{
    const keldo::test::Temporary_folder turn;
    const int turn_port = keldo::test::free_loopback_port();
    keldo::test::Service_process turnserver(
        "/usr/bin/turnserver",
        {"-n", "--listening-ip=" + test_address, "--listening-port=" + std::to_string(turn_port),
         "--relay-ip=" + test_address, "--min-port=49200", "--max-port=49400", "--lt-cred-mech",
         "--user=keldo:turn-secret", "--realm=keldo.test", "--no-tls", "--no-dtls", "--no-cli",
         "--log-file=stdout", "--simple-log", "--db=" + (turn.path() / "turndb").string(),
         "--pidfile=" + (turn.path() / "pid").string()},
        turn.path());
    std::this_thread::sleep_for(1s);
    for (const auto& [password, relayed] :
         std::vector<std::pair<std::string, bool>>{{"turn-secret", true}, {"wrong", false}})
    {
        ASSERT_TRUE(fixture_->start());
        const std::string stun = property("stun_server", test_address) +
                                 property("stun_port", std::to_string(turn_port)) +
                                 property("relay_username", "keldo") + property("relay_password", password);
        const std::string round = relayed ? "relayed" : "refused";
        const auto master = gateway("master_" + round, true, stun);
        const auto slave = gateway("slave_" + round, false, stun);
        ASSERT_TRUE(keldo::test::wait_until([&] { return count_of(fixture_->output(), "\nsdp ") >= 2; }, 60s))
            << fixture_->output() << master->output() << turnserver.output();
        const std::string sdp = fixture_->output();
        EXPECT_EQ(sdp.find("typ relay") != std::string::npos, relayed) << password << "\n" << sdp;
        EXPECT_NE(sdp.find("typ host"), std::string::npos);
        // The password never shows in the log.
        EXPECT_EQ(master->output().find(password), std::string::npos);
        EXPECT_EQ(slave->output().find(password), std::string::npos);
    }
}

// The slave offers and offers; its stop still returns once the step under way is done.
TEST_F(Nice_link, stop_returns_while_the_peer_never_answered)
{
    keldo::test::Captured_log log;
    const auto slave = started_slave("lonely");
    ASSERT_TRUE(slave);
    ASSERT_TRUE(keldo::test::wait_until([&] { return log.contains("Sending Offer..."); }, 30s));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(slave->stop_component());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(log.contains("[machine::lonely] SetState :: AnswerIce --> Exit") ||
                log.contains("[machine::lonely] SetState :: Exit --> Exit"))
        << testing::PrintToString(log.messages());
}

// A peer whose payloads are no containers, a thousand of them: the gateway
// tells it in a few lines, the last with the count, and goes on.
TEST_F(Nice_link, a_flood_of_payloads_that_do_not_parse_is_told_in_a_few_lines_with_its_count)
{
    keldo::test::Captured_log log;
    {
        const auto slave = started_slave("junk_slave");
        ASSERT_TRUE(slave);
        keldo::ext::nice::NiceController peer("127.0.0.1", static_cast<std::uint16_t>(request_port_),
                                              static_cast<std::uint16_t>(publish_port_), "", 3478, true,
                                              "test::peer", session);
        peer.start();
        ASSERT_TRUE(keldo::test::wait_until(
            [&] { return peer.state() == keldo::ext::nice::NiceController::Active; }, 60s))
            << testing::PrintToString(log.messages());
        const std::string junk = "\xff\xff\xff not a container";
        int sent = 0;
        for (int i = 0; i < 1000; ++i)
            sent += peer.send(junk.data(), junk.size()) ? 1 : 0;
        EXPECT_EQ(sent, 1000);
        keldo::test::wait_until([&] { return log.mentions("Unable to parse protobuf message"); }, 10s);
        std::this_thread::sleep_for(2s);
        peer.stop();
        EXPECT_TRUE(slave->stop_component());
    }
    std::string output;
    for (const auto& line : log.lines())
        output += line + "\n";
    EXPECT_EQ(keldo::test::flood_report_problem(output, "junk_slave: Unable to parse protobuf message"), "");
}

} // namespace
