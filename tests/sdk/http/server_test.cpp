// The small HTTP server on loopback with a connection that answers every
// whole request with what it read: the request as clients send it (whole, in
// pieces, malformed, past its bound, never finished) and the bytes they get.
#include "keldo/http/server/server.h"

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using boost::asio::ip::tcp;
using keldo::http::server::Request;
using keldo::http::server::Response;

// Puts the method, target, version and header fields into the body, separated by single spaces, so
// that one string comparison checks the whole parse: "GET / HTTP/1.0" without fields comes back as
// "GET / 1.0".
class Echo_connection : public keldo::http::server::Server_connection
{
  public:
    using Server_connection::Server_connection;

  private:
    void on_request(const Request& request) override
    {
        response_.content = request.method + " " + request.uri + " " +
                            std::to_string(request.http_version_major) + "." +
                            std::to_string(request.http_version_minor);
        for (const auto& field : request.headers)
            response_.content += " " + field.name + "=" + field.value;
        // Taken only once the content is complete, as the length has to match the bytes sent.
        response_.headers = {{"Content-Length", std::to_string(response_.content.size())}};
        // Asio buffers do not own their bytes, and async_write returns before they are sent. The
        // captured pointer keeps the connection, and response_ with it, alive until the handler
        // runs. The shutdown there, done after an error too, lets the client's reading end.
        boost::asio::async_write(socket(), response_.to_buffers(),
                                 [self = shared_as<Echo_connection>()](const boost::system::error_code&,
                                                                       std::size_t) { self->shutdown(); });
    }

    Response response_;
};

class Http_server : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        keldo::http::server::Server_limits limits;
        // Longer than the roughly 60 ms over which exchange spreads four pieces, and far below the
        // 5 s the client waits, so only the unfinished request runs into it.
        limits.request_timeout = std::chrono::milliseconds(300);
        // Port "0" lets the system choose a free port; exchange asks the server for the real one.
        server_ =
            keldo::http::server::Server::create("127.0.0.1", "0", 1, io_, "Test server", limits,
                                                [this] { return std::make_shared<Echo_connection>(io_); });
        // The server needs its own thread because the test thread blocks in the client's socket
        // calls.
        runner_ = std::thread([this] { server_->run(); });
    }

    void TearDown() override
    {
        // The stop has to come first: join waits until run() returns.
        server_->stop();
        runner_.join();
    }

    // Sends the pieces a little apart and reads until the server closes (a
    // server that has not closed within 5 s is told in the text).
    std::string exchange(const std::vector<std::string>& pieces)
    {
        boost::asio::io_context client_io;
        tcp::socket s(client_io);
        s.connect(server_->local_endpoint());
        const timeval limit{5, 0};
        ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        for (const auto& piece : pieces)
        {
            boost::asio::write(s, boost::asio::buffer(piece));
            // TCP keeps no borders between writes; the pause makes it likely that the server reads
            // the pieces separately.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The socket's own calls: asio's would wait past the receive time-out.
        std::string got;
        std::array<char, 4096> buffer{};
        for (;;)
        {
            const auto n = ::recv(s.native_handle(), buffer.data(), buffer.size(), 0);
            // Zero means the server closed in order. A negative count is the time-out or another
            // receive error, and the text added for it makes the comparison fail.
            if (n == 0)
                return got;
            if (n < 0)
                return got + "<not closed>";
            got.append(buffer.data(), static_cast<std::size_t>(n));
        }
    }

    // Declared before server_ and so destroyed after it, since the server is created with a
    // reference to it.
    boost::asio::io_context io_;
    std::shared_ptr<keldo::http::server::Server> server_;
    std::thread runner_;
};

std::string ok(const std::string& content)
{
    return "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content;
}

// The length counts the body's 89 bytes and has to change with its text.
const std::string bad_request =
    "HTTP/1.0 400 Bad Request\r\nContent-Length: 89\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>Bad Request</title></head><body><h1>400 Bad Request</h1></body></html>";

TEST_F(Http_server, answers_each_request_as_it_came)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> pieces;
        std::string answer;
    };
    // The target's letters alone number as many as the bound, so the method and version push the
    // request past it.
    const std::string long_target(keldo::http::server::Request_scanner::max_request_bytes, 'a');
    // The target is echoed undecoded, "%20" included. The unfinished request lacks its empty line
    // and expects no bytes at all, just the close.
    const std::vector<Case> cases{
        {"whole", {"GET /a%20b?x=1 HTTP/1.1\r\nHost: h\r\n\r\n"}, ok("GET /a%20b?x=1 1.1 Host=h")},
        {"in pieces", {"PUT /v", "ideo HTTP/1.", "0\r\nA: 1\r", "\n\r\n"}, ok("PUT /video 1.0 A=1")},
        {"bytes behind the request are not read", {"GET / HTTP/1.0\r\n\r\nGET /again"}, ok("GET / 1.0")},
        {"malformed", {"GET / http/1.0\r\n\r\n"}, bad_request},
        {"past the bound", {"GET /" + long_target + " HTTP/1.0\r\n\r\n"}, bad_request},
        {"never finished: closed after the time-out", {"GET / HTTP/1.0\r\n"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exchange(c.pieces), c.answer) << c.name;
}

} // namespace
