// The MJPEG server's request scanner, URI decoding and responses.
#include "http_request.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>

#include <string>
#include <vector>

namespace hs = Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver;
using Result = hs::request_scanner::result;

namespace {

// Joins the buffers in the order in which they would be sent. Asio buffers only point at memory,
// so the response must live until the copy is done; a temporary passed by a caller does, up to the
// end of the full expression.
std::string bytes_of(const hs::http_response& r)
{
    std::string out;
    for (const auto& b : r.to_buffers())
        out.append(static_cast<const char*>(b.data()), b.size());
    return out;
}

struct Scan_case
{
    const char* name;
    std::string text;
    Result expected;
};

// Feeds the text in one piece to a new scanner, because a scanner keeps its state from one call to
// the next. The number of bytes used is dropped.
Result scan_all(const std::string& text, hs::http_request& req)
{
    hs::request_scanner scanner;
    std::size_t used = 0;
    return scanner.scan(req, text.data(), text.size(), used);
}

} // namespace

TEST(Mjpeg_request_scanner, cases_of_whole_requests)
{
    // Undecided means that nothing is wrong so far: the last text lacks only its closing empty
    // line. When adding cases, remember that a \x escape takes in every hex digit after it, so the
    // next character must not be one.
    const std::vector<Scan_case> cases{
        {"no header fields", "GET / HTTP/1.0\r\n\r\n", Result::complete},
        {"header fields", "GET /video HTTP/1.1\r\nHost: example\r\nAccept: */*\r\n\r\n", Result::complete},
        {"any token method and digits", "FETCH /x HTTP/12.345\r\n\r\n", Result::complete},
        {"byte above 127 in the URI", "GET /\xc3\xa9 HTTP/1.0\r\n\r\n", Result::complete},
        {"bare line feeds", "GET / HTTP/1.0\n\n", Result::malformed},
        {"no space after colon", "GET / HTTP/1.0\r\nHost:example\r\n\r\n", Result::malformed},
        {"lower-case version", "GET / http/1.0\r\n\r\n", Result::malformed},
        {"no version", "GET /\r\n\r\n", Result::malformed},
        {"control byte in the URI", std::string("GET /a\x01 HTTP/1.0\r\n\r\n"), Result::malformed},
        {"continuation line first", "GET / HTTP/1.0\r\n Host: x\r\n\r\n", Result::malformed},
        {"separator in method", "GE(T / HTTP/1.0\r\n\r\n", Result::malformed},
        {"empty method", " / HTTP/1.0\r\n\r\n", Result::malformed},
        {"no minor version", "GET / HTTP/1.\r\n\r\n", Result::malformed},
        {"no major version", "GET / HTTP/.0\r\n\r\n", Result::malformed},
        {"control byte in a value", std::string("GET / HTTP/1.0\r\nA: b\x02\r\n\r\n"), Result::malformed},
        {"separator in a header name", "GET / HTTP/1.0\r\nA b: c\r\n\r\n", Result::malformed},
        {"incomplete", "GET / HTTP/1.0\r\nHost: x\r\n", Result::undecided},
    };
    for (const auto& c : cases)
    {
        // A new request for each case, since scanning fills it in and a malformed text may leave
        // it half filled.
        hs::http_request req;
        EXPECT_EQ(scan_all(c.text, req), c.expected) << c.name;
    }
}

TEST(Mjpeg_request_scanner, keeps_the_parsed_request_and_where_it_ended)
{
    const std::string text = "GET /a%20b?x=1 HTTP/1.1\r\nHost: h\r\nX-Long: one\r\n \t two\r\n\r\nrest";
    hs::http_request req;
    hs::request_scanner scanner;
    std::size_t used = 0;
    ASSERT_EQ(scanner.scan(req, text.data(), text.size(), used), Result::complete);
    // The count stops behind the empty line, so the four bytes of "rest" are left to the caller.
    EXPECT_EQ(used, text.size() - 4);
    EXPECT_EQ(req.method, "GET");
    // The scanner keeps the URI as it was sent; escapes and the query are untouched until
    // decode_uri() is called.
    EXPECT_EQ(req.uri, "/a%20b?x=1");
    EXPECT_EQ(req.http_version_major, 1);
    EXPECT_EQ(req.http_version_minor, 1);
    // Two fields from three lines: the one that starts with a blank continues X-Long and does not
    // make a field of its own.
    ASSERT_EQ(req.headers.size(), 2U);
    EXPECT_EQ(req.headers[0].name, "Host");
    EXPECT_EQ(req.headers[0].value, "h");
    EXPECT_EQ(req.headers[1].name, "X-Long");
    // The continuation's text goes on the field's value, its leading blanks dropped.
    EXPECT_EQ(req.headers[1].value, "onetwo");
}

TEST(Mjpeg_request_scanner, gives_the_same_answer_over_any_split)
{
    const std::string text = "GET /video HTTP/1.0\r\nUser-Agent: t\r\n\r\n";
    // The cut runs from 1 to one less than the size, so both pieces hold something. Even the
    // longest first piece, which lacks only the final line feed, must stay undecided.
    for (std::size_t cut = 1; cut < text.size(); ++cut)
    {
        hs::http_request req;
        hs::request_scanner scanner;
        std::size_t used = 0;
        ASSERT_EQ(scanner.scan(req, text.data(), cut, used), Result::undecided) << cut;
        // An undecided scan has taken in all it was given. The count is for this call alone and
        // does not add up over calls.
        EXPECT_EQ(used, cut);
        // The same scanner and request go on from where the first piece ended, which may be inside
        // the method, the version or a line ending.
        ASSERT_EQ(scanner.scan(req, text.data() + cut, text.size() - cut, used), Result::complete) << cut;
        EXPECT_EQ(req.uri, "/video");
        ASSERT_EQ(req.headers.size(), 1U);
        EXPECT_EQ(req.headers[0].value, "t");
    }
}

TEST(Mjpeg_request_scanner, a_request_past_the_bound_is_malformed)
{
    const std::string head = "GET /";
    // Together with the five bytes of the head this makes exactly max_request_bytes. The bound
    // itself is allowed, and the next byte goes over it, although a longer URI would be fine by
    // its syntax.
    std::string text = head + std::string(hs::request_scanner::max_request_bytes - head.size(), 'a');
    hs::http_request req;
    hs::request_scanner scanner;
    std::size_t used = 0;
    EXPECT_EQ(scanner.scan(req, text.data(), text.size(), used), Result::undecided);
    const char one_more = 'a';
    EXPECT_EQ(scanner.scan(req, &one_more, 1, used), Result::malformed);
}

TEST(Mjpeg_uri_decoding, cases)
{
    struct Case
    {
        std::string uri;
        bool ok;
        std::string path;
    };
    // An escape takes the two characters after the percent sign and fails when fewer are left.
    // They are read as a hex number that may have a leading blank or sign and may end early: "4G"
    // gives 4 and uses up the G, " 9" gives a tab, "-1" gives 0xff, and "zz" has no number and
    // fails. A plus sign becomes a blank, and the query stays in the path.
    const std::vector<Case> cases{
        {"/video", true, "/video"},
        {"/%41", true, "/A"},
        {"/%4", false, ""},
        {"/%", false, ""},
        {"/%4Gx", true, std::string("/\x04") + "x"},
        {"/a+b", true, "/a b"},
        {"/video?x=1", true, "/video?x=1"},
        {"/%zz", false, ""},
        {"/%2f%2F", true, "///"},
        {"/% 9", true, "/\t"},
        {"/%-1", true, "/\xff"},
    };
    for (const auto& c : cases)
    {
        std::string path;
        EXPECT_EQ(hs::decode_uri(c.uri, path), c.ok) << c.uri;
        // On failure only the result counts; what the path then holds is left open.
        if (c.ok)
        {
            EXPECT_EQ(path, c.path) << c.uri;
        }
    }
}

TEST(Mjpeg_http_response, status_lines)
{
    // The status line says HTTP/1.0 in every case. 418 stands for the statuses that are not
    // listed, which are answered with the line of 500.
    const std::vector<std::pair<int, std::string>> cases{{200, "HTTP/1.0 200 OK\r\n"},
        {201, "HTTP/1.0 201 Created\r\n"}, {202, "HTTP/1.0 202 Accepted\r\n"}, {204, "HTTP/1.0 204 No Content\r\n"},
        {300, "HTTP/1.0 300 Multiple Choices\r\n"}, {301, "HTTP/1.0 301 Moved Permanently\r\n"},
        {302, "HTTP/1.0 302 Moved Temporarily\r\n"}, {304, "HTTP/1.0 304 Not Modified\r\n"},
        {400, "HTTP/1.0 400 Bad Request\r\n"}, {401, "HTTP/1.0 401 Unauthorized\r\n"},
        {403, "HTTP/1.0 403 Forbidden\r\n"}, {404, "HTTP/1.0 404 Not Found\r\n"},
        {500, "HTTP/1.0 500 Internal Server Error\r\n"}, {501, "HTTP/1.0 501 Not Implemented\r\n"},
        {502, "HTTP/1.0 502 Bad Gateway\r\n"}, {503, "HTTP/1.0 503 Service Unavailable\r\n"},
        {418, "HTTP/1.0 500 Internal Server Error\r\n"}};
    for (const auto& [status, line] : cases)
        EXPECT_EQ(hs::status_line(status), line) << status;
}

TEST(Mjpeg_http_response, standard_responses_byte_for_byte)
{
    const std::string body400 = "<html><head><title>Bad Request</title></head><body><h1>400 Bad Request</h1></body></html>";
    const std::string body404 = "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>";
    // The expected responses below have 89 and 85 written into their headers, so a slip in these
    // two texts shows up here and not as a puzzling mismatch there.
    ASSERT_EQ(body400.size(), 89U);
    ASSERT_EQ(body404.size(), 85U);
    // The comparison covers the order of the fields as well: the length comes first, then the
    // type.
    EXPECT_EQ(bytes_of(hs::http_response::standard(400)),
        "HTTP/1.0 400 Bad Request\r\nContent-Length: 89\r\nContent-Type: text/html\r\n\r\n" + body400);
    EXPECT_EQ(bytes_of(hs::http_response::standard(404)),
        "HTTP/1.0 404 Not Found\r\nContent-Length: 85\r\nContent-Type: text/html\r\n\r\n" + body404);
    // 200 has no standard page, so its length is 0 and nothing follows the empty line.
    EXPECT_EQ(bytes_of(hs::http_response::standard(200)),
        "HTTP/1.0 200 OK\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n");
    // A status not listed gets the line and body of 500.
    EXPECT_EQ(hs::http_response::standard(299).content, hs::standard_body(500));
    EXPECT_EQ(hs::standard_body(503),
        "<html><head><title>Service Unavailable</title></head><body><h1>503 Service Unavailable</h1></body></html>");
}

TEST(Mjpeg_http_response, lead_line_comes_first)
{
    hs::http_response part;
    // The lead line gets its own line ending and goes before the status line; the standard
    // responses above show that nothing is sent in its place when it is not set.
    part.lead_line = "--KeldoMJpegServer";
    // No status is set here, yet the output says 200 OK, so that is the default. The field is sent
    // as given, and whoever builds a part supplies the length that matches its content.
    part.headers = {{"Content-Length", "3"}};
    part.content = "abc";
    EXPECT_EQ(bytes_of(part), "--KeldoMJpegServer\r\nHTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc");
}
