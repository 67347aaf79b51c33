// HTTP/1.0 building blocks of the MJPEG server: the incremental request
// scanner, the decoding of a request URI into a path, and responses with
// their byte form, status lines and standard HTML bodies. Nothing here
// touches sockets or threads.
#pragma once

#include "keldo/http/message_head.h"

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver {

using header_field = keldo::http::Header_field;

struct http_request
{
    std::string method;
    std::string uri; ///< raw, as received
    int http_version_major = 0;
    int http_version_minor = 0;
    std::vector<header_field> headers; ///< in arrival order
};

struct http_response
{
    int status = 200;
    /// Empty except in stream parts, where it holds the boundary line.
    std::string lead_line;
    std::vector<header_field> headers;
    std::string content;
    /// A stream part's content, shared with the frame table rather than
    /// copied for every part; when set it stands in for `content`.
    std::shared_ptr<const std::string> frame;

    std::size_t content_size() const { return frame ? frame->size() : content.size(); }

    /// The byte form: lead line, status line, header fields, blank line,
    /// content. The buffers refer to this response, which must outlive them.
    std::vector<boost::asio::const_buffer> to_buffers() const;

    /// The response of a status with its HTML body, "Content-Length" and
    /// "Content-Type" "text/html".
    static http_response standard(int status);
};

/// The status line of a status, ending in CRLF; statuses not listed give 500's.
const std::string& status_line(int status);

/// The HTML body of a standard response (empty for 200; unlisted give 500's).
std::string standard_body(int status);

/// Decodes "%xx" escapes and "+" of a request URI into a path; false when an
/// escape cannot be read. The query part stays in the path.
bool decode_uri(const std::string& uri, std::string& path);

/// Scans the bytes of one request as they arrive; lives in the connection
/// and keeps its state between reads. After "malformed" it is not used again.
class request_scanner
{
public:
    enum class result
    {
        complete,
        malformed,
        undecided
    };

    /// The most request text held before the request completes; a longer
    /// request is malformed, so no client makes a connection hold more.
    static constexpr std::size_t max_request_bytes = 8192;

    /// Feeds bytes until the request is complete or malformed; `consumed`
    /// tells how many bytes were used (all of them when undecided).
    result scan(http_request& request, const char* data, std::size_t size, std::size_t& consumed);

    /// Feeds one byte.
    result consume(http_request& request, char byte);

private:
    enum class state
    {
        method_start = 1,
        method,
        uri,
        version_h,
        version_t_1,
        version_t_2,
        version_p,
        version_slash,
        version_major_start,
        version_major,
        version_minor_start,
        version_minor,
        expecting_newline_1,
        header_fields
    };

    result step(bool accepted, state next);
    static int add_digit(int value, int digit);

    state state_ = state::method_start;
    keldo::http::Head_reader head_{{max_request_bytes}};
};

} // namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver
