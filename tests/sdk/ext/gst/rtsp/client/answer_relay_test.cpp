// What the relay hands the RTSP library of a camera's bytes, read back by the
// library's own parser (a GstRTSPConnection on a loopback socket): the same
// messages and bodies the relay read, whatever line ends, folded lines, NUL
// bytes or repeated lengths the camera wrote; and the bounds that end a
// camera's connection.
#include "keldo/ext/gst/rtsp/client/answer_relay.h"

#include "support/data/rtsp_library_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

using keldo::ext::gst::rtsp::client::Answer_reader;
using Result = Answer_reader::Result;
using namespace std::string_literals;

// The messages the library reads from the bytes, each as "<kind> <first
// line>|<body>": "answer 200 OK|hello", "data 1|z".
std::vector<std::string> read_by_the_library(const std::string& bytes)
{
    std::vector<std::string> read;
    for (const auto& message : read_by_the_rtsp_library(bytes))
        read.push_back(message.kind + " " + message.first_line + "|" + message.body);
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
        {"an answer with a body",
         ok + "Content-Length: 5\r\n\r\nhello",
         Result::more,
         {"answer 200 OK|hello"}},
        {"a description without a final line break, then the next answer",
         ok + "Content-Length: 17\r\n\r\nv=0\r\na=control:t1" +
             "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: 1\r\n\r\n",
         Result::more,
         {"answer 200 OK|v=0\r\na=control:t1", "answer 200 OK|"}},
        {"a body that begins with a line break",
         ok + "Content-Length: 3\r\n\r\n\r\nx" + ok + "\r\n",
         Result::more,
         {"answer 200 OK|\r\nx", "answer 200 OK|"}},
        {"lines ended by LF alone",
         "RTSP/1.0 200 OK\nCSeq: 1\nContent-Length: 2\n\nhi",
         Result::more,
         {"answer 200 OK|hi"}},
        {"lines ended by a lone CR",
         "RTSP/1.0 200 OK\rCSeq: 1\rContent-Length: 2\r\rhi",
         Result::more,
         {"answer 200 OK|hi"}},
        {"a folded line", ok + "X: a\r\n b\r\nContent-Length: 1\r\n\r\nz", Result::more, {"answer 200 OK|z"}},
        // The relay ends the head where the camera's empty line is; what
        // follows is no message the library reads.
        {"a CR LF CR and a space",
         ok + "X: a\r\n\r Content-Length: 3\r\n\r\nabc",
         Result::more,
         {"answer 200 OK|"}},
        {"NUL bytes that would end the head early",
         ok + "\0X: y\r\nContent-Length: 2\r\n\r\nab"s,
         Result::more,
         {"answer 200 OK|ab"}},
        {"two lengths: the first counts",
         ok + "Content-Length: 2\r\ncontent-length : 9\r\n\r\nab",
         Result::more,
         {"answer 200 OK|ab"}},
        {"interleaved data between answers",
         "$\x00\x00\x04"s + "abcd" + ok + "\r\n" + "$\x01\x00\x01z"s,
         Result::more,
         {"data 0|abcd", "answer 200 OK|", "data 1|z"}},
        {"line breaks between answers",
         ok + "\r\n" + std::string(1000, '\n') + ok + "\r\n",
         Result::more,
         {"answer 200 OK|", "answer 200 OK|"}},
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
         {"answer 200 OK|"}},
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

// Interleaved data while the library waits for an answer are bounded: a
// camera that sends frames in its answer's stead loses the connection; the
// frames among which the answer comes, and those of a stream that plays,
// pass.
TEST(Answer_reader, bounds_the_data_a_camera_sends_while_an_answer_is_awaited)
{
    const std::string frame = "$\x00\xff\xff"s + std::string(65535, 'd');
    const std::string answer = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
    const auto frames = [&frame](std::size_t count)
    {
        std::string bytes;
        for (std::size_t i = 0; i < count; ++i)
            bytes += frame;
        return bytes;
    };
    // 4 MiB are 64 such frames.
    struct Case
    {
        const char* what;
        int requests;
        std::string camera;
        Result result;
    };
    const Case cases[] = {
        {"frames without end, no answer awaited", 0, frames(200), Result::more},
        {"frames without end in an answer's stead", 1, frames(200), Result::data_overrun},
        {"frames up to the bound, then the answer", 1, frames(63) + answer + frames(200), Result::more},
        {"two requests, one answer, then frames", 2, frames(10) + answer + frames(200), Result::data_overrun},
        {"the camera's own request is no answer", 1,
         frames(40) + "GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 9\r\n\r\n" + frames(40),
         Result::data_overrun},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Answer_reader reader;
        for (int i = 0; i < c.requests; ++i)
            reader.request_sent();
        std::string out;
        Result result = Result::more;
        for (std::size_t i = 0; i < c.camera.size() && result == Result::more; i += 16384)
            result = reader.read(c.camera.data() + i, std::min<std::size_t>(16384, c.camera.size() - i), out);
        EXPECT_EQ(result, c.result);
    }
    // Once a PLAY is answered the frames are the media: they flow while the
    // answer to a keep-alive is awaited (or never comes).
    Answer_reader playing;
    playing.request_sent(true);
    std::string out;
    EXPECT_EQ(playing.read(answer.data(), answer.size(), out), Result::more);
    playing.request_sent();
    const std::string media = frames(200);
    EXPECT_EQ(playing.read(media.data(), media.size(), out), Result::more);
}

} // namespace
} // namespace keldo::test
