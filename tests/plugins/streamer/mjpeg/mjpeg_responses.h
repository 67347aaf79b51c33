// What the MJPEG server writes, byte for byte: the block before a stream's
// parts, its answer to a request for anything but the stream, and the parts.
#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace keldo::test::mjpeg
{

inline const std::string header_block = "HTTP/1.0 200 OK\r\n"
                                        "Cache-Control: no-store, no-cache, must-revalidate, pre-check=0, "
                                        "post-check=0, max-age=0\r\n"
                                        "Connection: close\r\n"
                                        "Content-Type: multipart/x-mixed-replace;boundary=--KeldoMJpegServer\r\n"
                                        "Expires: Mon, 3 Jan 2000 12:34:56 GMT\r\n"
                                        "Pragma: no-cache\r\n"
                                        "\r\n";

inline const std::string response404 =
    "HTTP/1.0 404 Not Found\r\nContent-Length: 85\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>";

struct Part
{
    std::string content;
    long long timestamp_ms;
};

// The parts of a stream from the offset on (behind its first response), each
// exactly as the server writes it: boundary line, status line, three header
// lines, an empty line and the content, the next boundary directly behind
// it. The first that is not whole ends them.
inline std::vector<Part> parts_of(const std::string& stream, std::size_t from)
{
    std::vector<Part> parts;
    const std::regex head("^--KeldoMJpegServer\r\nHTTP/1\\.0 200 OK\r\nContent-Length: (\\d+)\r\n"
                          "Content-Type: image/jpeg\r\nX-Timestamp: (-?\\d+)\r\n\r\n");
    std::size_t at = from;
    while (at < stream.size())
    {
        std::smatch m;
        const std::string rest = stream.substr(at, 200);
        if (!std::regex_search(rest, m, head))
            break;
        const std::size_t length = std::stoul(m[1].str());
        const std::size_t start = at + static_cast<std::size_t>(m.length(0));
        if (start + length > stream.size())
            break;
        parts.push_back({stream.substr(start, length), std::stoll(m[2].str())});
        at = start + length;
    }
    return parts;
}

} // namespace keldo::test::mjpeg
