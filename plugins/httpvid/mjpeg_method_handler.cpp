#include "mjpeg_method_handler.h"

#include <boost/regex.hpp>

#include <exception>

namespace keldo::ptc::http::mjpeg
{

namespace
{

// Built when the library is loaded.
const boost::regex boundary_pattern("Content-Type:.*boundary=\"?([^ \\t\\r\\n\"]+)",
                                    boost::regex::perl | boost::regex::icase);

} // namespace

std::string boundary_of_header_line(const std::string& line)
{
    boost::smatch match;
    try
    {
        if (!boost::regex_search(line, match, boundary_pattern))
            return {};
    }
    catch (const std::exception&)
    {
        // A line that is too complex for the matcher names no boundary.
        return {};
    }
    const std::string found = match[1].str();
    return found.compare(0, 2, "--") == 0 ? found : "--" + found;
}

bool Mjpeg_method_handler::parse_headers(Http_lw_connection& connection)
{
    std::istream& in = connection.input();
    in.clear();
    std::string line;
    while (std::getline(in, line) && line != "\r")
    {
        std::string boundary = boundary_of_header_line(line);
        if (!boundary.empty())
            boundary_ = std::move(boundary);
    }
    return !boundary_.empty();
}

void Mjpeg_method_handler::read_body(Http_lw_connection& connection,
                                     Http_lw_connection::Read_completion completion)
{
    connection.read_until(boundary_, Http_grabber::body_limit + boundary_.size(), std::move(completion));
}

std::size_t Mjpeg_method_handler::body_size(std::size_t transferred) const
{
    return transferred >= boundary_.size() ? transferred - boundary_.size() : 0;
}

void Mjpeg_method_handler::write_request_headers(std::ostream& out) const
{
    out << "connection: close\r\n";
}

} // namespace keldo::ptc::http::mjpeg
