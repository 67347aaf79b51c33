/*
 * Finds the boundary in the response headers and cuts a multipart stream at it. read_boundary()
 * has to succeed before read_part(), which searches for the stored boundary. part() then turns the
 * transferred count into the part's extent, and the boundary left in the buffer is the first line
 * that pass_part_headers() skips.
 */
#include "keldo/http/client/multipart_reader.h"

#include <boost/regex.hpp>

#include <exception>
#include <utility>

namespace keldo::http::client
{

namespace
{

// Built when the library is loaded.
const boost::regex boundary_pattern("Content-Type:.*boundary=\"?([^ \\t\\r\\n\"]+)",
                                    boost::regex::perl | boost::regex::icase);

// The boundary parameter that the line names, or the empty text.
std::string boundary_parameter(const std::string& line)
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
    return match[1].str();
}

std::string with_dashes(const std::string& parameter)
{
    return parameter.compare(0, 2, "--") == 0 ? parameter : "--" + parameter;
}

} // namespace

std::string boundary_of_header_line(const std::string& line)
{
    const std::string parameter = boundary_parameter(line);
    return parameter.empty() ? parameter : with_dashes(parameter);
}

bool Multipart_reader::read_boundary(std::istream& in)
{
    // A stream that an earlier read ran dry keeps its eof or fail state, and getline would then
    // read nothing.
    in.clear();
    bool too_long = false;
    std::string line;
    while (std::getline(in, line) && line != "\r")
    {
        const std::string parameter = boundary_parameter(line);
        // Checked before the dashes are added, so boundary_ holds at most 72 characters. The loop
        // goes on after a long one to take the rest of the headers off the stream.
        if (parameter.size() > max_boundary_length)
            too_long = true;
        else if (!parameter.empty())
            boundary_ = with_dashes(parameter);
    }
    return !too_long && !boundary_.empty();
}

void Multipart_reader::pass_part_headers(std::istream& in)
{
    in.clear();
    std::string line;
    while (std::getline(in, line) && line != "\r")
    {
    }
}

void Multipart_reader::read_part(Streaming_connection& connection, std::size_t body_limit,
                                 Streaming_connection::Read_completion completion) const
{
    // The boundary is read along with the part, so its length is added on top of the part's limit.
    connection.read_until(boundary_, body_limit + boundary_.size(), std::move(completion));
}

Multipart_reader::Part_extent Multipart_reader::part(const char* data, std::size_t transferred) const
{
    Part_extent extent;
    extent.consumed = transferred >= boundary_.size() ? transferred - boundary_.size() : 0;
    extent.size = extent.consumed;
    // With the boundary "--x", "abc\r\n--x" transfers 8 bytes: consumed is 5, size 3. Were the CR
    // LF left in the buffer, pass_part_headers() would take it for the blank line and stop early.
    if (extent.size >= 2 && data[extent.size - 2] == '\r' && data[extent.size - 1] == '\n')
        extent.size -= 2;
    return extent;
}

} // namespace keldo::http::client
