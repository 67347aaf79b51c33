// The request side of a small HTTP/1.x server: an incremental scanner that
// turns the bytes of one request into its method, raw URI, version and
// header fields within a byte bound, and the decoding of a request URI into
// a path. Nothing here touches sockets or threads.
#pragma once

#include "keldo/http/message_head.h"

#include <cstddef>
#include <string>
#include <vector>

namespace keldo::http::server
{

struct Request
{
    std::string method;
    std::string uri; ///< raw, as received
    int http_version_major = 0;
    int http_version_minor = 0;
    std::vector<Header_field> headers; ///< in arrival order
};

/// Decodes "%xx" escapes and "+" of a request URI into a path; false when an
/// escape cannot be read. The query part stays in the path.
bool decode_uri(const std::string& uri, std::string& path);

/// Scans the bytes of one request as they arrive; lives in the connection
/// and keeps its state between reads. After "malformed" it is not used again.
class Request_scanner
{
  public:
    enum class Result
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
    Result scan(Request& request, const char* data, std::size_t size, std::size_t& consumed);

    /// Feeds one byte.
    Result consume(Request& request, char byte);

  private:
    enum class State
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

    Result step(bool accepted, State next);
    static int add_digit(int value, int digit);

    State state_ = State::method_start;
    Head_reader head_{{max_request_bytes}};
};

} // namespace keldo::http::server
