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

// What the camera sends besides the answers the library awaits is bounded
// from one such answer to the next, in bytes, in the bytes of its heads and
// in number: interleaved data while an answer is awaited, the camera's own
// requests (with and without bodies) and answers to nothing, before an
// answer and after the PLAY's. The frames among which an answer comes,
// those of a stream that plays and a request of the camera now and then
// pass.
TEST(Answer_reader, bounds_what_a_camera_sends_besides_the_answers_awaited)
{
    const std::string frame = "$\x00\xff\xff"s + std::string(65535, 'd');
    const std::string empty_frame = "$\x00\x00\x00"s;
    const std::string answer = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n";
    const std::string request = "GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 9\r\n\r\n";
    const std::string long_request =
        "GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 9\r\nX-Padding: " + std::string(1000, 'x') + "\r\n\r\n";
    const std::string request_with_body =
        "GET_PARAMETER rtsp://x RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 65536\r\n\r\n" +
        std::string(65536, 'p');
    const auto times = [](std::size_t count, const std::string& bytes)
    {
        std::string all;
        for (std::size_t i = 0; i < count; ++i)
            all += bytes;
        return all;
    };
    // 4 MiB are 64 frames of 65,535 bytes; 64 KiB of heads 63 long
    // requests; 1,024 messages.
    struct Case
    {
        const char* what;
        int requests;
        // A PLAY was answered before.
        bool playing;
        std::string camera;
        Result result;
    };
    const Case cases[] = {
        {"frames without end, no answer awaited", 0, false, times(200, frame), Result::more},
        {"frames without end in an answer's stead", 1, false, times(200, frame), Result::other_bytes_overrun},
        {"frames up to the bound, then the answer", 1, false, times(63, frame) + answer + times(200, frame),
         Result::more},
        {"two requests, one answer, then frames", 2, false, times(10, frame) + answer + times(200, frame),
         Result::other_bytes_overrun},
        {"the camera's own request is no answer", 1, false, times(40, frame) + request + times(40, frame),
         Result::other_bytes_overrun},
        {"empty frames without end in an answer's stead", 1, false, times(5000, empty_frame),
         Result::other_messages_overrun},
        {"empty frames up to the bound, then the answer", 1, false,
         times(1024, empty_frame) + answer + times(5000, empty_frame), Result::more},
        {"requests without end in an answer's stead", 1, false, times(5000, request),
         Result::other_messages_overrun},
        {"requests with long heads without end in an answer's stead", 1, false, times(100, long_request),
         Result::other_heads_overrun},
        {"requests with bodies without end in an answer's stead", 1, false, times(100, request_with_body),
         Result::other_bytes_overrun},
        {"requests without end, no answer awaited", 0, false, times(5000, request),
         Result::other_messages_overrun},
        {"answers to nothing without end", 0, false, times(5000, answer), Result::other_messages_overrun},
        {"answers to nothing between requests", 0, false, times(1000, request + answer),
         Result::other_messages_overrun},
        {"a few requests before each answer awaited", 500, false, times(500, times(3, request) + answer),
         Result::more},
        {"requests without end in place of the media", 0, true, times(5000, request),
         Result::other_messages_overrun},
        {"requests with long heads without end in place of the media", 0, true, times(100, long_request),
         Result::other_heads_overrun},
        {"requests with bodies without end in place of the media", 0, true, times(100, request_with_body),
         Result::other_bytes_overrun},
        {"empty frames without end are the media", 1, true, times(5000, empty_frame), Result::more},
        {"a few requests between the answers to keep-alives", 500, true,
         times(500, times(3, request) + frame + answer), Result::more},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Answer_reader reader;
        std::string out;
        if (c.playing)
        {
            reader.request_sent(true);
            ASSERT_EQ(reader.read(answer.data(), answer.size(), out), Result::more);
        }
        for (int i = 0; i < c.requests; ++i)
            reader.request_sent();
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
    const std::string media = times(200, frame);
    EXPECT_EQ(playing.read(media.data(), media.size(), out), Result::more);
}

} // namespace
} // namespace keldo::test
