// The discoverable system node: the record it announces, its resource query
// on the service bus, and its runnable serving a loopback endpoint.
#include "keldo/lyr/msg/sys/discoverable_system_node.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/util/app/application_info.h"

#include "support/captured_log.h"
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"
#include "support/service/service_node_options.h"
#include "support/wait.h"

#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/program_options/parsers.hpp>
#include <gtest/gtest.h>
#include <zmq.hpp>

#include <atomic>
#include <mutex>
#include <thread>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
namespace bpo = boost::program_options;
namespace ip = boost::asio::ip;
using Node = sys::pimpl::Discoverable_system_node;

namespace
{

bpo::variables_map parse(const std::vector<std::string>& arguments)
{
    return keldo::test::parse_system_v2_options(arguments);
}

std::shared_ptr<Node> make_node(const std::vector<std::string>& arguments, bool curve_on = false,
                                std::shared_ptr<sys::Service_bus> bus = nullptr)
{
    return std::make_shared<Node>(Node::Options{system_v2::discovery_option(), system_v2::name_option(),
                                                system_v2::webbuilder_endpoint_option(),
                                                system_v2::webbuilder_option(),
                                                system_v2::discovery_endpoint_option()},
                                  parse(arguments), "tcp://*:12345", "guid-1", std::move(bus), curve_on);
}

} // namespace

TEST(Discoverable_system_node, announces_control_and_events_with_this_machine_and_no_extras_by_default)
{
    const auto node = make_node({});
    EXPECT_TRUE(node->discovery_enabled());
    EXPECT_EQ(node->endpoint(), "udp://*:5555");
    const auto system = node->describe();
    EXPECT_EQ(system.system(), keldo::net::discover::Discoverable::System::SystemV2);
    EXPECT_EQ(system.system_version(), 2u);
    EXPECT_EQ(system.hostname(), ip::host_name());
    EXPECT_EQ(system.guid(), "guid-1");
    EXPECT_EQ(system.hardware_id(), keldo::util::app::this_machine_identifier());
    EXPECT_FALSE(system.has_name());
    EXPECT_FALSE(system.svg_icon().empty());
    ASSERT_EQ(system.services_size(), 2);
    EXPECT_EQ(system.services(0).url(), "tcp://*:12345");
    EXPECT_EQ(system.services(0).urn(), "keldo:service/control");
    EXPECT_EQ(system.services(0).protocol(), v1::Service::P_ZMQ_REP);
    EXPECT_EQ(system.services(0).security_size(), 0);
    EXPECT_EQ(system.services(1).url(), "tcp://*:12346");
    EXPECT_EQ(system.services(1).urn(), "keldo:service/events");
    EXPECT_EQ(system.services(1).protocol(), v1::Service::P_ZMQ_PUB);
}

TEST(Discoverable_system_node, curve_name_and_an_http_web_builder_are_announced)
{
    const auto system = make_node({"--v2-name", "Bench 4", "--v2-webbuilder", "on"}, true)->describe();
    EXPECT_EQ(system.name(), "Bench 4");
    ASSERT_EQ(system.services(0).security_size(), 1);
    EXPECT_EQ(system.services(0).security(0), "curve");
    ASSERT_EQ(system.services_size(), 3);
    const std::string url = "http://" + ip::host_name() + "/webbuilder";
    EXPECT_EQ(system.services(2).url(), url);
    EXPECT_EQ(system.services(2).urn(), "keldo:service/webbuilder");
    ASSERT_EQ(system.services(2).services_size(), 1);
    EXPECT_EQ(system.services(2).services(0).url(), url + "?action=edit&id={id}&type={type}");
    EXPECT_EQ(system.services(2).services(0).urn(), "keldo:service/webbuilder/edit");

    const auto https =
        make_node({"--v2-webbuilder", "on", "--v2-webbuilder-endpoint", "https://*/webbuilder"})->describe();
    EXPECT_EQ(https.services_size(), 2);
    EXPECT_FALSE(make_node({"--v2-discovery", "off"})->discovery_enabled());
}

TEST(Discoverable_system_node, tells_the_resource_manager_its_endpoint_once_the_nodes_are_created)
{
    auto bus = std::make_shared<sys::Service_bus>();
    std::mutex mutex;
    std::vector<v1::MessageBase> queries;
    sys::Node watcher("RPC_SERVICE", bus, {v1::REMOTE_PROCEDURE_CALL},
                      [&](const sys::Message_ptr& m)
                      {
                          const std::lock_guard<std::mutex> lock(mutex);
                          queries.push_back(*m->message->read());
                      });
    const auto node = make_node({"--v2-discovery-endpoint", "udp://*:6001"}, false, bus);
    node->on_layer_event(sys::Layer_event::Started);
    node->on_layer_event(sys::Layer_event::Nodes_created);
    ASSERT_TRUE(keldo::test::wait_until(
        [&]
        {
            const std::lock_guard<std::mutex> lock(mutex);
            return !queries.empty();
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    watcher.detach();
    ASSERT_EQ(queries.size(), 1u);
    const auto& body = queries[0].request().GetExtension(v1::RPCRequestMessage::RPCRequest);
    EXPECT_EQ(body.recipient(), "keldo::xtn::rsm::Resource_manager");
    ASSERT_EQ(body.requests_size(), 1);
    EXPECT_EQ(body.requests(0).method(), "query_resource_manager");
    ASSERT_EQ(body.requests(0).args_size(), 3);
    EXPECT_EQ(body.requests(0).args(0), "keldo::lyr::msg::sys::pimpl::Discoverable_system_node");
    EXPECT_EQ(body.requests(0).args(1), "udp://*:6001");
    EXPECT_EQ(body.requests(0).args(2), "65541");
}

TEST(Discoverable_system_node, its_runnable_answers_datagrams_until_stopped)
{
    boost::asio::io_context probe;
    const auto port = keldo::test::free_loopback_udp_port();
    const auto node = make_node({"--v2-discovery-endpoint", "udp://127.0.0.1:" + std::to_string(port)});
    const auto runnable = node->runnable();
    EXPECT_EQ(runnable->type(), keldo::run::Runnable::blocking);
    std::atomic<bool> returned{false};
    std::thread serving(
        [&]
        {
            runnable->start();
            returned = true;
        });

    zmq::context_t context;
    zmq::socket_t pull(context, zmq::socket_type::pull);
    pull.set(zmq::sockopt::linger, 0);
    pull.set(zmq::sockopt::rcvtimeo, 200);
    const int pull_port = keldo::test::free_loopback_port();
    pull.bind("tcp://127.0.0.1:" + std::to_string(pull_port));
    const std::string datagram =
        R"({"Request": {"Id": 1, "Type": 79, )"
        R"("keldo.pb.controlmessages.v1.DiscoverSystemsRequestMessage.DiscoverSystemRequest": )"
        R"({"hostname": "localhost", "services": [{"url": "tcp://*:)" +
        std::to_string(pull_port) + R"(", "protocol": "P_ZMQ_PULL"}]}}})";
    ip::udp::socket client(probe, ip::udp::endpoint(ip::address_v4::loopback(), 0));
    zmq::message_t part;
    const bool answered = keldo::test::wait_until(
        [&]
        {
            client.send_to(boost::asio::buffer(datagram),
                           ip::udp::endpoint(ip::address_v4::loopback(), port));
            return pull.recv(part).has_value();
        });
    runnable->stop();
    serving.join();
    EXPECT_TRUE(returned);
    ASSERT_TRUE(answered);
    v1::MessageBase answer;
    ASSERT_TRUE(answer.ParseFromArray(part.data(), static_cast<int>(part.size())));
    ASSERT_EQ(answer.events_size(), 1);
    EXPECT_EQ(answer.events(0).discoveredsystemevent().systems(0).guid(), "guid-1");
}

TEST(Discoverable_system_node, a_taken_endpoint_is_logged_and_serving_returns)
{
    keldo::test::Captured_log log;
    boost::asio::io_context probe;
    ip::udp::socket taken(probe, ip::udp::endpoint(ip::address_v4::loopback(), 0));
    const auto node = make_node(
        {"--v2-discovery-endpoint", "udp://127.0.0.1:" + std::to_string(taken.local_endpoint().port())});
    node->serve();
    bool logged = false;
    for (const auto& message : log.messages())
        logged = logged || message.rfind("Exception while starting discoverable: bind", 0) == 0;
    EXPECT_TRUE(logged);
}
