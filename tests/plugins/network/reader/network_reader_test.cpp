#include "network_test_messages.h"

#include "keldo/cmp/component_context.h"
#include "keldo/exception.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/data/hex_text.h"
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"
#include "support/peers/socat_peer.h"
#include "support/resident_memory.h"
#include "support/wait.h"

#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using keldo::test::Component_outputs;
using keldo::test::wait_until;
using namespace std::chrono_literals;

const std::string reader_plugin = "network_reader";

class Reader_test : public ::testing::Test
{
  protected:
    // A reader of the behaviour on 127.0.0.1 and the port.
    std::shared_ptr<keldo::cmp::Component> reader(const std::string& behavior, const std::string& protocol,
                                                  std::uint32_t port)
    {
        auto made = keldo::test::create_plugin(reader_plugin, "r");
        keldo::test::set_value(*made, "network_behavior", behavior);
        keldo::test::set_value(*made, "protocol", protocol);
        keldo::test::set_value(*made, "port", port);
        return made;
    }

    void TearDown() override
    {
        for (const auto& started : started_)
            started->stop_component();
    }

    // Initialized and started, with its outputs recorded.
    Component_outputs& run(const std::shared_ptr<keldo::cmp::Component>& component)
    {
        EXPECT_TRUE(component->initialize_component(context_));
        outputs_.push_back(std::make_unique<Component_outputs>(*component));
        EXPECT_TRUE(component->start_component());
        started_.push_back(component);
        return *outputs_.back();
    }

    keldo::cmp::Component_context context_;
    std::vector<std::unique_ptr<Component_outputs>> outputs_;
    std::vector<std::shared_ptr<keldo::cmp::Component>> started_;
};

TEST_F(Reader_test, describes_itself_with_its_seven_properties_and_refuses_stored_values)
{
    const auto made = keldo::test::create_plugin(reader_plugin, "r");
    EXPECT_EQ(made->get_component_info().type_name(), "keldo::cmp::plg::network::reader::Network_reader");
    for (const auto& [key, value] : std::vector<std::pair<std::string, keldo::cmp::Property_value>>{
             {"host", std::string("127.0.0.1")},
             {"port", std::uint32_t{0}},
             {"protocol", std::string("tcp")},
             {"incoming_format", std::string("Keldo")},
             {"network_behavior", std::string("subscribe")},
             {"timeout_strategy", std::string("none")},
             {"branch", std::uint32_t{0}}})
        EXPECT_EQ(made->properties().get_property(key)->get_value(), value) << key;
    EXPECT_THROW(made->properties().get_property("protocol")->set_value(std::string("ws")),
                 keldo::cmp::Bad_property_value);
    keldo::cmp::Property_id_to_value_map values;
    values["instance_id"].values = {"stored"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    EXPECT_THROW(keldo::test::create_plugin(reader_plugin, "r", &values),
                 keldo::cmp::Component_construction_from_properties_not_supported);
}

TEST_F(Reader_test, read_over_tcp_turns_each_text_into_one_ascii_message_of_stream_0)
{
    const int port = keldo::test::free_loopback_port();
    auto& outputs = run(reader("Read", "tcp", port));
    ASSERT_EQ(keldo::test::socat_send("hello\\n", "TCP:127.0.0.1:" + std::to_string(port)), 0);
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 1; }));
    const auto& message = keldo::test::container_of(outputs.on("output")[0]);
    EXPECT_EQ(message.sourceid(), "r");
    ASSERT_EQ(message.data_size(), 1);
    EXPECT_EQ(message.data(0).buffer(), "hello\n");
    ASSERT_EQ(message.data(0).streamindices_size(), 1);
    EXPECT_EQ(message.data(0).streamindices(0), "0");
    EXPECT_EQ(message.data(0).metadata().codec().majortype(), keldo::test::pbc::data::Codec::TEXT);
    EXPECT_EQ(message.data(0).metadata().codec().textencoding(), keldo::test::pbc::data::Codec::ASCII);
    EXPECT_EQ(message.coordinates_size(), 1);
}

TEST_F(Reader_test, read_over_udp_turns_each_datagram_into_a_text_of_at_most_4096_bytes)
{
    const int port = keldo::test::free_loopback_udp_port();
    auto& outputs = run(reader("Read", "udp", port));
    // Each text one datagram: sent from a pipe, socat may split 5000 bytes
    // into two reads and so into two datagrams.
    boost::asio::io_context context;
    boost::asio::ip::udp::socket sender(context, boost::asio::ip::udp::v4());
    const boost::asio::ip::udp::endpoint to(boost::asio::ip::make_address("127.0.0.1"),
                                            static_cast<unsigned short>(port));
    for (const std::string& text : {std::string(5000, 'y'), std::string("short")})
        ASSERT_EQ(sender.send_to(boost::asio::buffer(text), to), text.size());
    ASSERT_TRUE(wait_until([&] { return outputs.count() >= 2; }));
    EXPECT_EQ(outputs.count(), 2u);
    EXPECT_EQ(keldo::test::container_of(outputs.on("output")[0]).data(0).buffer(), std::string(4096, 'y'));
    EXPECT_EQ(keldo::test::container_of(outputs.on("output")[1]).data(0).buffer(), "short");
}

TEST_F(Reader_test, servers_that_cannot_listen_fail_the_initialization_with_the_step_that_failed)
{
    keldo::test::Captured_log log;
    const auto logged = [&](const std::string& part)
    {
        for (const auto& message : log.messages())
            if (message.find(part) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_FALSE(reader("Read", "tcp", 70000)->initialize_component(context_));
    EXPECT_FALSE(reader("Read", "udp", 70000)->initialize_component(context_));
    EXPECT_TRUE(logged("Exception during initialization: keldo: Cast to failed."))
        << testing::PrintToString(log.messages());
    const int port = keldo::test::free_loopback_port();
    auto first = reader("Read", "tcp", port);
    ASSERT_TRUE(first->initialize_component(context_));
    EXPECT_FALSE(reader("Read", "tcp", port)->initialize_component(context_));
    EXPECT_TRUE(logged("Exception during initialization: bind")) << testing::PrintToString(log.messages());
}

// Frames that are no complete container (random bytes, no SourceId, two
// parts) give nothing; the receiver goes on with the next.
TEST_F(Reader_test, pull_emits_each_complete_container_and_drops_what_is_not_one)
{
    const int port = keldo::test::free_loopback_port();
    auto& outputs = run(reader("pull", "tcp", port));
    ::zmq::context_t context(1);
    ::zmq::socket_t push(context, ZMQ_PUSH);
    push.connect("tcp://127.0.0.1:" + std::to_string(port));
    push.send(::zmq::buffer(std::string("\xff\xfe random")), ::zmq::send_flags::none);
    keldo::test::pbc::BaseType nameless;
    nameless.add_data()->set_buffer("x");
    const std::string partial = nameless.SerializePartialAsString();
    push.send(::zmq::buffer(partial), ::zmq::send_flags::none);
    push.send(::zmq::buffer(std::string("a")), ::zmq::send_flags::sndmore);
    push.send(::zmq::buffer(keldo::test::container("two parts")->SerializeAsString()),
              ::zmq::send_flags::none);
    for (int i = 0; i < 3; ++i)
        keldo::test::send_container(push, *keldo::test::container("s" + std::to_string(i), "t"));
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 3; }));
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(outputs.count(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(keldo::test::container_of(outputs.on("output")[i]).sourceid(), "s" + std::to_string(i));
}

// The fast strategy makes a silent socket anew after 10 empty polls of 500 ms.
TEST_F(Reader_test, the_fast_timeout_strategy_reconfigures_a_silent_socket_after_five_seconds)
{
    auto subscriber = reader("subscribe", "tcp", keldo::test::free_loopback_port());
    keldo::test::set_value(*subscriber, "timeout_strategy", std::string("fast"));
    const std::string reconfiguring = "Zmq-server reconfiguring zmq socket";
    {
        keldo::test::Captured_log early;
        run(subscriber);
        std::this_thread::sleep_for(4500ms);
        subscriber->stop_component();
        EXPECT_FALSE(early.contains(reconfiguring)) << testing::PrintToString(early.messages());
    }

    keldo::test::Captured_log later;
    subscriber->initialize_component(context_);
    subscriber->start_component();
    std::this_thread::sleep_for(5600ms);
    subscriber->stop_component();
    EXPECT_TRUE(later.contains(reconfiguring)) << testing::PrintToString(later.messages());
}

// The engine starts a stopped pipeline's components again without
// initialize: each receiving path (and the writer's TCP server) must then
// receive again.
TEST_F(Reader_test, every_receiving_path_receives_again_after_stop_and_start)
{
    struct Case
    {
        std::string name;
        std::string behavior;
        std::string protocol;
        // Sends one probe to the started component; true once it came through.
        std::function<bool(int port, keldo::cmp::Component& component, Component_outputs& outputs)> probe;
    };
    const auto arrived = [](Component_outputs& outputs)
    { return wait_until([&] { return outputs.count() > 0; }); };
    ::zmq::context_t zmq(1);
    const std::vector<Case> cases = {
        {"Read over tcp", "Read", "tcp",
         [&](int port, keldo::cmp::Component&, Component_outputs& outputs)
         {
             return keldo::test::socat_send("probe\\n", "TCP:127.0.0.1:" + std::to_string(port)) == 0 &&
                    arrived(outputs);
         }},
        {"Read over udp", "Read", "udp",
         [&](int port, keldo::cmp::Component&, Component_outputs& outputs)
         {
             // Until the socket is bound again: the start is on its way.
             boost::asio::io_context io;
             boost::asio::ip::udp::socket sender(io, boost::asio::ip::udp::v4());
             return wait_until(
                 [&]
                 {
                     sender.send_to(
                         boost::asio::buffer(std::string("probe")),
                         {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
                     return outputs.count() > 0;
                 });
         }},
        {"pull", "pull", "tcp",
         [&](int port, keldo::cmp::Component&, Component_outputs& outputs)
         {
             ::zmq::socket_t push(zmq, ZMQ_PUSH);
             push.set(::zmq::sockopt::linger, 0);
             push.connect("tcp://127.0.0.1:" + std::to_string(port));
             keldo::test::send_container(push, *keldo::test::container("probe", "t"));
             return arrived(outputs);
         }},
        {"subscribe", "subscribe", "tcp",
         [&](int port, keldo::cmp::Component&, Component_outputs& outputs)
         {
             ::zmq::socket_t publisher(zmq, ZMQ_PUB);
             publisher.set(::zmq::sockopt::linger, 0);
             publisher.bind("tcp://127.0.0.1:" + std::to_string(port));
             // Until the subscription has reached the publisher.
             return wait_until(
                 [&]
                 {
                     keldo::test::send_container(publisher, *keldo::test::container("probe", "t"));
                     return outputs.count() > 0;
                 });
         }},
        {"Server_fast of the writer", "Server_fast", "tcp",
         [&](int port, keldo::cmp::Component& component, Component_outputs&)
         {
             const auto peer = keldo::test::Socat_peer::tcp_reader(port);
             return wait_until(
                 [&]
                 {
                     component.receive(
                         "input", keldo::test::base_type_message(keldo::test::container("s", "probe")), {});
                     return peer->received().find("probe") != std::string::npos;
                 });
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int port =
            c.protocol == "udp" ? keldo::test::free_loopback_udp_port() : keldo::test::free_loopback_port();
        auto component = c.behavior == "Server_fast" ? keldo::test::create_plugin("network_writer", "w")
                                                     : reader(c.behavior, c.protocol, port);
        if (c.behavior == "Server_fast")
        {
            keldo::test::set_value(*component, "network_behavior", c.behavior);
            keldo::test::set_value(*component, "host", std::string("127.0.0.1"));
            keldo::test::set_value(*component, "port", static_cast<std::uint32_t>(port));
        }
        auto& outputs = run(component);
        ASSERT_TRUE(component->stop_component());
        ASSERT_TRUE(component->start_component());
        EXPECT_TRUE(c.probe(port, *component, outputs));
        component->stop_component();
    }
}

// A frame beyond the size limit (64 MiB unless set) is refused before it is
// taken into memory, with its connection. A subscriber, which libzmq does
// not connect again after that, makes its socket anew and counts the drop.
TEST_F(Reader_test, a_frame_beyond_the_size_limit_is_dropped_before_it_fills_the_memory)
{
    struct Case
    {
        std::string behavior;
        std::string peer;
        bool counted;
    };
    const std::string probe = keldo::test::container("probe", "t")->SerializeAsString();
    for (const auto& c : std::vector<Case>{{"pull", "push", false}, {"subscribe", "pub", true}})
    {
        SCOPED_TRACE(c.behavior);
        keldo::test::Captured_log log;
        const int port = keldo::test::free_loopback_port();
        auto& outputs = run(reader(c.behavior, "tcp", port));
        const std::size_t before = keldo::test::resident_bytes();
        ASSERT_TRUE(keldo::test::reset_peak_resident());
        const std::string command = "/usr/bin/python3 " KELDO_TEST_SOURCE_DIR "/oversized_frame_peer.py " +
                                    c.peer + " tcp://127.0.0.1:" + std::to_string(port) + " 160000000 " +
                                    keldo::test::hex_text(probe);
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_LT(keldo::test::peak_resident_bytes() - std::min(before, keldo::test::peak_resident_bytes()),
                  64u * 1024 * 1024 + 48u * 1024 * 1024);
        ASSERT_GT(outputs.count(), 0u) << "the probes after the big frame arrive";
        EXPECT_EQ(keldo::test::container_of(outputs.on("output")[0]).sourceid(), "probe");
        EXPECT_EQ(log.mentions("1 message(s) larger than 67108864 bytes (max_message_size) were dropped"),
                  c.counted)
            << testing::PrintToString(log.messages());
    }
}

// A peer can send frames that do not decode as fast as it likes: they are
// counted in one Warning per 10 s, and their total told at the stop.
TEST_F(Reader_test, frames_that_do_not_decode_are_counted_not_logged_one_by_one)
{
    keldo::test::Captured_log log(keldo::log::Severity::Warning);
    const int port = keldo::test::free_loopback_port();
    const auto component = reader("pull", "tcp", port);
    auto& outputs = run(component);
    ::zmq::context_t context(1);
    ::zmq::socket_t push(context, ZMQ_PUSH);
    push.connect("tcp://127.0.0.1:" + std::to_string(port));
    for (int i = 0; i < 20000; ++i)
        push.send(::zmq::buffer(std::string("\xff\xfe noise")), ::zmq::send_flags::none);
    keldo::test::send_container(push, *keldo::test::container("after", "t"));
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 1; }, std::chrono::seconds(30)));
    component->stop_component();
    EXPECT_EQ(log.messages().size(), 2u) << testing::PrintToString(log.messages());
    EXPECT_TRUE(log.mentions("1 message(s) that do not decode were dropped (1 so far)."));
    EXPECT_TRUE(log.mentions("20000 message(s) in all that do not decode were dropped."));
}

} // namespace
