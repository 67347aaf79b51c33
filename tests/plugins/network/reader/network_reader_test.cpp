#include "network_test_messages.h"

#include "keldo/cmp/component_context.h"
#include "keldo/exception.h"

#include "support/captured_log.h"
#include "support/component_outputs.h"
#include "support/free_port.h"
#include "support/free_udp_port.h"
#include "support/plugin_components.h"
#include "support/socat_peer.h"
#include "support/wait.h"

#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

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
    testing::internal::CaptureStdout();
    run(subscriber);
    std::this_thread::sleep_for(4500ms);
    subscriber->stop_component();
    const std::string early = testing::internal::GetCapturedStdout();
    EXPECT_EQ(early.find("Zmq-server reconfiguring zmq socket"), std::string::npos) << early;

    testing::internal::CaptureStdout();
    subscriber->initialize_component(context_);
    subscriber->start_component();
    std::this_thread::sleep_for(5600ms);
    subscriber->stop_component();
    const std::string later = testing::internal::GetCapturedStdout();
    EXPECT_NE(later.find("Zmq-server reconfiguring zmq socket"), std::string::npos) << later;
}

} // namespace
