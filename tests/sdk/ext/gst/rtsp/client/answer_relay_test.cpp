// What the relay hands the RTSP library of a camera's bytes, read back by the
// library's own parser (a GstRTSPConnection on a loopback socket): the same
// messages and bodies the relay read, whatever line ends, folded lines, NUL
// bytes or repeated lengths the camera wrote; and the bounds that end a
// camera's connection.
#include "keldo/ext/gst/rtsp/client/answer_relay.h"

#include <gio/gio.h>
#include <gst/gst.h>
#include <gst/rtsp/gstrtspconnection.h>

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

using boost::asio::ip::tcp;
using keldo::ext::gst::rtsp::client::Answer_reader;
using Result = Answer_reader::Result;
using namespace std::string_literals;

// The messages the library reads from the bytes: "answer <body size>",
// "request <body size>" or "data <size>", until the bytes end or it meets
// what it cannot read (this library reads nothing after a message with a
// body from a connection made from a socket, so a table row has at most one
// such message, the last).
std::vector<std::string> read_by_the_library(const std::string& bytes)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    tcp::socket writer(io);
    writer.connect(acceptor.local_endpoint());
    tcp::socket reader = acceptor.accept();
    boost::asio::write(writer, boost::asio::buffer(bytes));
    writer.close();

    GSocket* socket = g_socket_new_from_fd(::dup(reader.native_handle()), nullptr);
    GstRTSPConnection* connection = nullptr;
    std::vector<std::string> read;
    if (socket &&
        gst_rtsp_connection_create_from_socket(socket, "127.0.0.1", 554, nullptr, &connection) == GST_RTSP_OK)
    {
        for (;;)
        {
            GstRTSPMessage* message = nullptr;
            gst_rtsp_message_new(&message);
            const GstRTSPResult result = gst_rtsp_connection_receive_usec(connection, message, 1000000);
            if (result != GST_RTSP_OK)
            {
                gst_rtsp_message_free(message);
                break;
            }
            guint8* body = nullptr;
            guint size = 0;
            gst_rtsp_message_get_body(message, &body, &size);
            const auto type = gst_rtsp_message_get_type(message);
            // The library ends a body with a NUL of its own.
            if (size > 0)
                --size;
            read.push_back(std::string(type == GST_RTSP_MESSAGE_RESPONSE ? "answer"
                                       : type == GST_RTSP_MESSAGE_DATA   ? "data"
                                                                         : "request") +
                           " " + std::to_string(size));
            gst_rtsp_message_free(message);
        }
        gst_rtsp_connection_free(connection);
    }
    if (socket)
        g_object_unref(socket);
    return read;
}

TEST(Answer_reader, hands_the_library_the_messages_it_read_and_ends_at_a_bound)
{
    const std::string ok = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n";
    struct Case
    {
        const char* what;
        std::string camera;
        Result result;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"an answer with a body", ok + "Content-Length: 5\r\n\r\nhello", Result::more, {"answer 5"}},
        {"lines ended by LF alone",
         "RTSP/1.0 200 OK\nCSeq: 1\nContent-Length: 2\n\nhi",
         Result::more,
         {"answer 2"}},
        {"lines ended by a lone CR",
         "RTSP/1.0 200 OK\rCSeq: 1\rContent-Length: 2\r\rhi",
         Result::more,
         {"answer 2"}},
        {"a folded line", ok + "X: a\r\n b\r\nContent-Length: 1\r\n\r\nz", Result::more, {"answer 1"}},
        // The relay ends the head where the camera's empty line is; what
        // follows is no message the library reads.
        {"a CR LF CR and a space",
         ok + "X: a\r\n\r Content-Length: 3\r\n\r\nabc",
         Result::more,
         {"answer 0"}},
        {"NUL bytes that would end the head early",
         ok + "\0X: y\r\nContent-Length: 2\r\n\r\nab"s,
         Result::more,
         {"answer 2"}},
        {"two lengths: the first counts",
         ok + "Content-Length: 2\r\ncontent-length : 9\r\n\r\nab",
         Result::more,
         {"answer 2"}},
        {"interleaved data between answers",
         "$\x00\x00\x04"s + "abcd" + ok + "\r\n" + "$\x01\x00\x01z"s,
         Result::more,
         {"data 4", "answer 0", "data 1"}},
        {"line breaks between answers",
         ok + "\r\n" + std::string(1000, '\n') + ok + "\r\n",
         Result::more,
         {"answer 0", "answer 0"}},
        {"a header line without end", ok + "X: " + std::string(70000, 'x'), Result::head_overrun, {}},
        {"header lines without end",
         ok +
             []
             {
                 std::string lines;
                 while (lines.size() < 70000)
                     lines += "X: " + std::string(100, 'x') + "\r\n";
                 return lines;
             }(),
         Result::head_overrun,
         {}},
        {"line breaks without end",
         ok + "\r\n" + std::string(70000, '\r'),
         Result::head_overrun,
         {"answer 0"}},
        {"a body beyond its bound", ok + "Content-Length: 2000000\r\n\r\n", Result::body_overrun, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // In one read and byte by byte.
        for (const std::size_t piece : {c.camera.size(), std::size_t{1}})
        {
            Answer_reader reader;
            std::string out;
            Result result = Result::more;
            for (std::size_t i = 0; i < c.camera.size() && result == Result::more; i += piece)
                result = reader.read(c.camera.data() + i, std::min(piece, c.camera.size() - i), out);
            EXPECT_EQ(result, c.result) << "in pieces of " << piece;
            EXPECT_EQ(read_by_the_library(out), c.messages) << "in pieces of " << piece;
        }
    }
}

} // namespace
} // namespace keldo::test
