// The method handler of MJPEG cameras: a multipart response whose parts, each
// a JPEG picture after its part headers, are cut at the boundary that the
// response's Content-Type names.
#pragma once

#include "http_grabber.h"

#include "keldo/http/client/multipart_reader.h"

#include <string>

namespace keldo::ptc::http::mjpeg
{

class Mjpeg_method_handler : public Http_method_handler
{
  public:
    // The Content-Type header's boundary, "--" in front unless it begins
    // with it; a later header replaces an earlier one and a response without
    // one keeps the boundary of an earlier response. True when there is one.
    bool parse_headers(Http_lw_connection& connection) override;
    // Until the boundary is in the buffer; a body beyond the connection's
    // body limit completes with boost::asio::error::message_size.
    void read_body(Http_lw_connection& connection, Http_lw_connection::Read_completion completion) override;
    // What precedes the boundary: the picture, without the CR LF that
    // begins the boundary's delimiter, which goes from the buffer with it.
    Body_extent body(const char* data, std::size_t transferred) const override;
    bool is_read_error_fatal(const boost::system::error_code&) const override { return true; }
    bool has_part_headers() const override { return true; }
    bool reads_next_part() const override { return true; }
    // "connection: close\r\n"
    void write_request_headers(std::ostream& out) const override;

    const std::string& boundary() const { return parts_.boundary(); }

  private:
    keldo::http::client::Multipart_reader parts_;
};

using keldo::http::client::boundary_of_header_line;

} // namespace keldo::ptc::http::mjpeg
