// Writer and reader end to end between two real services on 127.0.0.1: the
// test pushes containers into the first service (a Pull reader), whose writer
// sends them to the reader of the second service, whose Push writer hands
// them back to the test.
#include "network_test_messages.h"

#include "started_pipeline.h"

#include "support/component/pipeline_text.h"
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"
#include "support/resident_memory.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using keldo::test::component;
using keldo::test::connection;
using keldo::test::property;

const std::string reader_type = "keldo::cmp::plg::network::reader::Network_reader";
const std::string writer_type = "keldo::cmp::plg::network::writer::Network_writer";

std::string endpoint_properties(const std::string& behavior, const std::string& protocol, int port)
{
    return property("network_behavior", behavior) + property("protocol", protocol) +
           property("host", "127.0.0.1") + property("port", std::to_string(port));
}

// A service whose pipeline is reader -> writer. The relay runs the
// synchronous engine unless asked: the executor engine drops deliveries
// beyond ten waiting for one sender, and most of the bursts here are meant
// to test the transport, not that bound.
class Relay
{
  public:
    Relay(const fs::path& folder, const std::string& reader_properties, const std::string& writer_properties,
          bool synchronous = true)
        : service_(folder)
    {
        fs::create_directories(folder);
        const std::string text = keldo::test::v2_pipeline(
            component(1, "reader", reader_type, reader_properties) +
            component(2, "writer", writer_type, writer_properties) + connection(1, "output", 2, "input"));
        process_ = keldo::test::start_service_with_pipeline(
            service_, folder / "relay.kdp", text,
            synchronous ? std::vector<std::string>{"--v2-synchronous-scheduler-engine"}
                        : std::vector<std::string>{});
    }

    std::string output() const { return process_->output(); }
    void stop_pipeline()
    {
        keldo::test::Checked_control_requests(service_.control(), 20000)
            .request(keldo::pb::controlmessages::v1::STOP_PIPELINE);
    }
    bool wait_for_output(const std::string& text) const { return process_->wait_for_output(text); }

  private:
    keldo::test::Controlled_service service_;
    std::unique_ptr<keldo::test::Service_process> process_;
};

class Network_services : public ::testing::Test
{
  protected:
    Network_services() : push_(zmq_, ZMQ_PUSH), pull_(zmq_, ZMQ_PULL)
    {
        push_.set(::zmq::sockopt::linger, 0);
        pull_.set(::zmq::sockopt::linger, 0);
        pull_port_ = keldo::test::free_loopback_port();
        pull_.bind("tcp://127.0.0.1:" + std::to_string(pull_port_));
        push_port_ = keldo::test::free_loopback_port();
        push_.connect("tcp://127.0.0.1:" + std::to_string(push_port_));
    }

    // The first service, between the test's push and a writer of the behaviour.
    std::unique_ptr<Relay> first(const std::string& writer_properties)
    {
        return std::make_unique<Relay>(root_.path() / "first", endpoint_properties("pull", "tcp", push_port_),
                                       writer_properties);
    }
    // The second service, between a reader of the behaviour and the test's pull.
    std::unique_ptr<Relay> second(const std::string& reader_properties)
    {
        return std::make_unique<Relay>(root_.path() / "second", reader_properties,
                                       endpoint_properties("Push", "tcp", pull_port_));
    }

    // Pushes the warm-up container until one comes back (the publisher's
    // subscriber may join late), then drains what is still on its way.
    bool warm_up()
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            keldo::test::send_container(push_, *keldo::test::container("warm", "warm"));
            if (keldo::test::receive_container(pull_, 200ms))
            {
                while (keldo::test::receive_container(pull_, 500ms))
                {
                }
                return true;
            }
        }
        return false;
    }

    keldo::test::Temporary_folder root_;
    ::zmq::context_t zmq_{1};
    ::zmq::socket_t push_;
    ::zmq::socket_t pull_;
    int push_port_ = 0;
    int pull_port_ = 0;
};

TEST_F(Network_services, publish_fast_to_subscribe_and_push_to_pull_carry_every_container_unchanged_in_order)
{
    struct Case
    {
        std::string writer_behavior;
        std::string reader_behavior;
    };
    for (const auto& c : std::vector<Case>{{"Publish_subscribe_fast", "subscribe"}, {"Push", "pull"}})
    {
        const int link = keldo::test::free_loopback_port();
        const auto sender = first(endpoint_properties(c.writer_behavior, "tcp", link));
        const auto receiver = second(endpoint_properties(c.reader_behavior, "tcp", link));
        ASSERT_TRUE(warm_up()) << c.writer_behavior << sender->output() << receiver->output();
        std::vector<std::string> sent;
        for (int i = 0; i < 300; ++i)
        {
            auto message = keldo::test::container("source-" + std::to_string(i % 3),
                                                  "text " + std::to_string(i), i % 2 ? "serial" : "");
            sent.push_back(message->SerializeAsString());
            keldo::test::send_container(push_, *message);
        }
        for (int i = 0; i < 300; ++i)
        {
            const auto received = keldo::test::receive_container(pull_);
            ASSERT_TRUE(received) << c.writer_behavior << " " << i;
            EXPECT_EQ(received->SerializeAsString(), sent[i]) << c.writer_behavior << " " << i;
        }
        EXPECT_NE(sender->output().find(
                      "'writer' has been connected to 'tcp://127.0.0.1:" + std::to_string(link) + "'."),
                  std::string::npos);
    }
}

TEST_F(Network_services, client_fast_over_udp_to_read_makes_one_text_message_of_each_text_buffer)
{
    const int link = keldo::test::free_loopback_udp_port();
    const auto sender = first(endpoint_properties("Client_fast", "udp", link));
    const auto receiver = second(endpoint_properties("Read", "udp", link));
    ASSERT_TRUE(warm_up()) << sender->output() << receiver->output();
    for (int i = 0; i < 50; ++i)
    {
        keldo::test::send_container(push_, *keldo::test::container("s", "line " + std::to_string(i) + "\n"));
        std::this_thread::sleep_for(2ms);
    }
    for (int i = 0; i < 50; ++i)
    {
        const auto received = keldo::test::receive_container(pull_);
        ASSERT_TRUE(received) << i;
        EXPECT_EQ(received->sourceid(), "reader");
        ASSERT_EQ(received->data_size(), 1);
        EXPECT_EQ(received->data(0).buffer(), "line " + std::to_string(i) + "\n");
        EXPECT_EQ(received->data(0).metadata().codec().textencoding(), keldo::test::pbc::data::Codec::ASCII);
    }
}

// An independent peer publishes into a subscribing reader and reads what the
// publishing writer of the same service sends.
TEST_F(Network_services, an_independent_peer_sees_one_serialized_container_per_frame)
{
    const keldo::test::Temporary_folder classes;
    const std::string protoc = KELDO_TEST_PROTOC;
    ASSERT_EQ(std::system(("cd " KELDO_TEST_PROTO_ROOT " && " + protoc + " -I . --python_out=" +
                           classes.path().string() + " $(find keldo/pb/container -name '*.proto')")
                              .c_str()),
              0);
    const int in = keldo::test::free_loopback_port();
    const int out = keldo::test::free_loopback_port();
    const Relay relay(root_.path() / "relay", endpoint_properties("subscribe", "tcp", in),
                      endpoint_properties("Publish_subscribe_fast", "tcp", out));
    const auto lines = keldo::test::command_output_lines(
        "/usr/bin/python3 " KELDO_TEST_SOURCE_DIR "/base_type_peer.py " + classes.path().string() +
        " tcp://127.0.0.1:" + std::to_string(in) + " tcp://127.0.0.1:" + std::to_string(out) + " 100 2>&1");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ok 100") << testing::PrintToString(lines) << relay.output();
}

// A burst far faster than the pipeline over a transport with flow control:
// the reader holds what the executor engine cannot take yet, and the TCP
// stream slows the sender, so every line arrives, in order.
TEST_F(Network_services, a_tcp_burst_into_a_reader_under_the_default_engine_arrives_whole)
{
    const int in = keldo::test::free_loopback_port();
    const int out = keldo::test::free_loopback_port();
    Relay relay(root_.path() / "relay", endpoint_properties("Read", "tcp", in),
                endpoint_properties("Server_fast", "tcp", out), false);
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket collector(io);
    collector.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(out)});
    std::this_thread::sleep_for(500ms);

    std::string sent;
    for (int i = 0; i < 5000; ++i)
        sent += "line " + std::to_string(i) + "\n";
    boost::asio::ip::tcp::socket sender(io);
    sender.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(in)});
    std::thread writing([&] { boost::asio::write(sender, boost::asio::buffer(sent)); });
    std::string received;
    std::vector<char> buffer(65536);
    boost::system::error_code ec;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline)
    {
        if (collector.available(ec) == 0)
        {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        received.append(buffer.data(), collector.read_some(boost::asio::buffer(buffer), ec));
    }
    writing.join();
    EXPECT_EQ(received.size(), sent.size()) << relay.output();
    EXPECT_TRUE(received == sent) << "lines lost or out of order";
}

std::uint64_t kernel_udp_drops(int port)
{
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt
    // uid timeout inode ref pointer drops
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    std::uint64_t drops = 0;
    char local_port[8];
    std::snprintf(local_port, sizeof local_port, "%04X", port);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if (local.substr(local.find(':') + 1) != local_port)
            continue;
        std::string field, last;
        while (fields >> field)
            last = field;
        drops += std::stoull(last);
    }
    return drops;
}

// Datagrams cannot be held back: what the engine could not take is dropped,
// and what the kernel dropped at the reader's full receive buffer is counted
// by the reader; the counts told add up to exactly the lines missing (with
// what the kernel dropped at the test's own collecting socket).
TEST_F(Network_services, a_udp_burst_loses_only_what_the_reader_counts_as_dropped)
{
    const int in = keldo::test::free_loopback_udp_port();
    boost::asio::io_context io;
    boost::asio::ip::udp::socket collector(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const int out = collector.local_endpoint().port();
    Relay relay(root_.path() / "relay", endpoint_properties("Read", "udp", in),
                endpoint_properties("Client_fast", "udp", out), false);
    std::atomic<int> received{0};
    std::atomic<bool> collecting{true};
    std::thread collecting_thread(
        [&]
        {
            std::vector<char> buffer(4096);
            boost::system::error_code ec;
            while (collecting)
            {
                if (collector.available(ec) == 0)
                {
                    std::this_thread::sleep_for(1ms);
                    continue;
                }
                collector.receive(boost::asio::buffer(buffer), 0, ec);
                ++received;
            }
        });
    boost::asio::ip::udp::socket sender(io, boost::asio::ip::udp::v4());
    const boost::asio::ip::udp::endpoint to(boost::asio::ip::make_address("127.0.0.1"),
                                            static_cast<unsigned short>(in));
    constexpr int sent = 5000;
    for (int i = 0; i < sent; ++i)
        sender.send_to(boost::asio::buffer("line " + std::to_string(i) + "\n"), to);
    int seen = -1;
    while (seen != received)
    {
        seen = received;
        std::this_thread::sleep_for(1s);
    }
    // The kernel tells of its drops with the next datagram it queues.
    sender.send_to(boost::asio::buffer(std::string("last\n")), to);
    keldo::test::wait_until([&] { return received > seen; }, std::chrono::seconds(10));
    collecting = false;
    collecting_thread.join();
    const std::uint64_t collector_drops = kernel_udp_drops(out);
    relay.stop_pipeline();
    // Both tell their totals at the stop; a count that is 0 tells nothing.
    const auto total_of = [&](const std::string& pattern) -> std::uint64_t
    {
        std::smatch total;
        const std::string output = relay.output();
        return std::regex_search(output, total, std::regex(pattern)) ? std::stoull(total[1]) : 0;
    };
    const auto missing = static_cast<std::uint64_t>(sent + 1 - received);
    std::uint64_t engine_drops = 0;
    std::uint64_t reader_drops = 0;
    keldo::test::wait_until(
        [&]
        {
            engine_drops = total_of("component 'reader' dropped ([0-9]+) message");
            reader_drops = total_of("([0-9]+) datagram\\(s\\) to '[^']*' were dropped in all by the kernel");
            return engine_drops + reader_drops + collector_drops >= missing;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(relay.wait_for_output("with a receive buffer of ")) << relay.output();
    EXPECT_EQ(missing, engine_drops + reader_drops + collector_drops)
        << "engine " << engine_drops << ", reader's kernel " << reader_drops << ", collector's kernel "
        << collector_drops << "\n"
        << relay.output();
}

// A publishing or pushing writer beside a peer that takes one message a
// second, fed frames of a 512x512 colour camera (768 KiB) at 40 a second:
// ZeroMQ holds at most the writer's byte bound for the peer (not its default
// of 1,000 messages, 750 MiB of these), the rest is dropped and told in a
// throttled line where ZeroMQ tells of it; STOP ends within 2 s and gives
// the memory back.
TEST_F(Network_services, a_slow_peer_costs_the_writer_a_bounded_queue_and_stop_gives_it_back)
{
    using keldo::test::resident_bytes;
    struct Case
    {
        std::string behavior;
        int peer_type;
        // Whether ZeroMQ tells the writer of a message its peer cannot take
        // (a publisher drops it for that peer alone, without a word).
        bool told;
    };
    // What the service may grow by beside the peer: the writer's bound (64
    // MiB), the kernel's buffers and a few frames in the pipeline.
    constexpr std::size_t growth_bound = 160u << 20;
    // Back near the level before START: less than one writer's bound more
    // (the arenas keep some of what the pipeline's threads freed; without
    // the bound and the release at STOP, 350 MiB more).
    constexpr std::size_t kept_bound = 64u << 20;
    constexpr auto feeding = 12s;
    for (const auto& c :
         std::vector<Case>{{"Publish_subscribe_fast", ZMQ_SUB, false}, {"Push", ZMQ_PULL, true}})
    {
        SCOPED_TRACE(c.behavior);
        const int link = keldo::test::free_loopback_port();
        const fs::path folder = root_.path() / c.behavior;
        fs::create_directories(folder);
        keldo::test::Controlled_service service(folder);
        const std::string text = keldo::test::v2_pipeline(
            component(1, "reader", reader_type, endpoint_properties("pull", "tcp", push_port_)) +
            component(2, "writer", writer_type, endpoint_properties(c.behavior, "tcp", link)) +
            connection(1, "output", 2, "input"));
        ASSERT_TRUE(keldo::pb::controlmessages::write_pipeline_file(keldo::test::parse_pipeline(text),
                                                                    folder / "writer.kdp"));
        const auto process = service.start({"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR, "--v2-pipeline",
                                            (folder / "writer.kdp").string()},
                                           "Debug");
        ASSERT_TRUE(process->wait_for_output("The scheduler engine is initialized.")) << process->output();
        std::this_thread::sleep_for(1s);
        const std::size_t before = resident_bytes(std::to_string(process->pid()));

        ASSERT_EQ(keldo::test::start_pipeline(service.control()), "") << process->output();
        ::zmq::socket_t peer(zmq_, c.peer_type);
        peer.set(::zmq::sockopt::linger, 0);
        peer.set(::zmq::sockopt::rcvhwm, 1);
        peer.set(::zmq::sockopt::rcvbuf, 65536);
        if (c.peer_type == ZMQ_SUB)
        {
            peer.set(::zmq::sockopt::subscribe, "");
            peer.connect("tcp://127.0.0.1:" + std::to_string(link));
        }
        else
            peer.bind("tcp://127.0.0.1:" + std::to_string(link));
        std::this_thread::sleep_for(500ms);

        const auto frame = keldo::test::container("camera", std::string(512 * 512 * 3, 'x'));
        std::size_t highest = 0;
        int taken = 0;
        const auto start = std::chrono::steady_clock::now();
        auto next_frame = start;
        auto next_take = start;
        while (std::chrono::steady_clock::now() - start < feeding)
        {
            keldo::test::send_container(push_, *frame);
            if (std::chrono::steady_clock::now() >= next_take)
            {
                ::zmq::message_t message;
                taken += peer.recv(message, ::zmq::recv_flags::dontwait) ? 1 : 0;
                next_take += 1s;
                highest = std::max(highest, resident_bytes(std::to_string(process->pid())));
            }
            next_frame += 25ms;
            std::this_thread::sleep_until(next_frame);
        }
        highest = std::max(highest, resident_bytes(std::to_string(process->pid())));
        EXPECT_GE(taken, 2);
        if (keldo::test::resident_memory_tells)
        {
            EXPECT_LE(highest, before + growth_bound)
                << (highest - before) / (1 << 20) << " MiB more than before START";
        }
        // Told, not line by line.
        const auto dropped = [&process]
        {
            const std::string output = process->output();
            std::size_t count = 0;
            for (auto at = output.find("dropped: the peer takes them slower"); at != std::string::npos;
                 at = output.find("dropped: the peer takes them slower", at + 1))
                ++count;
            return count;
        };
        if (c.told)
        {
            EXPECT_GE(dropped(), 1u) << process->output();
        }
        EXPECT_LE(dropped(), 3u);

        const auto asked = std::chrono::steady_clock::now();
        keldo::test::Checked_control_requests(service.control(), 20000)
            .request(keldo::pb::controlmessages::v1::STOP_PIPELINE);
        const auto stopping = std::chrono::steady_clock::now() - asked;
        EXPECT_LT(stopping, 2s);
        std::size_t after = 0;
        keldo::test::wait_until(
            [&]
            {
                after = resident_bytes(std::to_string(process->pid()));
                return after <= before + kept_bound;
            },
            10s);
        std::cout << c.behavior << ": " << before / (1 << 20) << " MiB before START, " << highest / (1 << 20)
                  << " MiB at most, " << after / (1 << 20) << " MiB after a STOP of "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(stopping).count() << " ms\n";
        if (keldo::test::resident_memory_tells)
        {
            EXPECT_LE(after, before + kept_bound)
                << (after - std::min(after, before)) / (1 << 20) << " MiB more than before START, after STOP";
        }
    }
}

} // namespace
