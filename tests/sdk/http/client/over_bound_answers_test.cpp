// Both HTTP clients under one set of bounds: the same answers, each at or
// one byte over the head or body bound or never finishing its head, are
// taken or refused by Http_connection and by Streaming_connection alike.
#include "keldo/http/client/http_connection.h"
#include "keldo/http/client/multipart_reader.h"
#include "keldo/http/client/streaming_connection.h"
#include "keldo/http/receive_bounds.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

namespace
{

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
namespace client = keldo::http::client;
using boost::system::error_code;

// The bounds both clients are given.
keldo::http::Receive_bounds small_bounds()
{
    keldo::http::Receive_bounds bounds;
    bounds.header_limit = 1024;
    bounds.body_limit = 4096;
    bounds.connect_timeout = bounds.write_timeout = bounds.read_timeout = std::chrono::milliseconds(300);
    return bounds;
}

enum class Refusal
{
    none,
    head,
    body,
    silence
};

struct Answer
{
    const char* name;
    // The bytes of the head, its status line and closing blank line among them.
    std::size_t head_bytes;
    std::size_t body_bytes;
    // False: the head stops short of its blank line and the peer falls silent.
    bool head_finished;
    Refusal refusal;
};

// A head of exactly head_bytes that names the body's length and, for the
// streaming client, the boundary that follows the body; the body; the boundary.
std::string answer_bytes(const Answer& answer)
{
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n"
                       "Content-Length: " +
                       std::to_string(answer.body_bytes) + "\r\nX-Pad: ";
    if (!answer.head_finished)
        return head;
    const std::string end = "\r\n\r\n";
    head += std::string(answer.head_bytes - head.size() - end.size(), 'p') + end;
    return head + std::string(answer.body_bytes, 'x') + "--b";
}

// A loopback peer that reads one request head, writes the answer and holds
// the connection open until the client closes it.
class Answering_peer
{
  public:
    explicit Answering_peer(std::string answer)
        : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}), answer_(std::move(answer)),
          thread_([this] { serve(); })
    {
    }
    ~Answering_peer() { thread_.join(); }

    asio::ip::tcp::endpoint endpoint() const { return acceptor_.local_endpoint(); }

  private:
    void serve()
    {
        asio::ip::tcp::socket socket(io_);
        acceptor_.accept(socket);
        asio::streambuf received;
        error_code error;
        asio::read_until(socket, received, "\r\n\r\n", error);
        asio::write(socket, asio::buffer(answer_), error);
        char byte;
        while (!error)
            socket.read_some(asio::buffer(&byte, 1), error);
    }

    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_;
    std::string answer_;
    std::thread thread_;
};

// What Http_connection made of the answer: the body it read, or the error of its read.
error_code http_connection_reads(const Answer& answer, std::size_t& body_size)
{
    Answering_peer peer(answer_bytes(answer));
    client::Connection_settings settings;
    settings.bounds = small_bounds();
    client::Http_connection connection("127.0.0.1", std::to_string(peer.endpoint().port()), false, settings);
    try
    {
        connection.connect();
        client::Http_connection::Request request;
        connection.make_request(request, "/", bhttp::verb::get);
        body_size = connection.send(request).body().size();
        return {};
    }
    catch (const boost::system::system_error& error)
    {
        EXPECT_EQ(std::string(error.what()).rfind("read:", 0), 0u) << error.what();
        return error.code();
    }
}

// What Streaming_connection made of the answer: the part before the
// boundary, or the error of the step that failed.
error_code streaming_connection_reads(const Answer& answer, std::size_t& body_size)
{
    Answering_peer peer(answer_bytes(answer));
    asio::io_service io;
    const auto connection = std::make_shared<client::Streaming_connection>(
        io, client::Strand(io.get_executor()), std::make_shared<client::Pending_operations>(),
        small_bounds());
    client::Multipart_reader parts;
    error_code result;
    const auto fail = [&](const error_code& error)
    {
        result = error;
        connection->close();
    };
    connection->connect(
        peer.endpoint(),
        [&](const error_code& connected)
        {
            if (connected)
                return fail(connected);
            connection->send("GET / HTTP/1.1\r\nHost: peer\r\n\r\n",
                             [&](const error_code& sent)
                             {
                                 if (sent)
                                     return fail(sent);
                                 connection->read_head(
                                     [&](const error_code& head_error, const client::Response_status&,
                                         std::size_t head_length)
                                     {
                                         if (head_error)
                                             return fail(head_error);
                                         EXPECT_EQ(head_length, answer.head_bytes) << answer.name;
                                         EXPECT_TRUE(parts.read_boundary(connection->input())) << answer.name;
                                         parts.read_part(
                                             *connection, connection->bounds().body_limit,
                                             [&](const error_code& body_error, std::size_t transferred)
                                             {
                                                 body_size =
                                                     parts.part(connection->buffer().data(), transferred)
                                                         .size;
                                                 fail(body_error);
                                             });
                                     });
                             });
        });
    io.run();
    return result;
}

const Answer answers[] = {
    {"head and body at their bounds", 1024, 4096, true, Refusal::none},
    {"head one byte over its bound", 1025, 16, true, Refusal::head},
    {"body one byte over its bound", 200, 4097, true, Refusal::body},
    {"head never finished", 0, 0, false, Refusal::silence},
};

TEST(Over_bound_answers, both_clients_refuse_each_at_the_same_configured_bound)
{
    for (const auto& answer : answers)
    {
        SCOPED_TRACE(answer.name);
        std::size_t http_body = 0;
        const error_code http_error = http_connection_reads(answer, http_body);
        std::size_t streamed_body = 0;
        const error_code streaming_error = streaming_connection_reads(answer, streamed_body);
        switch (answer.refusal)
        {
        case Refusal::none:
            EXPECT_FALSE(http_error) << http_error.message();
            EXPECT_FALSE(streaming_error) << streaming_error.message();
            EXPECT_EQ(http_body, answer.body_bytes);
            EXPECT_EQ(streamed_body, answer.body_bytes);
            break;
        case Refusal::head:
            EXPECT_EQ(http_error, bhttp::error::header_limit);
            EXPECT_EQ(streaming_error, asio::error::message_size);
            break;
        case Refusal::body:
            EXPECT_EQ(http_error, bhttp::error::body_limit);
            EXPECT_EQ(streaming_error, asio::error::message_size);
            break;
        case Refusal::silence:
            EXPECT_EQ(http_error, boost::beast::error::timeout);
            EXPECT_EQ(streaming_error, asio::error::timed_out);
            break;
        }
    }
}

} // namespace
