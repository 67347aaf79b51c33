#include "keldo/ext/bst/asio/serial_port.h"

#include "support/pty_pair.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using keldo::ext::bst::asio::Io_service_context;
using keldo::ext::bst::asio::Serial_port;
using keldo::test::Pty_pair;
using Bytes = std::vector<std::uint8_t>;

// Collects what a port reads until the expected number of bytes arrived.
struct Collector
{
    void add(const std::uint8_t* b, std::size_t n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        bytes.insert(bytes.end(), b, b + n);
        reads.push_back(n);
        changed.notify_all();
    }
    bool wait_for(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return bytes.size() >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    Bytes bytes;
    std::vector<std::size_t> reads;
};

class Serial_port_test : public ::testing::Test
{
  protected:
    void SetUp() override { pool_ = std::make_shared<Io_service_context>(2); }

    keldo::test::Temporary_folder folder_;
    std::shared_ptr<Io_service_context> pool_;
};

TEST_F(Serial_port_test, carries_bytes_both_ways_in_pieces)
{
    Pty_pair pair(folder_.path());
    auto service = std::make_shared<Serial_port>(pool_, pair.a(), 115200);
    auto peer = std::make_shared<Serial_port>(pool_, pair.b(), 115200);
    Collector at_service, at_peer;
    service->read_signal().connect([&](const std::uint8_t* b, std::size_t n) { at_service.add(b, n); });
    peer->read_signal().connect([&](const std::uint8_t* b, std::size_t n) { at_peer.add(b, n); });
    const auto runnable = keldo::ext::bst::asio::make_serial_port_runnable(service);
    EXPECT_EQ(keldo::run::Runnable::non_blocking, runnable->type());
    runnable->start();
    peer->start();

    Bytes answer(1000);
    for (std::size_t i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<std::uint8_t>(i * 7);
    service->write(answer.data(), answer.size());
    ASSERT_TRUE(at_peer.wait_for(answer.size()));
    EXPECT_EQ(answer, at_peer.bytes);

    const Bytes request = {0x7E, 0x00, 0x10, 0x7E};
    peer->write(request.data(), request.size());
    ASSERT_TRUE(at_service.wait_for(request.size()));
    EXPECT_EQ(request, at_service.bytes);
    {
        std::lock_guard<std::mutex> lock(at_peer.mutex);
        for (auto n : at_peer.reads)
            EXPECT_LE(n, Serial_port::read_capacity);
    }

    runnable->stop();
    peer->stop();
}

TEST_F(Serial_port_test, missing_port_throws_open)
{
    try
    {
        Serial_port port(pool_, (folder_.path() / "none").string(), 115200);
        FAIL() << "opened a missing port";
    }
    catch (const boost::system::system_error& e)
    {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("open"));
    }
}

TEST_F(Serial_port_test, read_error_reopens_the_port_after_a_pause)
{
    auto pair = std::make_unique<Pty_pair>(folder_.path());
    auto service = std::make_shared<Serial_port>(pool_, pair->a(), 115200);
    service->set_reopen_pause(std::chrono::milliseconds(50));
    Collector at_service;
    service->read_signal().connect([&](const std::uint8_t* b, std::size_t n) { at_service.add(b, n); });
    service->start();

    // The line goes away and comes back under the same name.
    pair.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pair = std::make_unique<Pty_pair>(folder_.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    auto peer = std::make_shared<Serial_port>(pool_, pair->b(), 115200);
    const Bytes hello = {1, 2, 3};
    Bytes got;
    // Until the service has reopened, bytes may go to a terminal nobody reads.
    for (int attempt = 0; attempt < 50 && got.empty(); ++attempt)
    {
        peer->write(hello.data(), hello.size());
        if (at_service.wait_for(hello.size(), std::chrono::seconds(1)))
        {
            std::lock_guard<std::mutex> lock(at_service.mutex);
            got = at_service.bytes;
        }
    }
    ASSERT_GE(got.size(), hello.size());
    EXPECT_EQ(hello, Bytes(got.begin(), got.begin() + 3));
    service->stop();
    peer->stop();
}

// A stop that comes while a read is being delivered waits for the delivery,
// which may still write its answer. The read that the delivery would start
// next must not start: nothing would cancel it, and it would hold the port,
// and the pool with it, until the line next carries a byte.
TEST_F(Serial_port_test, a_stop_during_a_delivery_that_answers_returns_and_leaves_no_read_pending)
{
    Pty_pair pair(folder_.path());
    auto service = std::make_shared<Serial_port>(pool_, pair.a(), 115200);
    Serial_port* const port = service.get();
    std::promise<void> delivering;
    std::promise<void> stopping;
    std::shared_future<void> stop_called = stopping.get_future().share();
    std::atomic<bool> first{true};
    service->read_signal().connect(
        [&, port, stop_called](const std::uint8_t* bytes, std::size_t count)
        {
            if (!first.exchange(false))
                return;
            delivering.set_value();
            stop_called.wait();
            // Time for the stop to begin its wait for this delivery.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            port->write(bytes, count);
        });
    service->start();
    keldo::test::Pty_end end(pair.b());
    end.write({1});
    ASSERT_EQ(delivering.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    std::promise<void> stopped;
    auto stop_returned = stopped.get_future();
    std::thread stopper(
        [&, service]
        {
            stopping.set_value();
            service->stop();
            stopped.set_value();
        });
    if (stop_returned.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
    {
        // Stuck for good: the pool is left alive, since its shutdown would
        // wait for the stuck worker.
        stopper.detach();
        new std::shared_ptr<Io_service_context>(pool_);
        FAIL() << "stop did not return while a delivery wrote its answer";
    }
    stopper.join();

    const std::weak_ptr<Serial_port> left = service;
    service.reset();
    EXPECT_TRUE(keldo::test::wait_until([&] { return left.expired(); }, std::chrono::seconds(5)));
}

} // namespace
