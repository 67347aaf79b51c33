/*
 * Builds the server's answers: status lines and small HTML pages looked up by status, and a
 * Response laid out as a list of buffers for one gathered write. Lookups go through status_text(),
 * so an unlisted status becomes 500 in the line and the page alike. to_buffers() copies no text:
 * its buffers point into the response itself and into strings that live as long as the program.
 */
#include "keldo/http/server/response.h"

#include <array>
#include <map>

namespace keldo::http::server
{

namespace
{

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

// The fallback calls itself and ends only because 500 is in the table; that row must stay.
const Status_text& status_text(int status)
{
    for (const auto& s : status_texts)
        if (s.status == status)
            return s;
    return status_text(500);
}

// Named objects rather than literals made on the spot, because the buffers of to_buffers() still
// point at them during the write.
const std::string name_value_separator = ": ";
const std::string crlf = "\r\n";

} // namespace

// The lines are built once, on the first call, and never change, so the returned reference stays
// good for a buffer. 404 gives "HTTP/1.0 404 Not Found" and CRLF.
const std::string& status_line(int status)
{
    static const std::map<int, std::string> lines = []
    {
        std::map<int, std::string> m;
        for (const auto& s : status_texts)
            m.emplace(s.status, "HTTP/1.0 " + std::to_string(s.status) + " " + s.phrase + "\r\n");
        return m;
    }();
    // at() finds its key for any status, since status_text() returns a row of the table the map
    // was filled from.
    return lines.at(status_text(status).status);
}

std::string standard_body(int status)
{
    const auto& s = status_text(status);
    if (s.status == 200)
        return {};
    const std::string heading = std::to_string(s.status) + " " + s.phrase;
    return std::string("<html><head><title>") + s.phrase + "</title></head><body><h1>" + heading +
           "</h1></body></html>";
}

Response Response::standard(int status)
{
    Response r;
    // Kept as given even when unlisted: standard(418) has status 418, but its line and page are
    // those of 500.
    r.status = status;
    r.content = standard_body(status);
    r.headers = {{"Content-Length", std::to_string(r.content.size())}, {"Content-Type", "text/html"}};
    return r;
}

std::vector<boost::asio::const_buffer> Response::to_buffers() const
{
    std::vector<boost::asio::const_buffer> buffers;
    // Enough for the longest form: two buffers for a lead line, one for the status line, four per
    // field, then the blank line and the content. Two fields use at most 13 of the 14 reserved.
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
    buffers.push_back(boost::asio::buffer(crlf));
    // Both arms are const strings of the same type, so the choice makes no temporary and the
    // buffer points at the chosen string itself.
    buffers.push_back(boost::asio::buffer(shared_content ? *shared_content : content));
    return buffers;
}

} // namespace keldo::http::server
