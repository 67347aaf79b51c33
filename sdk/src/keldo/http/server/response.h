// The answer side of a small HTTP/1.0 server: a response with its byte form
// (written as a list of buffers, never joined), the status lines and the
// standard responses with their HTML bodies.
#pragma once

#include "keldo/http/message_head.h"

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace keldo::http::server
{

struct Response
{
    int status = 200;
    /// A line sent before the status line (a multipart part's delimiter);
    /// empty for a plain response.
    std::string lead_line;
    std::vector<Header_field> headers;
    std::string content;
    /// Content shared with its owner rather than copied into every response
    /// that sends it; when set it stands in for `content`.
    std::shared_ptr<const std::string> shared_content;

    std::size_t content_size() const { return shared_content ? shared_content->size() : content.size(); }

    /// The byte form: lead line, status line, header fields, blank line,
    /// content. The buffers refer to this response, which must outlive them.
    std::vector<boost::asio::const_buffer> to_buffers() const;

    /// The response of a status with its HTML body, "Content-Length" and
    /// "Content-Type" "text/html".
    static Response standard(int status);
};

/// The status line of a status, ending in CRLF; statuses not listed give 500's.
const std::string& status_line(int status);

/// The HTML body of a standard response (empty for 200; unlisted give 500's).
std::string standard_body(int status);

} // namespace keldo::http::server
