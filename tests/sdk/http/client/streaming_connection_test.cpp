/*
 * Checks how Streaming_connection reads heads and chunk coding and how Multipart_reader cuts a
 * body into parts, first on bytes put straight into the input buffer, then against a loopback peer
 * on a thread. The operations are asynchronous: each handler starts the next step, and results are
 * looked at after io.run() has returned. Connection and reader share one buffer: read_until waits
 * for a part's blank line, pass_part_headers moves past the headers, read_part finds the next
 * boundary, and the handler consumes the part before going on. read_boundary has to come before
 * the first part, and use_chunked_transfer after the head.
 */
#include "keldo/http/client/multipart_reader.h"
#include "keldo/http/client/streaming_connection.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

namespace asio = boost::asio;
using boost::system::error_code;
using keldo::http::client::Multipart_reader;
using keldo::http::client::Pending_operations;
using keldo::http::client::Response_status;
using keldo::http::client::Strand;
using keldo::http::client::Streaming_connection;

// Each connection gets a strand and a Pending_operations of its own, so none are shared between
// tests. The io_service is passed by reference, so the tests declare it before the connection and
// it is destroyed after it.
std::shared_ptr<Streaming_connection> connection_on(asio::io_service& io,
                                                    keldo::http::Receive_bounds bounds = {})
{
    return std::make_shared<Streaming_connection>(io, Strand(io.get_executor()),
                                                  std::make_shared<Pending_operations>(), bounds);
}

// Sets only the limit of the head; time-outs and the body limit keep their defaults unless a test
// changes them.
keldo::http::Receive_bounds head_bound(std::size_t header_limit)
{
    keldo::http::Receive_bounds bounds;
    bounds.header_limit = header_limit;
    return bounds;
}

TEST(Streaming_connection, reads_the_status_line_and_the_coding_of_a_head_within_its_bound)
{
    struct Case
    {
        const char* head;
        bool well_formed;
        unsigned int code;
        // Whatever stands between the code and the line feed, unaltered: the leading blank and the
        // carriage return are part of it.
        std::string reason;
        bool chunked;
    };
    // In turn: "chunked" is found in a list and in any case; a field that merely has the word in
    // its name does not count; a status line that does not begin with HTTP is not well formed, but
    // its code is still read; and a code that is no number gives 0 and an empty reason. None of
    // these is reported as an error.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", true, 200, " OK\r", true},
        {"HTTP/1.0 404 Not Found\r\nX-Chunked: no\r\n\r\n", true, 404, " Not Found\r", false},
        {"ICY 200 OK\r\n\r\n", false, 200, " OK\r", false},
        {"HTTP/1.1 abc\r\n\r\n", false, 0, "", false},
    };
    for (const auto& c : cases)
    {
        asio::io_service io;
        auto connection = connection_on(io, head_bound(64));
        // The head is already in the buffer, so the read needs no peer and the connection is never
        // opened. The longest one, the first, has 53 bytes and stays below the bound of 64.
        connection->buffer().append(c.head);
        // Empty until the handler runs, so the ASSERT below tells a handler that was never called
        // from one that gave default values, and guards the dereferences after it.
        std::optional<Response_status> status;
        error_code error;
        connection->read_head([&](const error_code& e, const Response_status& s, std::size_t)
                              { error = e, status = s; });
        io.run();
        ASSERT_TRUE(status) << c.head;
        EXPECT_FALSE(error) << c.head;
        EXPECT_EQ(status->well_formed, c.well_formed) << c.head;
        EXPECT_EQ(status->code, c.code) << c.head;
        EXPECT_EQ(status->reason, c.reason) << c.head;
        EXPECT_EQ(status->chunked, c.chunked) << c.head;
    }

    // A head that has not ended within its bound is an overrun.
    asio::io_service io;
    auto connection = connection_on(io, head_bound(64));
    // These are 17 + 8 + 64 = 89 bytes without a blank line, more than the 64 allowed, so the read
    // has to fail on what is already there.
    connection->buffer().append("HTTP/1.1 200 OK\r\nServer: " + std::string(64, 'x'));
    error_code error;
    connection->read_head([&](const error_code& e, const Response_status&, std::size_t) { error = e; });
    io.run();
    EXPECT_EQ(error, asio::error::message_size);
}

// Each part comes out as the camera sent it: the CR LF that begins the next
// boundary's delimiter belongs to no part (RFC 2046, 5.1.1), and a part's own
// line breaks stay.
TEST(Multipart_reader, gives_each_part_as_the_camera_sent_it)
{
    // The picture has a CR LF inside it, which must not be taken for the end of the part. The
    // blank after \xe0 also ends the escape, which would swallow a following hex digit.
    const std::string jpeg_a = "\xff\xd8\xff\xe0 picture a \r\n\xff\xd9";
    const std::string jpeg_b = "\xff\xd8\xff\xe0 picture b\xff\xd9";
    struct Case
    {
        const char* name;
        std::vector<std::string> sent;
        std::string before_boundary; // what the camera writes between a part and the next boundary
    };
    // In the second case "x\r\n" is followed by the delimiter's own CR LF, so two stand in a row
    // and only the last may go; the empty part has nothing but the delimiter's. In the third,
    // "two--b" must give "two" with nothing cut off.
    const Case cases[] = {
        {"pictures, each with the delimiter's CR LF after it", {jpeg_a, jpeg_b}, "\r\n"},
        {"parts that end in line breaks of their own", {"x\r\n", "\r\n", ""}, "\r\n"},
        {"no line break before the boundary", {jpeg_a, "two"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string body;
        // No part has 99 bytes, so the test passes only if a part's end is found by the boundary
        // and not by the stated length.
        for (const auto& part : c.sent)
            body +=
                "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 99\r\n\r\n" + part + c.before_boundary;
        // The last part needs a boundary after it as well, since that is what ends it.
        body += "--b\r\n";
        asio::io_service io;
        auto connection = connection_on(io, head_bound(1024));
        connection->buffer().append("Content-Type: multipart/x-mixed-replace; boundary=b\r\n\r\n");
        Multipart_reader parts;
        ASSERT_TRUE(parts.read_boundary(connection->input()));
        // Added only after read_boundary, which so has just the header lines before it and cannot
        // run into the parts.
        connection->buffer().append(body);
        std::vector<std::string> received;
        // A std::function, because the lambda has to name itself to ask for the next part. The
        // handlers refer to it and to the locals around it, so all of them must live until
        // io.run() returns.
        std::function<void()> next_part = [&]
        {
            // Ends the chain after the last part. Another read would want more bytes from a
            // connection that has no peer.
            if (received.size() == c.sent.size())
                return;
            connection->read_until("\r\n\r\n", 1024,
                                   [&](const error_code& error, std::size_t)
                                   {
                                       // In a lambda ASSERT leaves only the lambda. The chain
                                       // stops there, run() returns, and the comparison at the end
                                       // fails too.
                                       ASSERT_FALSE(error) << error.message();
                                       Multipart_reader::pass_part_headers(connection->input());
                                       parts.read_part(
                                           *connection, 1024,
                                           [&](const error_code& part_error, std::size_t transferred)
                                           {
                                               ASSERT_FALSE(part_error) << part_error.message();
                                               // Two figures come back: size is the part without
                                               // the delimiter's CR LF, consumed is how far the
                                               // buffer moves on.
                                               const auto part =
                                                   parts.part(connection->buffer().data(), transferred);
                                               // The bytes are copied before consume(), which gives
                                               // up the storage they lie in, and next_part() comes
                                               // last because it reads from the new start of the
                                               // buffer.
                                               received.emplace_back(connection->buffer().data(), part.size);
                                               connection->buffer().consume(part.consumed);
                                               next_part();
                                           });
                                   });
        };
        next_part();
        io.run();
        EXPECT_EQ(received, c.sent);
    }
}

// A loopback peer that records the request head and answers with a
// chunk-coded multipart body, a few bytes per write.
TEST(Streaming_connection, streams_the_parts_of_a_chunked_multipart_answer_sent_in_pieces)
{
    asio::io_service peer_io;
    // The acceptor listens from here on, so the client may connect before the thread reaches
    // accept(). Port 0 lets the system choose one, and it is read before the thread starts.
    asio::ip::tcp::acceptor acceptor(peer_io, {asio::ip::address_v4::loopback(), 0});
    const auto endpoint = acceptor.local_endpoint();
    std::string request;
    std::thread peer(
        [&]
        {
            asio::ip::tcp::socket socket(peer_io);
            acceptor.accept(socket);
            asio::streambuf received;
            const std::size_t head = asio::read_until(socket, received, "\r\n\r\n");
            // read_until may have taken in more than the head; its result counts up to and
            // including the blank line, so only that much is kept.
            request.assign(asio::buffers_begin(received.data()), asio::buffers_begin(received.data()) + head);
            // The first part claims 5 bytes but is "one", and the second has no header lines at
            // all, only the blank line. Neither may confuse the reader.
            const std::string body = "--b\r\nContent-Length: 5\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b";
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=b\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n";
            // The 46 bytes make six chunks of 7 and one of 4, so the first chunk, "--b\r\nCo",
            // ends inside a header name. Chunk sizes are hexadecimal; the decimal text is the same
            // here because no size exceeds 7.
            for (std::size_t i = 0; i < body.size(); i += 7)
            {
                const std::string chunk = body.substr(i, 7);
                answer += std::to_string(chunk.size()) + "\r\n" + chunk + "\r\n";
            }
            answer += "0\r\n\r\n";
            // Writing 5 bytes at a time cuts through chunk sizes, line ends and boundaries alike,
            // and the short pause makes it likely that the pieces arrive separately.
            for (std::size_t i = 0; i < answer.size(); i += 5)
            {
                asio::write(socket,
                            asio::buffer(answer.data() + i, std::min<std::size_t>(5, answer.size() - i)));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });

    asio::io_service io;
    keldo::http::Receive_bounds bounds = head_bound(1024);
    // Long enough for the slow peer, yet a read that hangs ends as an error instead of blocking
    // the test run.
    bounds.connect_timeout = bounds.read_timeout = std::chrono::seconds(5);
    auto connection = connection_on(io, bounds);
    Multipart_reader parts;
    std::vector<std::string> received;
    error_code last;
    // Unlike the loop in the test above, this one has no count to stop at: it asks for parts until
    // a read fails, and that error is kept in last.
    std::function<void()> next_part = [&]
    {
        connection->read_until("\r\n\r\n", 1024,
                               [&](const error_code& error, std::size_t)
                               {
                                   if (error)
                                   {
                                       last = error;
                                       connection->close();
                                       return;
                                   }
                                   Multipart_reader::pass_part_headers(connection->input());
                                   parts.read_part(*connection, 1024,
                                                   [&](const error_code& part_error, std::size_t transferred)
                                                   {
                                                       if (part_error)
                                                       {
                                                           last = part_error;
                                                           connection->close();
                                                           return;
                                                       }
                                                       const auto part = parts.part(
                                                           connection->buffer().data(), transferred);
                                                       received.emplace_back(connection->buffer().data(),
                                                                             part.size);
                                                       connection->buffer().consume(part.consumed);
                                                       next_part();
                                                   });
                               });
    };
    connection->connect(
        endpoint,
        [&](const error_code& error)
        {
            ASSERT_FALSE(error) << error.message();
            connection->send(
                "GET /video HTTP/1.1\r\nHost: camera\r\n\r\n",
                [&](const error_code& sent)
                {
                    ASSERT_FALSE(sent) << sent.message();
                    connection->read_head(
                        [&](const error_code& head_error, const Response_status& status, std::size_t)
                        {
                            ASSERT_FALSE(head_error) << head_error.message();
                            EXPECT_EQ(status.code, 200u);
                            EXPECT_TRUE(status.chunked);
                            ASSERT_TRUE(parts.read_boundary(connection->input()));
                            // The head itself is not chunk-coded, so decoding is switched on only
                            // once it has been read, and before the first read of a part.
                            connection->use_chunked_transfer(1024);
                            next_part();
                        });
                });
        });
    io.run();
    // The peer thread writes request, so it may be looked at only after the join.
    peer.join();

    EXPECT_EQ(request, "GET /video HTTP/1.1\r\nHost: camera\r\n\r\n");
    // The header says boundary=b; the reader keeps it with the two dashes that precede it in the
    // body.
    EXPECT_EQ(parts.boundary(), "--b");
    EXPECT_EQ(received, (std::vector<std::string>{"one", "two"}));
    // The last chunk ends the body.
    EXPECT_EQ(last, asio::error::eof);
}

// A peer whose chunk coding costs without end, and then falls silent: the
// coding's own bytes count toward the bounds, so a read that waits for part
// headers within 64 KiB overruns within 64 KiB of coding, as its trailer
// section is bounded by the head's 64 KiB, instead of reading on for ever.
TEST(Streaming_connection, overruns_when_the_chunk_coding_alone_exceeds_the_bound)
{
    constexpr std::size_t bound = 64 * 1024;
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // One real chunk, the last chunk, and then trailer lines of 113 bytes each until the bound is
    // passed, with no blank line to end them.
    std::string trailers = "1\r\nx\r\n0\r\n";
    while (trailers.size() < bound + 1024)
        trailers += "X-Trailer: " + std::string(100, 't') + "\r\n";
    // Each round costs 4012 bytes and yields one byte of body. The 17 rounds come to 68204 bytes
    // of coding, over the bound of 65536, for 17 decoded bytes, so counting only decoded bytes
    // would never reach it.
    std::string extensions;
    while (extensions.size() < bound + 1024)
        extensions += "1;name=" + std::string(4000, 'e') + "\r\nx\r\n";
    struct Case
    {
        const char* what;
        std::string body;
    };
    for (const Case& c :
         {Case{"endless trailers", trailers}, Case{"1-byte chunks with long extensions", extensions}})
    {
        SCOPED_TRACE(c.what);
        asio::io_service peer_io;
        asio::ip::tcp::acceptor acceptor(peer_io, {asio::ip::address_v4::loopback(), 0});
        // Declared outside the thread so that it stays open when the thread ends. Otherwise the
        // client would see the end of the stream, which could hide a bound that is not kept.
        asio::ip::tcp::socket peer_socket(peer_io);
        std::thread peer(
            [&]
            {
                acceptor.accept(peer_socket);
                asio::write(peer_socket, asio::buffer(head + c.body));
            });

        asio::io_service io;
        keldo::http::Receive_bounds bounds = head_bound(1024);
        bounds.connect_timeout = bounds.read_timeout = std::chrono::seconds(5);
        auto connection = connection_on(io, bounds);
        error_code error;
        const auto began = std::chrono::steady_clock::now();
        connection->connect(
            acceptor.local_endpoint(),
            [&](const error_code& connected)
            {
                ASSERT_FALSE(connected) << connected.message();
                // No request is sent: this peer writes its answer as soon as it has accepted.
                connection->read_head(
                    [&](const error_code& head_error, const Response_status& status, std::size_t)
                    {
                        ASSERT_FALSE(head_error) << head_error.message();
                        ASSERT_TRUE(status.chunked);
                        // The header lines go; the body stays.
                        const std::string_view held(connection->buffer().data(), connection->buffer().size());
                        // The 4 covers the blank line's own CR LF CR LF. What stays in the buffer
                        // is the first of the chunk coding, which has to be there when decoding is
                        // switched on.
                        connection->buffer().consume(held.find("\r\n\r\n") + 4);
                        connection->use_chunked_transfer(bound);
                        connection->read_until("\r\n\r\n", bound,
                                               [&](const error_code& e, std::size_t)
                                               {
                                                   error = e;
                                                   connection->close();
                                               });
                    });
            });
        io.run();
        peer.join();
        EXPECT_EQ(error, asio::error::message_size) << error.message();
        // Less than the 5 seconds of the read time-out, so the read was ended by the bound and not
        // by the peer's silence.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(4));
    }
}

} // namespace
