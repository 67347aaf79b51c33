// Costly SOAP messages in the writings that a bound of the SOAP input must see
// as gSOAP reads them: thousands of attributes with values, without values or
// as namespace declarations, in one element or spread over siblings with
// names that differ across the message, an element after markup that gSOAP
// ends where a plain scanner does not, and over HTTP a compressed or chunked
// body. Each message fits the 64 KB that one message may have as it comes.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace keldo::test
{

struct Soap_writing
{
    std::string name;
    std::string text;
};

// Attributes " a0=\"x\" a1=\"x\" ..." (or without values, or namespace
// declarations) up to about the given size.
inline std::string costly_attributes(std::size_t size, const std::string& form = "=\"x\"",
                                     const std::string& name = "a")
{
    std::string attributes;
    for (int i = 0; attributes.size() < size; ++i)
        attributes += " " + name + std::to_string(i) + form;
    return attributes;
}

// Elements "<x a0=\"x\" ... a249=\"x\"/><x a250=\"x\" ..." (or without values,
// or namespace declarations), each within the bounds of one element, whose
// names all differ, up to about the given size: siblings, or each inside the
// one before.
inline std::string costly_siblings(std::size_t size, const std::string& form = "=\"x\"",
                                   const std::string& name = "a", bool nested = false)
{
    std::string elements;
    std::string ends;
    for (int i = 0; elements.size() + ends.size() < size;)
    {
        elements += "<x";
        for (const int last = i + 250; i < last; ++i)
            elements += " " + name + std::to_string(i) + form;
        elements += nested ? ">" : "/>";
        if (nested)
            ends += "</x>";
    }
    return elements + ends;
}

// The element "<tag ...>content</tag>" in each XML writing of a costly
// element, the writings that end markup where gSOAP and a plain scanner
// differ (both hold attributes without values, as "<x a0 a1 ...>"), and
// "<tag>elements content</tag>" with the costly elements inside.
inline std::vector<Soap_writing> costly_elements(const std::string& tag, const std::string& content,
                                                 std::size_t size = 60000)
{
    const std::string end = ">" + content + "</" + tag + ">";
    const std::string valueless = "<" + tag + costly_attributes(size, "") + end;
    const auto around = [&](const std::string& elements)
    { return "<" + tag + ">" + elements + content + "</" + tag + ">"; };
    return {
        {"attributes with values", "<" + tag + costly_attributes(size) + end},
        {"attributes without values", valueless},
        {"namespace declarations", "<" + tag + costly_attributes(size, "=\"urn:x\"", "xmlns:n") + end},
        {"an element after <!-- -- >", "<!-- -- >" + valueless},
        {"an element after <?pi?x>", "<?pi?x>" + valueless},
        {"an unquoted value holding a quote", "<" + tag + " b=c\"d" + costly_attributes(size, "") + end},
        {"sibling elements of 250 distinct attribute names", around(costly_siblings(size))},
        {"sibling elements of 250 distinct names without values", around(costly_siblings(size, ""))},
        {"sibling elements of 250 distinct namespace declarations",
         around(costly_siblings(size, "=\"urn:x\"", "xmlns:n"))},
        {"nested elements of 250 distinct attribute names",
         around(costly_siblings(size, "=\"x\"", "a", true))},
    };
}

inline std::string gzipped(const std::string& text)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// An HTTP message of the head (start line and header lines, each ending in
// CRLF) with a body of the envelope made by costly(xml), in each writing:
// plain, compressed (its Content-Encoding written several ways) and chunked
// with a quote in a chunk extension. costly(element) wraps an element of
// costly_elements in the message's envelope.
template <typename Envelope>
std::vector<Soap_writing> costly_http_messages(const std::string& head, Envelope envelope)
{
    const auto with_length = [&](const std::string& headers, const std::string& body)
    { return head + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; };
    // About 28,000 attributes once inflated.
    const std::string inflated = gzipped(envelope("<x" + costly_attributes(250000) + "/>"));
    const std::string valueless = envelope("<x" + costly_attributes(60000, "") + "/>");
    // The body cut inside the start tag, the chunk line there holding a quote.
    const std::size_t cut = valueless.find("<x a0") + 5;
    char size_line[64];
    std::snprintf(size_line, sizeof size_line, "%zx;q=\"\r\n", valueless.size() - cut);
    char first_line[64];
    std::snprintf(first_line, sizeof first_line, "%zx\r\n", cut);
    const std::string chunked = head + "Transfer-Encoding: chunked\r\n\r\n" + first_line + valueless.substr(0, cut) +
                                "\r\n" + size_line + valueless.substr(cut) + "\r\n0\r\n\r\n";
    return {
        {"plain, attributes with values", with_length("", envelope("<x" + costly_attributes(60000) + "/>"))},
        {"plain, attributes without values", with_length("", valueless)},
        {"Content-Encoding: gzip", with_length("Content-Encoding: gzip\r\n", inflated)},
        {"Content-Encoding: and 60 blanks before gzip",
         with_length("Content-Encoding:" + std::string(60, ' ') + "gzip\r\n", inflated)},
        {"Content-Encoding: with a tab before GZIP", with_length("Content-Encoding:\tGZIP\r\n", inflated)},
        {"a gzip body without Content-Encoding", with_length("", inflated)},
        {"a chunk extension holding a quote", chunked},
    };
}

// The process's CPU time in seconds (the server of a test runs in it).
inline double process_cpu_seconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sends the message to 127.0.0.1:port as it is and returns what comes back
// until the peer closes (or the time runs out).
inline std::string raw_exchange(int port, const std::string& message,
                                std::chrono::milliseconds time = std::chrono::milliseconds(5000))
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
    {
        const auto until = std::chrono::steady_clock::now() + time;
        std::size_t sent = 0;
        char buffer[16384];
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd waiting{fd, static_cast<short>(POLLIN | (sent < message.size() ? POLLOUT : 0)), 0};
            if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
                break;
            if ((waiting.revents & POLLOUT) && sent < message.size())
            {
                const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
                else
                    sent = message.size();
            }
            if (waiting.revents & (POLLIN | POLLHUP | POLLERR))
            {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                answer.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    ::close(fd);
    return answer;
}

} // namespace keldo::test
