// HTTP/1.0 request scanning, URI decoding and responses of the MJPEG server.
#include "http_request.h"

#include <array>
#include <map>
#include <sstream>
#include <utility>

namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver {
namespace {

using keldo::http::is_http_ctl;
using keldo::http::is_http_token;

// Takes the byte as an int and, unlike the C library's character tests, has no precondition on its
// range.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The phrases point to string literals, so the table can be constexpr and the pointers stay valid
// for the whole run.
struct Status_text
{
    int status;
    const char* phrase;
};

// Every status the server can name; the rest are answered as 500.
constexpr std::array<Status_text, 16> status_texts{{{200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {204, "No Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"}}};

// Falls back by calling itself with 500, which ends only because 500 is in the table: removing
// that row would make the recursion endless. A status of 418, for example, yields the 500 row.
const Status_text& status_text(int status)
{
    for (const auto& s : status_texts)
        if (s.status == status)
            return s;
    return status_text(500);
}

// Named objects rather than literals at the point of use, because to_buffers hands out views of
// them that are read after it has returned.
const std::string name_value_separator = ": ";
const std::string crlf = "\r\n";

} // namespace

// The lines are assembled once and returned by reference, so a buffer may point at them for as
// long as the program runs. For 404 the result is "HTTP/1.0 404 Not Found" with its line end. The
// lookup goes through status_text, so at() finds an entry for every input.
const std::string& status_line(int status)
{
    static const std::map<int, std::string> lines = [] {
        std::map<int, std::string> m;
        for (const auto& s : status_texts)
            m.emplace(s.status, "HTTP/1.0 " + std::to_string(s.status) + " " + s.phrase + "\r\n");
        return m;
    }();
    return lines.at(status_text(status).status);
}

// 200 has an empty body. An unlisted status gets the page of 500, matching what status_line sends
// for it.
std::string standard_body(int status)
{
    const auto& s = status_text(status);
    if (s.status == 200)
        return {};
    const std::string heading = std::to_string(s.status) + " " + s.phrase;
    return std::string("<html><head><title>") + s.phrase + "</title></head><body><h1>" + heading +
           "</h1></body></html>";
}

// The status is stored as given, even if unlisted; the mapping to 500 happens in the body here and
// again in the status line. The content must be set before the headers, since Content-Length is
// taken from its size: "0" for 200.
http_response http_response::standard(int status)
{
    http_response r;
    r.status = status;
    r.content = standard_body(status);
    r.headers = {{"Content-Length", std::to_string(r.content.size())}, {"Content-Type", "text/html"}};
    return r;
}

// Nothing is copied: the buffers point into this response, its frame and the static strings. The
// response must therefore stay alive and unchanged until the write has finished.
std::vector<boost::asio::const_buffer> http_response::to_buffers() const
{
    std::vector<boost::asio::const_buffer> buffers;
    // An upper bound that avoids reallocation: with two headers it reserves 14 places, of which at
    // most 13 are used (2 for the lead line, 1 status line, 8 for headers, 2 at the end).
    buffers.reserve(4 + 4 * headers.size() + 2);
    if (!lead_line.empty())
    {
        buffers.push_back(boost::asio::buffer(lead_line));
        buffers.push_back(boost::asio::buffer(crlf));
    }
    buffers.push_back(boost::asio::buffer(status_line(status)));
    for (const auto& h : headers)
    {
        buffers.push_back(boost::asio::buffer(h.name));
        buffers.push_back(boost::asio::buffer(name_value_separator));
        buffers.push_back(boost::asio::buffer(h.value));
        buffers.push_back(boost::asio::buffer(crlf));
    }
    // The empty line that ends the headers, needed even when there are none.
    buffers.push_back(boost::asio::buffer(crlf));
    // A set frame takes precedence, and content is then not sent.
    buffers.push_back(boost::asio::buffer(frame ? *frame : content));
    return buffers;
}

// Turns "/a%20b+c" into "/a b c". On false, path holds whatever was decoded before the bad escape,
// so callers must not use it.
bool decode_uri(const std::string& uri, std::string& path)
{
    path.clear();
    path.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i)
    {
        if (uri[i] == '%')
        {
            // Two characters must follow the percent sign. For "%4" at i = 0, 3 > 2 fails; for
            // "%41", 3 > 3 is false and decoding goes on.
            if (i + 3 > uri.size())
                return false;
            // Read as a formatted stream read does: white space skipped, a
            // sign taken, stopping at the first byte that is not hexadecimal.
            std::istringstream in(uri.substr(i + 1, 2));
            int value = 0;
            if (!(in >> std::hex >> value))
                return false;
            // Going through unsigned keeps the low byte of a negative value well defined: "%-1"
            // reads as -1 and becomes the byte 0xff.
            path += static_cast<char>(static_cast<unsigned>(value) & 0xffU);
            // Skips the two digits; the loop's own increment passes the percent sign. Both are
            // skipped even if only the first was hexadecimal, so "%4G" gives the single byte 4.
            i += 2;
        }
        else if (uri[i] == '+')
            path += ' ';
        else
            path += uri[i];
    }
    return true;
}

// Progress is kept in the scanner, so a request may arrive split over several calls. consumed
// includes the byte that decided the result: if the third of ten bytes is malformed it is 3, and
// after a complete head data + consumed is the first byte behind it.
request_scanner::result request_scanner::scan(
    http_request& request, const char* data, std::size_t size, std::size_t& consumed)
{
    consumed = 0;
    while (consumed < size)
    {
        const result r = consume(request, data[consumed++]);
        if (r != result::undecided)
            return r;
    }
    return result::undecided;
}

// Every byte is counted before its state is looked at, so a refusal by head_ ends the request in
// whatever part of the head it occurs.
request_scanner::result request_scanner::consume(http_request& req, char byte)
{
    if (!head_.count_byte())
        return result::malformed;
    // char may be signed: the byte 0xE9 would be -23 there, but is 233 here, as the character
    // tests expect.
    const int c = static_cast<unsigned char>(byte);
    switch (state_)
    {
    // Separate from the method state so that at least one token character is required; a leading
    // space is malformed.
    case state::method_start:
        if (!is_http_token(c))
            return result::malformed;
        state_ = state::method;
        req.method.push_back(byte);
        return result::undecided;
    case state::method:
        if (c == ' ')
        {
            state_ = state::uri;
            return result::undecided;
        }
        if (!is_http_token(c))
            return result::malformed;
        req.method.push_back(byte);
        return result::undecided;
    case state::uri:
        if (c == ' ')
        {
            state_ = state::version_h;
            return result::undecided;
        }
        if (is_http_ctl(c))
            return result::malformed;
        // Stored as received: percent signs and plus signs are left for decode_uri.
        req.uri.push_back(byte);
        return result::undecided;
    case state::version_h:
        return step(c == 'H', state::version_t_1);
    case state::version_t_1:
        return step(c == 'T', state::version_t_2);
    case state::version_t_2:
        return step(c == 'T', state::version_p);
    case state::version_p:
        return step(c == 'P', state::version_slash);
    case state::version_slash:
        // Both numbers are built up digit by digit, so they must start from 0 whatever the request
        // held before.
        req.http_version_major = 0;
        req.http_version_minor = 0;
        return step(c == '/', state::version_major_start);
    // Demands a first digit, so "HTTP/.1" is refused. The minor number has the same kind of start
    // state.
    case state::version_major_start:
        if (!is_digit(c))
            return result::malformed;
        req.http_version_major = add_digit(req.http_version_major, c);
        state_ = state::version_major;
        return result::undecided;
    case state::version_major:
        if (c == '.')
        {
            state_ = state::version_minor_start;
            return result::undecided;
        }
        if (!is_digit(c))
            return result::malformed;
        req.http_version_major = add_digit(req.http_version_major, c);
        return result::undecided;
    case state::version_minor_start:
        if (!is_digit(c))
            return result::malformed;
        req.http_version_minor = add_digit(req.http_version_minor, c);
        state_ = state::version_minor;
        return result::undecided;
    case state::version_minor:
        // Only a carriage return ends the version; a bare newline is not a digit and is refused.
        if (c == '\r')
        {
            state_ = state::expecting_newline_1;
            return result::undecided;
        }
        if (!is_digit(c))
            return result::malformed;
        req.http_version_minor = add_digit(req.http_version_minor, c);
        return result::undecided;
    case state::expecting_newline_1:
        return step(c == '\n', state::header_fields);
    case state::header_fields:
        // state_ stays here for the rest of the head, while head_ tracks the position within the
        // fields and fills req.headers.
        switch (head_.field_byte(req.headers, byte))
        {
        case keldo::http::Head_reader::Result::complete:
            return result::complete;
        case keldo::http::Head_reader::Result::malformed:
            return result::malformed;
        case keldo::http::Head_reader::Result::undecided:
            return result::undecided;
        }
        return result::malformed;
    }
    return result::malformed;
}

// For positions where exactly one byte is allowed: it moves to the next state on a match and
// leaves state_ alone on a mismatch.
request_scanner::result request_scanner::step(bool accepted, state next)
{
    if (!accepted)
        return result::malformed;
    state_ = next;
    return result::undecided;
}

// digit is the character code, already checked with is_digit: value 1 and '2' (50) give 1 * 10 + 2
// = 12.
int request_scanner::add_digit(int value, int digit)
{
    // The version digits are not limited; keep the arithmetic defined for
    // absurdly long version numbers by wrapping as unsigned.
    return static_cast<int>(static_cast<unsigned>(value) * 10U + static_cast<unsigned>(digit - '0'));
}

} // namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver
