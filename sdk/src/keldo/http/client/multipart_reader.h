// The client side of a multipart/x-mixed-replace body (an MJPEG camera's
// stream): the boundary that the response's Content-Type names, and each
// part, after its boundary line and part headers, cut at the next boundary.
#pragma once

#include "keldo/http/client/streaming_connection.h"

#include <cstddef>
#include <istream>
#include <string>

namespace keldo::http::client
{

class Multipart_reader
{
  public:
    // RFC 2046's bound on a boundary parameter. The search for the boundary
    // in a part costs up to its length per byte received, so a longer one
    // (a camera's 30,000 dashes) is refused, not searched for.
    static constexpr std::size_t max_boundary_length = 70;

    // Reads the response header lines off the stream up to the blank line.
    // The Content-Type header's boundary, "--" in front unless it begins
    // with it; a later header replaces an earlier one and a response without
    // one keeps the boundary of an earlier response. True when there is one
    // and no line names a boundary longer than max_boundary_length.
    bool read_boundary(std::istream& in);
    // Reads a part's boundary line and headers off the stream up to the
    // blank line: the next boundary ends the part, whatever length they state.
    static void pass_part_headers(std::istream& in);
    // Until the boundary is in the connection's buffer; a part beyond
    // body_limit completes with boost::asio::error::message_size.
    void read_part(Streaming_connection& connection, std::size_t body_limit,
                   Streaming_connection::Read_completion completion) const;
    // A part at the start of the buffer whose read took transferred bytes,
    // up to the end of the boundary: the part's own bytes, and the bytes
    // that go with it, the CR LF that begins the boundary's delimiter too
    // (RFC 2046, 5.1.1), which belongs to no part. The boundary stays, to
    // begin the next part's header block.
    struct Part_extent
    {
        std::size_t size = 0;
        std::size_t consumed = 0;
    };
    Part_extent part(const char* data, std::size_t transferred) const;

    const std::string& boundary() const { return boundary_; }

  private:
    std::string boundary_;
};

// The boundary that one response header line names ("--" in front), or
// the empty text when it names none.
std::string boundary_of_header_line(const std::string& line);

} // namespace keldo::http::client
