// The MJPEG HTTP server on loopback: the stream's bytes as clients read them
// (an asio client, curl, python3 raw sockets), 400 and 404, and stop.
#include "http_server.h"
#include "mjpeg_responses.h"

#include "support/command_output.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace hs = Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver;
using boost::asio::ip::tcp;

namespace {

using keldo::test::command_bytes;
using keldo::test::mjpeg::header_block;
using keldo::test::mjpeg::response404;
const std::string response400 = "HTTP/1.0 400 Bad Request\r\nContent-Length: 89\r\nContent-Type: text/html\r\n\r\n"
                                "<html><head><title>Bad Request</title></head><body><h1>400 Bad Request</h1></body></html>";

class Mjpeg_http_server : public ::testing::Test
{
protected:
    void start(double rate = 25.0)
    {
        server_ = hs::server::create("127.0.0.1", "0", 2, io_, rate);
        runner_ = std::thread([this] { server_->run(); });
    }
    void TearDown() override
    {
        if (server_)
            server_->stop();
        if (runner_.joinable())
            runner_.join();
    }
    std::string port() const { return std::to_string(server_->local_endpoint().port()); }

    // Sends the request and reads until at least `want` bytes or the peer closes.
    std::string exchange(const std::string& request, std::size_t want)
    {
        boost::asio::io_context client_io;
        tcp::socket s(client_io);
        s.connect(server_->local_endpoint());
        boost::asio::write(s, boost::asio::buffer(request));
        std::string got;
        std::array<char, 4096> buf{};
        boost::system::error_code ec;
        while (got.size() < want)
        {
            const auto n = s.read_some(boost::asio::buffer(buf), ec);
            if (ec)
                break;
            got.append(buf.data(), n);
        }
        return got;
    }

    boost::asio::io_context io_;
    std::shared_ptr<hs::server> server_;
    std::thread runner_;
};

// The parts of the bytes behind the header block.
std::vector<keldo::test::mjpeg::Part> parts_of(const std::string& stream)
{
    return keldo::test::mjpeg::parts_of(stream, 0);
}

} // namespace

TEST_F(Mjpeg_http_server, streams_header_and_parts_byte_for_byte)
{
    start();
    const std::string jpeg = std::string("\xff\xd8", 2) + std::string(3000, 'j') + std::string("\xff\xd9", 2);
    server_->store_frame("/video", jpeg.data(), jpeg.size());
    const auto got = exchange("GET /video HTTP/1.0\r\nHost: x\r\n\r\n", header_block.size() + 6 * 3200);
    ASSERT_GE(got.size(), header_block.size());
    EXPECT_EQ(got.substr(0, header_block.size()), header_block);
    const auto parts = parts_of(got.substr(header_block.size()));
    ASSERT_GE(parts.size(), 5U);
    for (const auto& [content, stamp] : parts)
        EXPECT_EQ(content, jpeg);
    // One part per 40 ms interval, with generous slack for a loaded machine.
    const auto span = parts.back().timestamp_ms - parts.front().timestamp_ms;
    EXPECT_GE(span, 40LL * static_cast<long long>(parts.size() - 1) - 5);
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(std::llabs(now - parts.back().timestamp_ms), 60000LL);
}

TEST_F(Mjpeg_http_server, unknown_paths_get_404_then_empty_parts_and_later_the_header)
{
    start(100.0);
    const std::string jpeg = "JPEG";
    server_->store_frame("/video", jpeg.data(), jpeg.size());
    for (const std::string uri : {"/", "/video?x=1", "/other"})
    {
        const auto got = exchange("GET " + uri + " HTTP/1.0\r\n\r\n", response404.size() + 300);
        ASSERT_GE(got.size(), response404.size()) << uri;
        EXPECT_EQ(got.substr(0, response404.size()), response404) << uri;
        const auto parts = parts_of(got.substr(response404.size()));
        ASSERT_FALSE(parts.empty()) << uri;
        EXPECT_EQ(parts.front().content, "") << uri;
    }
    // The part loop left an (empty) entry for "/other": now it streams.
    const auto again = exchange("GET /other HTTP/1.0\r\n\r\n", header_block.size() + 300);
    EXPECT_EQ(again.substr(0, header_block.size()), header_block);
    const auto parts = parts_of(again.substr(header_block.size()));
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.front().content, "");
    // Escapes match in the answer, but the parts look up the raw URI.
    const auto escaped = exchange("GET /vide%6F HTTP/1.0\r\n\r\n", header_block.size() + 300);
    EXPECT_EQ(escaped.substr(0, header_block.size()), header_block);
    ASSERT_FALSE(parts_of(escaped.substr(header_block.size())).empty());
    EXPECT_EQ(parts_of(escaped.substr(header_block.size())).front().content, "");
}

TEST_F(Mjpeg_http_server, bad_requests_get_400)
{
    start(100.0);
    // Malformed: 400, then the connection closes.
    for (const std::string& request : std::vector<std::string>{"GET / HTTP/1.0\n\n", "GET / HTTP/1.0\r\nHost:example\r\n\r\n",
             "GET / http/1.0\r\n\r\n", "GET /\x01 HTTP/1.0\r\n\r\n", "GET / HTTP/1.0\r\n Host: x\r\n\r\n",
             "GET /" + std::string(9000, 'a')})
        EXPECT_EQ(exchange(request, 100000), response400) << request.substr(0, 40);
    // Bad paths: 400, then parts like any well-formed request.
    for (const std::string uri : {"/a/../b", "video", "/%4"})
    {
        const auto got = exchange("GET " + uri + " HTTP/1.0\r\n\r\n", response400.size() + 200);
        ASSERT_GE(got.size(), response400.size()) << uri;
        EXPECT_EQ(got.substr(0, response400.size()), response400) << uri;
        EXPECT_FALSE(parts_of(got.substr(response400.size())).empty()) << uri;
    }
}

TEST_F(Mjpeg_http_server, curl_reads_the_stream)
{
    start();
    const std::string jpeg = "\xff\xd8" "curl-frame" "\xff\xd9";
    server_->store_frame("/video", jpeg.data(), jpeg.size());
    const auto got = command_bytes("curl -s -i --http1.0 --max-time 1 http://127.0.0.1:" + port() + "/video");
    ASSERT_GE(got.size(), header_block.size());
    EXPECT_EQ(got.substr(0, header_block.size()), header_block);
    const auto parts = parts_of(got.substr(header_block.size()));
    ASSERT_GE(parts.size(), 3U);
    EXPECT_EQ(parts.front().content, jpeg);
}

TEST_F(Mjpeg_http_server, python_raw_socket_request_in_pieces)
{
    start();
    const std::string jpeg = "split";
    server_->store_frame("/video", jpeg.data(), jpeg.size());
    // The request crosses several TCP segments, a pause between each.
    const std::string script =
        "import socket,sys,time\n"
        "s=socket.create_connection(('127.0.0.1'," + port() + "))\n"
        "s.setsockopt(socket.IPPROTO_TCP,socket.TCP_NODELAY,1)\n"
        "for piece in [b'GE',b'T /vi',b'deo HTTP/1.',b'0\\r\\nHo',b'st: x\\r',b'\\n\\r\\n',b'ignored']:\n"
        "    s.sendall(piece); time.sleep(0.05)\n"
        "s.settimeout(10); data=b''\n"
        "while len(data)<600:\n"
        "    d=s.recv(4096)\n"
        "    if not d: break\n"
        "    data+=d\n"
        "sys.stdout.buffer.write(data)\n";
    const auto got = command_bytes(std::string(KELDO_TEST_PYTHON) + " -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\"");
    ASSERT_GE(got.size(), header_block.size());
    EXPECT_EQ(got.substr(0, header_block.size()), header_block);
    const auto parts = parts_of(got.substr(header_block.size()));
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.front().content, jpeg);
}

TEST_F(Mjpeg_http_server, stop_closes_the_acceptor_and_the_connections)
{
    start();
    server_->store_frame("/video", "x", 1);
    boost::asio::io_context client_io;
    tcp::socket s(client_io);
    s.connect(server_->local_endpoint());
    boost::asio::write(s, boost::asio::buffer(std::string("GET /video HTTP/1.0\r\n\r\n")));
    std::array<char, 4096> buf{};
    boost::system::error_code ec;
    s.read_some(boost::asio::buffer(buf), ec);
    ASSERT_FALSE(ec);
    const auto endpoint = server_->local_endpoint();
    server_->stop();
    runner_.join();
    // The open stream ends, and nobody can connect any more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ec && std::chrono::steady_clock::now() < deadline)
        s.read_some(boost::asio::buffer(buf), ec);
    EXPECT_TRUE(ec);
    tcp::socket late(client_io);
    late.connect(endpoint, ec);
    EXPECT_TRUE(ec);
    // The port is free again for the next server.
    boost::asio::io_context io2;
    auto again = hs::server::create("127.0.0.1", std::to_string(endpoint.port()), 1, io2, 25.0);
    EXPECT_EQ(again->local_endpoint().port(), endpoint.port());
    server_.reset();
}

TEST_F(Mjpeg_http_server, a_port_in_use_fails_with_the_step_name)
{
    start();
    boost::asio::io_context io2;
    try
    {
        hs::server::create("127.0.0.1", port(), 1, io2, 25.0);
        FAIL() << "bound a port in use";
    }
    catch (const boost::system::system_error& e)
    {
        EXPECT_EQ(std::string(e.what()).rfind("bind: ", 0), 0U) << e.what();
        EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
    }
    EXPECT_THROW(hs::server::create("no-such-host.invalid", "80", 1, io2, 25.0), boost::system::system_error);
}

// Paths without a frame enter the table only while it holds fewer than 64
// entries: beyond that, a repeated unknown path is answered 404 again.
TEST_F(Mjpeg_http_server, unknown_paths_stop_growing_the_frame_table_at_64_entries)
{
    start(0.0);
    server_->store_frame("/video", "x", 1);
    const auto first_answer = [&](const std::string& uri)
    {
        // The answer and at least one part: the part loop has looked the path up.
        const auto got = exchange("GET " + uri + " HTTP/1.0\r\n\r\n", response404.size() + 200);
        return got.substr(0, 16);
    };
    for (int i = 1; i < static_cast<int>(hs::stream_dispatcher::max_frame_table_entries); ++i)
        ASSERT_EQ(first_answer("/p" + std::to_string(i)), "HTTP/1.0 404 Not") << i;
    // 64 entries now: the earlier paths stream, a new one stays unknown.
    EXPECT_EQ(first_answer("/p1"), "HTTP/1.0 200 OK\r");
    EXPECT_EQ(first_answer("/p63"), "HTTP/1.0 200 OK\r");
    EXPECT_EQ(first_answer("/p64"), "HTTP/1.0 404 Not");
    EXPECT_EQ(first_answer("/p64"), "HTTP/1.0 404 Not");
    // The stream path itself still gets its newest frame.
    server_->store_frame("/video", "yz", 2);
    const auto got = exchange("GET /video HTTP/1.0\r\n\r\n", header_block.size() + 300);
    const auto parts = parts_of(got.substr(std::min(got.size(), header_block.size())));
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts.front().content, "yz");
}

// The pause between parts per frame rate: 1000/rate ms, none for 0, below 0
// or above 1000.
TEST_F(Mjpeg_http_server, pause_between_parts_follows_the_frame_rate)
{
    struct Case
    {
        double rate;
        std::size_t parts;
        long long min_ms;     // least span between the first and the last part
        long long max_ms;     // largest span (slack for a loaded machine)
    };
    for (const Case& c : std::vector<Case>{{3.0, 3, 2 * 333 - 5, 2 * 333 + 2000},
             {25.0, 6, 5 * 40 - 5, 5 * 40 + 2000},
             {0.0, 200, 0, 1500},
             {-5.0, 200, 0, 1500},
             {2000.0, 200, 0, 1500}})
    {
        start(c.rate);
        server_->store_frame("/video", "f", 1);
        const auto got = exchange("GET /video HTTP/1.0\r\n\r\n", header_block.size() + c.parts * 130);
        const auto parts = parts_of(got.substr(std::min(got.size(), header_block.size())));
        ASSERT_GE(parts.size(), c.parts) << c.rate;
        const auto span = parts[c.parts - 1].timestamp_ms - parts.front().timestamp_ms;
        EXPECT_GE(span, c.min_ms) << c.rate;
        EXPECT_LE(span, c.max_ms) << c.rate;
        TearDown();
        server_.reset();
        io_.restart();
    }
}

// Many clients at once keep the configured rate, each with the same frames:
// a pause holds no I/O thread.
TEST_F(Mjpeg_http_server, more_clients_than_threads_keep_their_rate)
{
    start(25.0);
    const std::string jpeg = "many";
    server_->store_frame("/video", jpeg.data(), jpeg.size());
    constexpr int clients = 12;
    constexpr std::size_t wanted = 10;
    std::vector<std::string> streams(clients);
    std::vector<std::thread> readers;
    for (int i = 0; i < clients; ++i)
        readers.emplace_back([&, i] {
            streams[i] = exchange("GET /video HTTP/1.0\r\n\r\n", header_block.size() + wanted * 130);
        });
    for (auto& r : readers)
        r.join();
    for (int i = 0; i < clients; ++i)
    {
        const auto parts = parts_of(streams[i].substr(std::min(streams[i].size(), header_block.size())));
        ASSERT_GE(parts.size(), wanted) << i;
        // A part finds the frame table busy now and then (another I/O thread
        // holds it) and goes out empty; every other part is the frame.
        std::size_t framed = 0;
        for (const auto& part : parts)
        {
            EXPECT_TRUE(part.content.empty() || part.content == jpeg) << i;
            framed += part.content == jpeg ? 1 : 0;
        }
        EXPECT_GE(framed, parts.size() / 2) << i;
        // Ten parts at 40 ms: 360 ms; three threads sleeping in turn for
        // twelve clients would take four times as long.
        EXPECT_LE(parts[wanted - 1].timestamp_ms - parts.front().timestamp_ms, 40LL * (wanted - 1) * 3) << i;
    }
}

// A client holds a connection only while it sends its request: one that sends
// nothing, or half a request, is closed once the request time-out has passed,
// while a client whose request came in time keeps its stream beyond it.
TEST_F(Mjpeg_http_server, connections_without_a_whole_request_are_closed_after_the_time_out)
{
    const auto timeout = std::chrono::milliseconds(600);
    hs::server_limits limits;
    limits.request_timeout = timeout;
    server_ = hs::server::create("127.0.0.1", "0", 2, io_, 25.0, limits);
    runner_ = std::thread([this] { server_->run(); });
    server_->store_frame("/video", "x", 1);
    boost::asio::io_context client_io;
    const auto connect_and_send = [&](const std::string& text)
    {
        auto s = std::make_unique<tcp::socket>(client_io);
        s->connect(server_->local_endpoint());
        if (!text.empty())
            boost::asio::write(*s, boost::asio::buffer(text));
        return s;
    };
    const auto start = std::chrono::steady_clock::now();
    auto silent = connect_and_send("");
    auto half = connect_and_send("GET /video HTTP/1.0\r\nHost: x");
    auto whole = connect_and_send("GET /video HTTP/1.0\r\n\r\n");
    // Reads until the peer closes; the time that took.
    const auto closed_after = [&](tcp::socket& s)
    {
        std::array<char, 4096> buf{};
        boost::system::error_code ec;
        while (!ec)
            s.read_some(boost::asio::buffer(buf), ec);
        return std::chrono::steady_clock::now() - start;
    };
    for (tcp::socket* s : {silent.get(), half.get()})
    {
        const auto after = closed_after(*s);
        EXPECT_GE(after, timeout - std::chrono::milliseconds(50));
        EXPECT_LE(after, timeout + std::chrono::seconds(5));
    }
    // Well past the time-out the stream still comes.
    std::this_thread::sleep_until(start + 3 * timeout);
    std::array<char, 4096> buf{};
    std::size_t received = 0;
    boost::system::error_code ec;
    while (!ec && received < 8000)
        received += whole->read_some(boost::asio::buffer(buf), ec);
    EXPECT_FALSE(ec) << ec.message();
}

// A client that asks for the stream and stops reading holds its connection
// only until a part's write has made no progress for the write time-out; one
// that reads slowly keeps its stream beyond it, with fewer parts.
TEST_F(Mjpeg_http_server, clients_that_stop_reading_are_closed_after_the_write_time_out_slow_readers_are_not)
{
    const auto timeout = std::chrono::milliseconds(500);
    hs::server_limits limits;
    limits.write_timeout = timeout;
    server_ = hs::server::create("127.0.0.1", "0", 2, io_, 25.0, limits);
    runner_ = std::thread([this] { server_->run(); });
    const std::string frame(256 * 1024, 'j');
    server_->store_frame("/video", frame.data(), frame.size());
    boost::asio::io_context client_io;
    const auto stream_client = [&]
    {
        auto s = std::make_unique<tcp::socket>(client_io);
        s->open(tcp::v4());
        s->set_option(boost::asio::socket_base::receive_buffer_size(4096));
        s->connect(server_->local_endpoint());
        boost::asio::write(*s, boost::asio::buffer(std::string("GET /video HTTP/1.0\r\n\r\n")));
        return s;
    };
    auto stalled = stream_client();
    auto slow = stream_client();
    const auto start = std::chrono::steady_clock::now();
    std::array<char, 16384> buf{};
    std::string slow_bytes;
    boost::system::error_code slow_error;
    while (std::chrono::steady_clock::now() - start < 6 * timeout && !slow_error)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto n = slow->read_some(boost::asio::buffer(buf), slow_error);
        slow_bytes.append(buf.data(), n);
    }
    EXPECT_FALSE(slow_error) << slow_error.message();
    std::size_t parts = 0;
    for (auto at = slow_bytes.find("--KeldoMJpegServer\r\n"); at != std::string::npos;
         at = slow_bytes.find("--KeldoMJpegServer\r\n", at + 1))
        ++parts;
    EXPECT_GE(parts, 1u);
    EXPECT_LT(parts, 25u * 6 * timeout.count() / 1000);

    // What the stalled client's connection still held, then its end: far
    // less than the parts of 3 s.
    std::size_t held = 0;
    boost::system::error_code ec;
    while (!ec && held < 25 * 3 * frame.size())
        held += stalled->read_some(boost::asio::buffer(buf), ec);
    EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) << ec.message();
    EXPECT_LT(held, 25 * 3 * frame.size());
}
