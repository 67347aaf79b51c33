/*
 * Reads a request byte by byte into a Request and, separately, decodes a raw URI into a path.
 * scan() hands each byte of a buffer to consume(), whose state machine takes the method, URI and
 * version itself and passes the bytes after the request line to head_ for the header fields. The
 * position is kept between calls, so a request may be split at any byte across reads. The caller
 * has to pass the same Request until the result is no longer undecided, since the text gathered so
 * far lives there.
 */
#include "keldo/http/server/request.h"

#include <sstream>

namespace keldo::http::server
{

namespace
{

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// The path is cleared before the URI is read, so the two must not be the same string. On false it
// holds whatever was decoded before the bad escape.
bool decode_uri(const std::string& uri, std::string& path)
{
    path.clear();
    path.reserve(uri.size());
    for (std::size_t i = 0; i < uri.size(); ++i)
    {
        if (uri[i] == '%')
        {
            // Two characters must follow the '%': in "/a%4" the '%' is at index 2 and 5 > 4, so
            // the URI is rejected.
            if (i + 3 > uri.size())
                return false;
            // Read as a formatted stream read does: white space skipped, a
            // sign taken, stopping at the first byte that is not hexadecimal.
            std::istringstream in(uri.substr(i + 1, 2));
            int value = 0;
            if (!(in >> std::hex >> value))
                return false;
            // The mask brings a signed value back to one byte: "%41" adds 'A', while "%-1" reads
            // as -1 and adds 0xFF.
            path += static_cast<char>(static_cast<unsigned>(value) & 0xffU);
            i += 2;
        }
        else if (uri[i] == '+')
            path += ' ';
        else
            path += uri[i];
    }
    return true;
}

Request_scanner::Result Request_scanner::scan(Request& request, const char* data, std::size_t size,
                                              std::size_t& consumed)
{
    consumed = 0;
    while (consumed < size)
    {
        // Counted before the result is known, so `consumed` includes the byte that completed or
        // broke the request.
        const Result r = consume(request, data[consumed++]);
        if (r != Result::undecided)
            return r;
    }
    return Result::undecided;
}

Request_scanner::Result Request_scanner::consume(Request& req, char byte)
{
    // The request line is counted in head_ as well, so it and the header fields share the one
    // bound of max_request_bytes.
    if (!head_.count_byte())
        return Result::malformed;
    // Where char is signed, bytes from 0x80 up would be negative; the cast keeps them in 128 to
    // 255 for the checks below.
    const int c = static_cast<unsigned char>(byte);
    switch (state_)
    {
    case State::method_start:
        if (!is_http_token(c))
            return Result::malformed;
        state_ = State::method;
        req.method.push_back(byte);
        return Result::undecided;
    case State::method:
        if (c == ' ')
        {
            state_ = State::uri;
            return Result::undecided;
        }
        if (!is_http_token(c))
            return Result::malformed;
        req.method.push_back(byte);
        return Result::undecided;
    case State::uri:
        if (c == ' ')
        {
            state_ = State::version_h;
            return Result::undecided;
        }
        if (is_http_ctl(c))
            return Result::malformed;
        req.uri.push_back(byte);
        return Result::undecided;
    case State::version_h:
        return step(c == 'H', State::version_t_1);
    case State::version_t_1:
        return step(c == 'T', State::version_t_2);
    case State::version_t_2:
        return step(c == 'T', State::version_p);
    case State::version_p:
        return step(c == 'P', State::version_slash);
    case State::version_slash:
        // add_digit() builds on the value already there, so both numbers have to start from zero.
        req.http_version_major = 0;
        req.http_version_minor = 0;
        return step(c == '/', State::version_major_start);
    case State::version_major_start:
        if (!is_digit(c))
            return Result::malformed;
        req.http_version_major = add_digit(req.http_version_major, c);
        state_ = State::version_major;
        return Result::undecided;
    case State::version_major:
        if (c == '.')
        {
            state_ = State::version_minor_start;
            return Result::undecided;
        }
        if (!is_digit(c))
            return Result::malformed;
        req.http_version_major = add_digit(req.http_version_major, c);
        return Result::undecided;
    case State::version_minor_start:
        if (!is_digit(c))
            return Result::malformed;
        req.http_version_minor = add_digit(req.http_version_minor, c);
        state_ = State::version_minor;
        return Result::undecided;
    case State::version_minor:
        if (c == '\r')
        {
            state_ = State::expecting_newline_1;
            return Result::undecided;
        }
        if (!is_digit(c))
            return Result::malformed;
        req.http_version_minor = add_digit(req.http_version_minor, c);
        return Result::undecided;
    case State::expecting_newline_1:
        return step(c == '\n', State::header_fields);
    case State::header_fields:
        switch (head_.field_byte(req.headers, byte))
        {
        case Head_reader::Result::complete:
            return Result::complete;
        case Head_reader::Result::malformed:
            return Result::malformed;
        case Head_reader::Result::undecided:
            return Result::undecided;
        }
        return Result::malformed;
    }
    return Result::malformed;
}

// For the states that take exactly one given byte. A mismatch leaves state_ where it was.
Request_scanner::Result Request_scanner::step(bool accepted, State next)
{
    if (!accepted)
        return Result::malformed;
    state_ = next;
    return Result::undecided;
}

// `digit` is the character, not its value: '1' and then '2' give 0 * 10 + 1 = 1 and 1 * 10 + 2 =
// 12.
int Request_scanner::add_digit(int value, int digit)
{
    // The version digits are not limited; keep the arithmetic defined for
    // absurdly long version numbers by wrapping as unsigned.
    return static_cast<int>(static_cast<unsigned>(value) * 10U + static_cast<unsigned>(digit - '0'));
}

} // namespace keldo::http::server
