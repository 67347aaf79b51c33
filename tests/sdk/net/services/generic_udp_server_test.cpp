#include "keldo/net/services/generic_udp_server.h"

#include "support/captured_log.h"
#include "support/peers/free_udp_port.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{

using keldo::net::services::Generic_udp_server;
using keldo::net::services::udp_endpoint_from_url;
namespace ip = boost::asio::ip;
using ip::udp;
using namespace std::chrono_literals;

// A server on loopback run on a thread of the test, recording what it hands on.
class Server_run
{
  public:
    explicit Server_run(unsigned short port = 0)
        : server_(context_, udp::endpoint(ip::address_v4::loopback(), port))
    {
        server_.set_reopen_pause(50ms);
        server_.datagram_signal().connect(
            [this](const std::string& text, const udp::endpoint& sender)
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                texts_.push_back(text);
                senders_.push_back(sender);
            });
        server_.start_receiving();
        where_ = server_.local_endpoint();
        thread_ = std::thread([this] { context_.run(); });
    }
    ~Server_run()
    {
        context_.stop();
        thread_.join();
    }

    // Sends from a socket of its own; returns the sender's address.
    udp::endpoint send(const std::string& text)
    {
        boost::asio::io_context context;
        udp::socket socket(context, udp::endpoint(ip::address_v4::loopback(), 0));
        socket.send_to(boost::asio::buffer(text), where_);
        return socket.local_endpoint();
    }
    std::vector<std::string> texts()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }
    // Sends "again" until the server hands it on: true when that was the
    // first text it handed on.
    bool serves_again()
    {
        const bool served = keldo::test::wait_until(
            [&]
            {
                send("again");
                std::this_thread::sleep_for(20ms);
                return !texts().empty();
            });
        return served && texts().front() == "again";
    }
    std::vector<udp::endpoint> senders()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return senders_;
    }

    // Lets the server meet a receive failure, as a socket error would.
    struct Failing_server : Generic_udp_server
    {
        using Generic_udp_server::Generic_udp_server;
        void fail() { handle_receive(boost::asio::error::connection_refused, 0); }
    };
    void fail()
    {
        boost::asio::post(context_, [this] { server_.fail(); });
    }
    // A stop and a start of its owner's runnable; returns once both ran.
    void close_and_start_again()
    {
        server_.close();
        std::promise<void> done;
        boost::asio::post(context_,
                          [this, &done]
                          {
                              server_.start_receiving();
                              done.set_value();
                          });
        done.get_future().wait();
    }

  private:
    boost::asio::io_context context_;
    Failing_server server_;
    udp::endpoint where_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<udp::endpoint> senders_;
};

} // namespace

TEST(Generic_udp_server, endpoint_of_a_udp_address)
{
    EXPECT_EQ(udp_endpoint_from_url("udp://*:5555"), udp::endpoint(ip::address_v4::any(), 5555));
    EXPECT_EQ(udp_endpoint_from_url("udp://127.0.0.1:6000"), udp::endpoint(ip::address_v4::loopback(), 6000));
    for (const char* refused : {"tcp://*:5555", "udp://*", "udp://*:", "udp://*:abc", "udp://*:70000",
                                "udp://example.org:5555", ""})
        EXPECT_THROW(udp_endpoint_from_url(refused), std::invalid_argument) << refused;
}

TEST(Generic_udp_server, every_datagram_reaches_the_signal_with_its_sender_and_at_most_4096_bytes)
{
    Server_run run;
    const auto first = run.send("{\"a\": 1}");
    const auto second = run.send(std::string(5000, 'x'));
    ASSERT_TRUE(keldo::test::wait_until([&] { return run.texts().size() == 2; }));
    EXPECT_EQ(run.texts()[0], "{\"a\": 1}");
    EXPECT_EQ(run.texts()[1], std::string(4096, 'x'));
    EXPECT_EQ(run.senders()[0], first);
    EXPECT_EQ(run.senders()[1], second);
}

// Datagrams that arrive while the receive buffer is full never reach the
// server: the kernel's count of them does, with the next datagram that does.
TEST(Generic_udp_server, datagrams_the_kernel_dropped_are_counted)
{
    boost::asio::io_context context;
    Generic_udp_server server(context, udp::endpoint(ip::address_v4::loopback(), 0));
    std::uint64_t received = 0;
    std::uint64_t dropped = 0;
    server.datagram_signal().connect([&](const std::string&, const udp::endpoint&) { ++received; });
    server.kernel_drop_signal().connect([&](std::uint64_t n) { dropped += n; });
    EXPECT_GT(server.receive_buffer_bytes(), 0u);
    // Nothing reads while these arrive: the buffer fills and the rest is dropped.
    boost::asio::io_context sending;
    udp::socket sender(sending, udp::endpoint(ip::address_v4::loopback(), 0));
    constexpr std::uint64_t sent = 5000;
    for (std::uint64_t i = 0; i < sent; ++i)
        sender.send_to(boost::asio::buffer("datagram " + std::to_string(i)), server.local_endpoint());
    server.start_receiving();
    while (context.run_for(200ms) > 0)
    {
    }
    // The kernel tells of drops with the next datagram it queues.
    sender.send_to(boost::asio::buffer(std::string("last")), server.local_endpoint());
    while (context.run_for(200ms) > 0 && received + dropped < sent + 1)
    {
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(received + dropped, sent + 1) << received << " received, " << dropped << " dropped";
}

TEST(Generic_udp_server, a_receive_error_opens_the_socket_again_after_the_pause)
{
    keldo::test::Captured_log log;
    const auto port = keldo::test::free_loopback_udp_port();
    Server_run run(port);
    run.fail();
    ASSERT_TRUE(keldo::test::wait_until(
        [&]
        {
            return log.contains(
                "keldo::net::services::Generic_udp_server::handle_receive() error: Connection refused");
        }));
    // The same port serves again once the pause is over.
    EXPECT_TRUE(run.serves_again());
}

TEST(Generic_udp_server, a_taken_port_throws_on_construction)
{
    boost::asio::io_context context;
    udp::socket taken(context, udp::endpoint(ip::address_v4::loopback(), 0));
    EXPECT_THROW(Generic_udp_server(context, taken.local_endpoint()), boost::system::system_error);
}

TEST(Generic_udp_server, a_start_after_a_close_receives_on_the_same_port_again)
{
    Server_run run(keldo::test::free_loopback_udp_port());
    run.close_and_start_again();
    EXPECT_TRUE(run.serves_again());
}
