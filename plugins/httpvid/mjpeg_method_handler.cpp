/*
 * Leaves all the cutting to one Multipart_reader: parse_headers() gives it the boundary,
 * read_body() has it read up to that boundary, and body() reports the picture's size and how much
 * of the buffer goes with it.
 */
#include "mjpeg_method_handler.h"

#include <utility>

namespace keldo::ptc::http::mjpeg
{

bool Mjpeg_method_handler::parse_headers(Http_lw_connection& connection)
{
    return parts_.read_boundary(connection.input());
}

void Mjpeg_method_handler::read_body(Http_lw_connection& connection,
                                     Http_lw_connection::Read_completion completion)
{
    parts_.read_part(connection, connection.bounds().body_limit, std::move(completion));
}

Http_method_handler::Body_extent Mjpeg_method_handler::body(const char* data, std::size_t transferred) const
{
    const auto part = parts_.part(data, transferred);
    return {part.size, part.consumed};
}

void Mjpeg_method_handler::write_request_headers(std::ostream& out) const
{
    out << "connection: close\r\n";
}

} // namespace keldo::ptc::http::mjpeg
