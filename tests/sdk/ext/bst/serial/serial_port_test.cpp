// The serial port layer over socat pseudo-terminal pairs: the chunk and line
// policies, connect_serial_port's errors, start and stop in any order, and a
// peer that goes away and comes back under the same link name.
#include "keldo/cmp/prop/connect_serial_port.h"
#include "keldo/cmp/prop/serial_port_properties.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/ext/bst/asio/serial_port.h"

#include "support/captured_log.h"
#include "support/peers/pty_pair.h"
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
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace keldo::ext::bst::asio;
using keldo::cmp::prop::connect_serial_port;
using keldo::test::Pty_end;
using keldo::test::Pty_pair;
using keldo::test::wait_until;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// What a chunk port reads, read by read. Made before its port, so that the
// port (whose destructor waits for a delivery under way) goes first.
struct Chunks
{
    void attach(Async_serial_port& port)
    {
        connection = port.data_received().connect(
            [this](const char* b, std::uint64_t n)
            {
                std::lock_guard<std::mutex> lock(mutex);
                bytes.insert(bytes.end(), b, b + n);
                reads.push_back(n);
            });
    }
    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes.size();
    }
    Bytes all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes;
    }
    mutable std::mutex mutex;
    Bytes bytes;
    std::vector<std::uint64_t> reads;
    boost::signals2::scoped_connection connection;
};

struct Lines
{
    template <typename Port> void attach(Port& port)
    {
        connection = port.line_signal().connect(
            [this](const std::string& line)
            {
                std::lock_guard<std::mutex> lock(mutex);
                lines.push_back(line);
            });
    }
    std::vector<std::string> all() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    boost::signals2::scoped_connection connection;
};

// Every handler posted before this call has run on the one-thread context.
void settle(Io_service_context& context)
{
    std::promise<void> done;
    boost::asio::post(*context.io_service(), [&] { done.set_value(); });
    done.get_future().wait_for(10s);
}

class Serial_port_test : public ::testing::Test
{
  protected:
    keldo::test::Temporary_folder folder_;
    std::shared_ptr<Io_service_context> context_ = Io_service_context::make_fixed(1);
};

TEST_F(Serial_port_test, chunk_port_carries_bytes_both_ways_and_a_long_write_whole)
{
    Pty_pair pair(folder_.path());
    Chunks chunks;
    auto port = std::make_shared<Async_serial_port>(context_, pair.a(), 115200);
    chunks.attach(*port);
    port->start();
    Pty_end peer(pair.b());

    Bytes block(10000);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7);
    port->write(reinterpret_cast<const char*>(block.data()), block.size());
    EXPECT_EQ(peer.read(block.size()), block);

    peer.write(block);
    ASSERT_TRUE(wait_until([&] { return chunks.size() >= block.size(); }));
    EXPECT_EQ(chunks.all(), block);
    for (auto n : chunks.reads)
        EXPECT_LE(n, 255u);
    port->stop();
}

TEST_F(Serial_port_test, a_chunk_port_of_ten_byte_reads_never_reads_more)
{
    Pty_pair pair(folder_.path());
    std::mutex mutex;
    Bytes bytes;
    std::vector<std::uint64_t> reads;
    auto port = std::make_shared<Serial_port<Async_serial_buffer<10>>>(context_, pair.a(), 115200);
    boost::signals2::scoped_connection connection = port->data_received().connect(
        [&](const char* b, std::uint64_t n)
        {
            std::lock_guard<std::mutex> lock(mutex);
            bytes.insert(bytes.end(), b, b + n);
            reads.push_back(n);
        });
    port->start();
    Pty_end peer(pair.b());
    const Bytes block(95, 0x42);
    peer.write(block);
    ASSERT_TRUE(wait_until(
        [&]
        {
            std::lock_guard<std::mutex> lock(mutex);
            return bytes.size() == block.size();
        }));
    port.reset();
    EXPECT_EQ(bytes, block);
    EXPECT_GE(reads.size(), 10u);
    for (auto n : reads)
        EXPECT_LE(n, 10u);
}

TEST_F(Serial_port_test, line_ports_cut_lines_at_line_feeds_and_blank_other_bytes)
{
    struct Case
    {
        const char* name;
        std::vector<Bytes> writes;
        std::vector<std::string> lines;
    };
    const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const std::vector<Case> cases = {
        {"two lines in one block", {text("AB\nCD\n")}, {"AB", "CD"}},
        {"carriage return before the line feed", {text("X\r\n")}, {"X "}},
        {"an empty line", {text("\n")}, {""}},
        {"tab, DEL and 0xB0", {{'a', '\t', 0x7F, 0xB0, 'b', '\n'}}, {"a   b"}},
        {"a line over two writes", {text("hel"), text("lo\nrest")}, {"hello"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Pty_pair pair(folder_.path());
        Lines at_ten, at_one;
        auto ten = std::make_shared<Serial_port<Newline_serial_buffer<10, 255>>>(context_, pair.a(), 9600);
        auto one = std::make_shared<Serial_port<Newline_serial_buffer<1, 1>>>(context_, pair.b(), 9600);
        at_ten.attach(*ten);
        at_one.attach(*one);
        ten->start();
        one->start();
        for (const auto& w : c.writes)
        {
            one->write(reinterpret_cast<const char*>(w.data()), w.size());
            ten->write(reinterpret_cast<const char*>(w.data()), w.size());
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(wait_until([&] { return at_ten.all().size() >= c.lines.size(); }));
        EXPECT_TRUE(wait_until([&] { return at_one.all().size() >= c.lines.size(); }));
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(at_ten.all(), c.lines);
        EXPECT_EQ(at_one.all(), c.lines);
        ten->stop();
        one->stop();
    }
}

TEST_F(Serial_port_test, a_line_without_end_is_cut_at_64_kib)
{
    Pty_pair pair(folder_.path());
    Lines lines;
    auto port = std::make_shared<Serial_port<Newline_serial_buffer<10, 255>>>(context_, pair.a(), 115200);
    lines.attach(*port);
    port->start();
    Pty_end peer(pair.b());
    peer.write(Bytes(64 * 1024 + 3, 'z'));
    peer.write({'\n'});
    ASSERT_TRUE(wait_until([&] { return lines.all().size() >= 2; }));
    const auto got = lines.all();
    EXPECT_EQ(got[0], std::string(64 * 1024, 'z'));
    EXPECT_EQ(got[1], "zzz");
    port->stop();
}

TEST_F(Serial_port_test, start_and_stop_in_any_order_leave_at_most_one_read)
{
    Pty_pair pair(folder_.path());
    Chunks chunks;
    auto port = std::make_shared<Async_serial_port>(context_, pair.a(), 115200);
    chunks.attach(*port);
    Pty_end peer(pair.b());

    port->start();
    port->stop();
    settle(*context_);
    EXPECT_EQ(port->pending_reads(), 0) << "a stop after a start that has not run yet wins";
    port->start();
    port->start();
    settle(*context_);
    EXPECT_EQ(port->pending_reads(), 1);
    port->stop();
    port->start();
    port->stop();
    port->start();
    settle(*context_);
    EXPECT_EQ(port->pending_reads(), 1);

    peer.write({1, 2, 3});
    ASSERT_TRUE(wait_until([&] { return chunks.size() == 3; }));

    // After stop nothing is delivered; what arrives meanwhile waits for the
    // next start.
    port->stop();
    peer.write({4, 5});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(chunks.size(), 3u);
    port->start();
    ASSERT_TRUE(wait_until([&] { return chunks.size() == 5; }));
    EXPECT_EQ(chunks.all(), (Bytes{1, 2, 3, 4, 5}));
    port->stop();
}

// A stop while a read is being delivered: once the delivery ends no read is
// started again, so nothing holds the device open behind its owner's back.
TEST_F(Serial_port_test, a_stop_during_a_delivery_leaves_no_read_outstanding)
{
    Pty_pair pair(folder_.path());
    std::promise<void> entered, go;
    auto released = go.get_future().share();
    auto port = std::make_shared<Async_serial_port>(context_, pair.a(), 115200);
    boost::signals2::scoped_connection connection = port->data_received().connect(
        [&](const char*, std::uint64_t)
        {
            entered.set_value();
            released.wait();
        });
    port->start();
    Pty_end peer(pair.b());
    peer.write({1});
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    port->stop();
    go.set_value();
    settle(*context_);
    EXPECT_EQ(port->pending_reads(), 0);
    port.reset();
}

TEST_F(Serial_port_test, properties_offer_the_eight_baud_rates_with_19200_preselected)
{
    keldo::cmp::prop::Serial_port settings;
    EXPECT_EQ(settings.baud_rate, 19200u);
    EXPECT_TRUE(settings.device_name.empty());
    keldo::cmp::Simple_property_container container;
    settings.create_properties(container);
    const auto baud = container.find_property("baud_rate");
    ASSERT_TRUE(baud);
    ASSERT_TRUE(baud->valid_values());
    std::vector<std::uint32_t> offered;
    for (const auto& entry : baud->valid_values()->entries())
        offered.push_back(std::get<std::uint32_t>(entry.value));
    EXPECT_EQ(offered, (std::vector<std::uint32_t>{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    EXPECT_THROW(baud->set_value(keldo::cmp::Property_value(std::uint32_t{300}), 0),
                 keldo::cmp::Bad_property_value);
    ASSERT_TRUE(container.find_property("device_name"));
    container.find_property("device_name")
        ->set_value(keldo::cmp::Property_value(std::string("/dev/ttyS9")), 0);
    baud->set_value(keldo::cmp::Property_value(std::uint32_t{115200}), 0);
    settings.read_properties(container);
    EXPECT_EQ(settings.device_name, "/dev/ttyS9");
    EXPECT_EQ(settings.baud_rate, 115200u);
}

TEST_F(Serial_port_test, connect_serial_port_logs_why_a_port_cannot_be_made)
{
    keldo::test::Captured_log log;
    keldo::cmp::prop::Serial_port settings;
    EXPECT_FALSE((connect_serial_port<Async_serial_buffer<>>(context_, settings, "ptz")));
    settings.device_name = (folder_.path() / "none").string();
    EXPECT_FALSE((connect_serial_port<Newline_serial_buffer<1, 1>>(context_, settings, "gps")));
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Cannot connect 'ptz' because device name is not set.");
    EXPECT_EQ(messages[1].rfind(
                  "Could not connect 'gps' to device '" + settings.device_name + "', error : open", 0),
              0u)
        << messages[1];

    Pty_pair pair(folder_.path());
    settings.device_name = pair.a();
    EXPECT_TRUE((connect_serial_port<Async_serial_buffer<>>(context_, settings, "ptz")));
    try
    {
        Async_serial_port missing(context_, (folder_.path() / "none").string(), 9600);
        FAIL() << "opened a missing device";
    }
    catch (const boost::system::system_error& e)
    {
        EXPECT_EQ(std::string(e.what()).rfind("open", 0), 0u);
    }
}

// The peer goes away: the read error is printed and logged once, and the
// device is opened again as soon as a new peer gives the link name back.
TEST_F(Serial_port_test, a_lost_device_is_reported_and_read_again_when_it_returns)
{
    keldo::test::Captured_log log;
    auto pair = std::make_unique<Pty_pair>(folder_.path());
    Chunks chunks;
    auto port = std::make_shared<Async_serial_port>(context_, pair->a(), 115200);
    port->set_reopen_pause(50ms);
    chunks.attach(*port);
    keldo::test::Captured_log stdout_log_1;
    port->start();
    settle(*context_);

    pair.reset();
    ASSERT_TRUE(wait_until([&] { return !port->is_open(); }));
    std::this_thread::sleep_for(300ms);
    pair = std::make_unique<Pty_pair>(folder_.path());
    ASSERT_TRUE(wait_until([&] { return port->is_open(); }));
    const std::string printed = stdout_log_1.take("");

    Pty_end peer(pair->b());
    peer.write({1, 2, 3});
    ASSERT_TRUE(wait_until([&] { return chunks.size() >= 3; }));
    EXPECT_EQ(chunks.all(), (Bytes{1, 2, 3}));

    EXPECT_EQ(printed.rfind("keldo::ext::bst::asio::Async_serial_buffer::read: error with value \"", 0), 0u)
        << printed;
    // A pseudo-terminal whose other end went reads as the end of the file or
    // as an I/O error, whichever the kernel gives first.
    EXPECT_TRUE(std::regex_search(
        printed, std::regex("error with value \"[0-9]+\" and category \"(asio\\.misc|system)\"\\.\n")))
        << printed;
    int errors = 0;
    int reopen_failures = 0;
    for (const auto& line : log.lines())
    {
        errors += line.find("[Error]") != std::string::npos;
        reopen_failures += line.find("cannot be opened again yet") != std::string::npos;
    }
    EXPECT_EQ(errors, 1) << testing::PrintToString(log.lines());
    EXPECT_EQ(reopen_failures, 1) << "a failing reopen is logged once";
    EXPECT_TRUE(log.contains("Serial device '" + port->device_name() + "' is open again."));
    port->stop();
}

// A port dropped while its read is pending goes at once, and its context is
// released by the owner's thread, never by its own.
TEST_F(Serial_port_test, releasing_a_reading_port_closes_it_and_frees_its_context_here)
{
    Pty_pair pair(folder_.path());
    std::weak_ptr<Io_service_context> weak = context_;
    {
        auto port = std::make_unique<Async_serial_port>(context_, pair.a(), 115200);
        port->start();
        settle(*context_);
        EXPECT_EQ(port->pending_reads(), 1);
        context_.reset();
    }
    EXPECT_TRUE(weak.expired());
}

// A stop that waits while a read is being delivered whose slot writes its
// answer: the write must not need anything the waiting stop holds, so the
// stop returns, the answer goes out, and no read is left outstanding.
TEST_F(Serial_port_test, stop_and_wait_during_a_delivery_that_answers_returns)
{
    Pty_pair pair(folder_.path());
    std::promise<void> entered, stopping;
    auto stop_called = stopping.get_future().share();
    auto port = std::make_shared<Async_serial_port>(context_, pair.a(), 115200);
    Async_serial_port* const raw = port.get();
    boost::signals2::scoped_connection connection = port->data_received().connect(
        [&, raw, stop_called](const char* data, std::uint64_t size)
        {
            entered.set_value();
            stop_called.wait();
            // Time for the stop to begin its wait for this delivery.
            std::this_thread::sleep_for(200ms);
            raw->write(data, size);
        });
    port->start();
    Pty_end peer(pair.b());
    peer.write({7});
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

    std::promise<void> stopped;
    auto stop_returned = stopped.get_future();
    std::thread stopper(
        [&]
        {
            stopping.set_value();
            port->stop_and_wait();
            stopped.set_value();
        });
    if (stop_returned.wait_for(5s) != std::future_status::ready)
    {
        // Stuck for good: port and context are left alive, since their
        // release would wait for the stuck worker.
        stopper.detach();
        new std::shared_ptr<Async_serial_port>(port);
        FAIL() << "stop_and_wait did not return while a delivery wrote its answer";
    }
    stopper.join();
    EXPECT_EQ(peer.read(1), Bytes{7});
    settle(*context_);
    EXPECT_EQ(port->pending_reads(), 0);
}

} // namespace
