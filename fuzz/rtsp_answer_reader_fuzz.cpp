// A camera's bytes through the RTSP Client's relay (Answer_reader), and what
// the relay hands on read by the RTSP library's own parser (a
// GstRTSPConnection on a socket pair, as rtspsrc reads a camera). The first
// byte chooses the form of the rest:
//  - even: the rest are the camera's bytes as they come. Read whole and in
//    pieces (of 1 to 8 bytes, by the second byte) the relay hands on the
//    same bytes; the library reads them as the relay wrote them: each
//    message's first line, every header's value and the body byte for byte.
//    Where the library reads the camera's bytes on its own as the camera
//    meant them (CR LF line ends, folded lines among them), it reads the
//    same through the relay.
//  - odd: the rest describe the messages of a camera (answers with headers
//    and bodies, interleaved data, runs of frames) that the target writes
//    with line ends of every kind (CR LF, LF, a lone CR); the library reads
//    each message as the camera meant it, whole and in pieces. With the
//    first byte's second bit the library awaits an answer to a request of
//    its own: interleaved data beyond the relay's bound before that answer
//    end the relaying, after the messages before them.
#include "keldo/ext/gst/rtsp/client/answer_relay.h"

#include "support/data/rtsp_library_messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

using keldo::ext::gst::rtsp::client::Answer_bounds;
using keldo::ext::gst::rtsp::client::Answer_reader;
using keldo::test::Rtsp_library_message;

struct Message
{
    Rtsp_library_message read;
    // The head's headers in order, names as written, values trimmed.
    std::vector<std::pair<std::string, std::string>> headers;
};

[[noreturn]] void fail(const std::string& what, const std::string& bytes)
{
    std::cerr << "rtsp_answer_reader: " << what << "\nbytes handed on (" << bytes.size() << "):\n"
              << bytes << "\n";
    std::abort();
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The library makes one space of a run of them in a header's value.
std::string single_spaced(std::string text)
{
    text.erase(std::unique(text.begin(), text.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
               text.end());
    return text;
}

// What the relay reads of the camera's bytes, fed in pieces of `piece`.
std::pair<Answer_reader::Result, std::string> relayed(const std::string& camera, std::size_t piece,
                                                      int requests = 0)
{
    Answer_reader reader;
    for (int i = 0; i < requests; ++i)
        reader.request_sent();
    std::string out;
    Answer_reader::Result result = Answer_reader::Result::more;
    for (std::size_t i = 0; i < camera.size() && result == Answer_reader::Result::more; i += piece)
        result = reader.read(camera.data() + i, std::min(piece, camera.size() - i), out);
    return {result, out};
}

// The library's messages of the bytes, each head's headers asked by name in
// the order of `expected` (a name twice: its second value).
std::vector<Message> read_by_the_library(const std::string& bytes, const std::vector<Message>& expected)
{
    std::vector<Message> read;
    std::size_t index = 0;
    const auto messages = keldo::test::read_by_the_rtsp_library(
        bytes,
        [&](GstRTSPMessage* message)
        {
            Message m;
            if (index < expected.size())
            {
                std::vector<std::string> names;
                for (const auto& [name, value] : expected[index].headers)
                {
                    int seen = 0;
                    for (const auto& other : names)
                        seen += g_ascii_strcasecmp(other.c_str(), name.c_str()) == 0 ? 1 : 0;
                    names.push_back(name);
                    std::string got;
                    if (!keldo::test::rtsp_library_header(message, name, seen, got))
                        got = "(none)";
                    m.headers.emplace_back(name, trimmed(got));
                }
            }
            ++index;
            read.push_back(std::move(m));
        });
    for (std::size_t i = 0; i < messages.size(); ++i)
        read[i].read = messages[i];
    return read;
}

void compare(const std::vector<Message>& expected, const std::vector<Message>& read, const std::string& bytes,
             bool all)
{
    if (read.size() > expected.size() || (all && read.size() != expected.size()))
        fail("the library read " + std::to_string(read.size()) + " message(s) where " +
                 std::to_string(expected.size()) + " were handed on",
             bytes);
    for (std::size_t i = 0; i < read.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& r = read[i];
        if (!(e.read == r.read))
            fail("message " + std::to_string(i) + ": the library read '" + r.read.kind + " " +
                     r.read.first_line + "' with a body of " + std::to_string(r.read.body.size()) +
                     " byte(s) where '" + e.read.kind + " " + e.read.first_line + "' with " +
                     std::to_string(e.read.body.size()) +
                     (r.read.body.size() == e.read.body.size() ? " other byte(s)" : "") + " was meant",
                 bytes);
        for (std::size_t h = 0; h < e.headers.size(); ++h)
            if (e.headers[h] != r.headers[h])
                fail("message " + std::to_string(i) + ": header '" + e.headers[h].first + "' read as '" +
                         r.headers[h].second + "' where '" + e.headers[h].second + "' was meant",
                     bytes);
    }
}

// The messages of the relay's plain form, read as it is written: lines
// ended by CR LF up to an empty one, the body of its Content-Length, data
// frames between them.
std::vector<Message> plain_messages(const std::string& bytes)
{
    std::vector<Message> messages;
    std::size_t at = 0;
    while (at < bytes.size())
    {
        Message m;
        if (bytes[at] == '$')
        {
            if (at + 4 > bytes.size())
                break;
            const std::size_t length =
                static_cast<unsigned char>(bytes[at + 2]) << 8 | static_cast<unsigned char>(bytes[at + 3]);
            m.read.kind = "data";
            m.read.first_line = std::to_string(static_cast<unsigned char>(bytes[at + 1]));
            m.read.body = bytes.substr(at + 4, length);
            at += 4 + length;
            messages.push_back(std::move(m));
            continue;
        }
        const auto end = bytes.find("\r\n\r\n", at);
        if (end == std::string::npos)
            fail("the relay handed on a head without its end", bytes);
        std::vector<std::string> lines;
        for (std::size_t line = at; line < end + 2;)
        {
            const auto line_end = bytes.find("\r\n", line);
            lines.push_back(bytes.substr(line, line_end - line));
            line = line_end + 2;
        }
        at = end + 4;
        const std::string& first = lines.front();
        std::size_t length = 0;
        for (std::size_t i = 1; i < lines.size(); ++i)
        {
            const auto colon = lines[i].find(':');
            if (colon == std::string::npos)
                continue;
            const std::string name = trimmed(lines[i].substr(0, colon));
            const std::string value = trimmed(lines[i].substr(colon + 1));
            if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0)
                length = std::stoul(value);
            else
                m.headers.emplace_back(name, value);
        }
        if (first.rfind("RTSP/", 0) == 0)
        {
            const auto space = first.find(' ');
            const auto second = first.find(' ', space + 1);
            m.read.kind = "answer";
            m.read.first_line = first.substr(space + 1, second == std::string::npos ? std::string::npos
                                                                                    : second - space - 1) +
                                " " + (second == std::string::npos ? "" : first.substr(second + 1));
        }
        else
        {
            m.read.kind = "request";
            m.read.first_line = first;
        }
        m.read.body = bytes.substr(at, length);
        at += length;
        messages.push_back(std::move(m));
    }
    return messages;
}

// Whether the library reads the camera's bytes on its own as it reads them
// through the relay: every line break a CR LF, no NUL, every line with the
// ones that continue it within the library's line buffer, and every
// Content-Length a number of decimal digits on a line of its own. For other
// bytes the library's own reading is not the camera's meaning (it takes a lone
// CR and the byte after it for one line end, cuts a long line, reads the
// digits that begin a length), and the relay reads them as the camera meant.
bool read_alike_by_the_library(const std::string& camera)
{
    std::size_t logical = 0;
    bool after_length = false;
    for (std::size_t begin = 0; begin < camera.size();)
    {
        std::size_t end = camera.find("\r\n", begin);
        if (end == std::string::npos)
            end = camera.size();
        const std::string line = camera.substr(begin, end - begin);
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            return false;
        const bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (continues && after_length)
            return false;
        logical = continues ? logical + line.size() + 1 : line.size();
        if (logical >= 4000)
            return false;
        const auto colon = line.find(':');
        after_length = colon != std::string::npos &&
                       g_ascii_strcasecmp(trimmed(line.substr(0, colon)).c_str(), "Content-Length") == 0;
        if (after_length)
        {
            const std::string value = trimmed(line.substr(colon + 1));
            if (value.empty() || value.size() > 9 ||
                value.find_first_not_of("0123456789") != std::string::npos)
                return false;
        }
        begin = end + 2;
    }
    return true;
}

// A text with each run of blanks made one space, and none at its ends: the
// library turns a line break before a continued line into a space and keeps
// the blanks that follow, where the relay joins the lines with one.
std::string blanks_as_one(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        const bool blank = c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The library's reading of the camera's own bytes and its reading of what
// the relay handed on, message for message as far as both go: kinds, first
// lines, every header the relay wrote and the bodies.
void compare_with_the_library(const std::string& camera, const std::string& relayed)
{
    const auto names = plain_messages(relayed);
    auto own = read_by_the_library(camera, names);
    auto through = read_by_the_library(relayed, names);
    for (std::size_t i = 0; i < std::min(own.size(), through.size()); ++i)
    {
        for (auto* m : {&own[i], &through[i]})
        {
            m->read.first_line = blanks_as_one(m->read.first_line);
            for (auto& header : m->headers)
                header.second = blanks_as_one(header.second);
        }
        if (!(own[i].read == through[i].read))
            fail("message " + std::to_string(i) + ": the library read '" + through[i].read.kind + " " +
                     through[i].read.first_line + "' with a body of " +
                     std::to_string(through[i].read.body.size()) +
                     " byte(s) through the relay where it read '" + own[i].read.kind + " " +
                     own[i].read.first_line + "' with " + std::to_string(own[i].read.body.size()) +
                     " of the camera's bytes",
                 relayed);
        for (std::size_t h = 0; h < own[i].headers.size(); ++h)
            if (own[i].headers[h] != through[i].headers[h])
                fail("message " + std::to_string(i) + ": header '" + own[i].headers[h].first + "' read as '" +
                         through[i].headers[h].second +
                         "' through the relay where the camera's bytes give '" + own[i].headers[h].second +
                         "'",
                     relayed);
    }
}

// The bytes as they come: the same hand-on whole and in pieces, read by the
// library as written (up to the first message it refuses).
void arbitrary(const std::string& camera, std::size_t piece)
{
    const auto whole = relayed(camera, camera.size() + 1);
    const auto pieces = relayed(camera, piece);
    if (whole != pieces)
        fail("read whole and in pieces of " + std::to_string(piece) + " the relay handed on other bytes",
             whole.second + "\n--- in pieces:\n" + pieces.second);
    // The kinds and bodies up to the first request: a first line or a
    // header the camera wrote is the library's to read (a status that is no
    // number, a method it does not know), as it came; the odd form checks
    // them. The library may stop at a message it refuses.
    std::vector<Message> expected;
    for (auto m : plain_messages(whole.second))
    {
        if (m.read.kind == "request")
            break;
        m.read.first_line.clear();
        m.headers.clear();
        expected.push_back(std::move(m));
    }
    auto read = read_by_the_library(whole.second, expected);
    for (auto& m : read)
        m.read.first_line.clear();
    if (read.size() > expected.size())
        read.resize(expected.size());
    compare(expected, read, whole.second, false);
    if (read_alike_by_the_library(camera))
        compare_with_the_library(camera, whole.second);
}

// Takes bytes off the front of the input.
class Input
{
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A text of 1 to `most` bytes of the alphabet.
    std::string text(const char* alphabet, std::size_t most)
    {
        const std::string letters(alphabet);
        std::string out(1, letters[byte() % letters.size()]);
        const std::size_t length = byte() % most;
        for (std::size_t i = 0; i < length && !empty(); ++i)
            out += letters[byte() % letters.size()];
        return out;
    }
    std::string bytes(std::size_t most)
    {
        const std::size_t length = std::min<std::size_t>(byte() | byte() << 8, most);
        std::string out;
        for (std::size_t i = 0; i < length && !empty(); ++i)
            out += static_cast<char>(byte());
        return out;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Messages meant by the camera, written with line ends of every kind; with
// `awaiting`, while the library awaits the answer to one request.
void described(Input input, std::size_t piece, bool awaiting)
{
    const char* ends[] = {"\r\n", "\n", "\r"};
    // The interleaved data the relay lets through before an answer awaited;
    // the camera's bytes stop a little beyond, as the relay's reading does.
    const std::uint64_t bound = Answer_bounds{}.other_bytes;
    const std::size_t longest_camera = bound + 2 * (4 + 0xffff);
    std::uint64_t data_before_answer = 0;
    bool answered = false;
    bool beyond = false;
    bool runs = false;
    std::string camera;
    std::vector<Message> meant;
    for (int count = 0; !input.empty() && count < 8 && !beyond && camera.size() < longest_camera; ++count)
    {
        Message m;
        const std::uint8_t kind = input.byte();
        if (kind % 4 == 0)
        {
            // One frame, or (with the high bit) a run of up to 128 frames of
            // up to 64 KiB, each of one byte repeated.
            std::size_t frames = 1;
            std::string payload;
            if (kind & 0x80)
            {
                frames = 1 + input.byte() % 128;
                const std::size_t size = input.byte() | input.byte() << 8;
                payload.assign(size, static_cast<char>(input.byte()));
                runs = true;
            }
            else
                payload = input.bytes(300);
            const auto channel = static_cast<char>(input.byte());
            std::string frame{'$', channel, static_cast<char>(payload.size() >> 8),
                              static_cast<char>(payload.size() & 0xff)};
            frame += payload;
            for (std::size_t f = 0; f < frames && !beyond && camera.size() < longest_camera; ++f)
            {
                camera += frame;
                beyond = awaiting && !answered && (data_before_answer += frame.size()) > bound;
                if (!beyond)
                    meant.push_back(
                        {{"data", std::to_string(static_cast<unsigned char>(channel)), payload}, {}});
            }
            continue;
        }
        const int code = 200 + input.byte() % 300;
        const std::string reason = input.text("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz", 20);
        const std::string kept_reason = trimmed(reason).empty() ? "X" : single_spaced(trimmed(reason));
        // The library takes the answers to its own first request (CSeq 1).
        std::vector<std::string> lines{"RTSP/1.0 " + std::to_string(code) + " " + kept_reason, "CSeq: 1"};
        m.read = {"answer", std::to_string(code) + " " + kept_reason, {}};
        const int headers = input.byte() % 5;
        for (int h = 0; h < headers; ++h)
        {
            const std::string name = "X-Field-" + std::to_string(h);
            const std::string value =
                single_spaced(trimmed(input.text("abcdefghijklmnopqrstuvwxyz0123456789=;/.:,-_ ", 40)));
            lines.push_back(name + ": " + (value.empty() ? "v" : value));
            m.headers.emplace_back(name, value.empty() ? "v" : value);
        }
        std::string body = input.bytes(2000);
        std::size_t end_kind = input.byte() % 3;
        // A head that ends with a lone CR before a body whose first byte is
        // LF is a head ended by CR LF.
        if (!body.empty())
            lines.push_back("Content-Length: " + std::to_string(body.size()));
        std::size_t line_end = 0;
        for (const auto& line : lines)
        {
            line_end = input.byte() % 3;
            camera += line + ends[line_end];
        }
        // A lone CR then LF is one line end (CR LF), not an empty line.
        if (line_end == 2 && end_kind == 1)
            end_kind = 2;
        if (end_kind == 2 && !body.empty() && body[0] == '\n')
            body[0] = 'b';
        camera += ends[end_kind];
        camera += body;
        m.read.body = body;
        meant.push_back(std::move(m));
        answered = true;
    }
    for (const std::size_t size : {camera.size() + 1, piece})
    {
        const auto [result, out] = relayed(camera, size, awaiting ? 1 : 0);
        if (beyond && result == Answer_reader::Result::more)
            fail("the relay handed on " + std::to_string(data_before_answer) +
                     " bytes of interleaved data before an awaited answer, beyond its bound of " +
                     std::to_string(bound),
                 out.substr(0, 200));
        // Runs of frames may reach other bounds of the relay (a number of
        // frames): what it handed on before them is still as meant.
        if (!beyond && !runs && result != Answer_reader::Result::more)
            fail("the relay refused messages within its bounds", out);
        compare(meant, read_by_the_library(out, meant), out, result == Answer_reader::Result::more);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::size_t piece = 1 + data[1] % 8;
    if (data[0] % 2 == 0)
        arbitrary(std::string(reinterpret_cast<const char*>(data) + 2, size - 2), piece);
    else
        described(Input(data + 2, size - 2), piece, (data[0] & 2) != 0);
    return 0;
}
