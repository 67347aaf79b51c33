// Where an HTTP request ends, told from its bytes as they come, whole or in
// pieces: what a refused request's drain reads up to, and no further.
#include "keldo/ext/gsoap/util/http_request_end.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using keldo::ext::gsoap::util::Http_request_end;

const std::string head = "POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n";

TEST(Http_request_end, ends_at_the_declared_length_the_last_chunk_or_never)
{
    struct Row
    {
        const char* what;
        std::string request; // when it ends, "NEXT" follows: the next request's first bytes
        bool ended;
        bool open_ended;
    };
    const Row rows[] = {
        {"a Content-Length", head + "Content-Length: 5\r\n\r\nhello", true, false},
        {"a Content-Length in other letters, lines ended by LF",
         "POST / HTTP/1.1\nCONTENT-length :  5 \n\nhello", true, false},
        {"a body shorter than declared", head + "Content-Length: 6\r\n\r\nhello", false, false},
        {"no body", head + "Content-Length: 0\r\n\r\n", true, false},
        {"chunks with an extension and a trailer",
         head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nA;x=y\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
         true, false},
        {"chunked over a Content-Length",
         head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", true, false},
        {"chunks without the last", head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false, false},
        {"no length", head + "\r\nhello", false, true},
        {"a header not ended", head + "Content-Length: 5\r\n", false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        const std::string bytes = row.request + (row.ended || row.open_ended ? "NEXT" : "");
        Http_request_end whole;
        const std::size_t taken = whole.feed(bytes.data(), bytes.size());
        EXPECT_EQ(whole.ended(), row.ended);
        EXPECT_EQ(whole.open_ended(), row.open_ended);
        // Nothing after its end: the request, or a header that declares none.
        const std::size_t end = row.ended        ? row.request.size()
                                : row.open_ended ? row.request.find("\r\n\r\n") + 4
                                                 : bytes.size();
        EXPECT_EQ(taken, end);
        // One byte at a time, as a slow client sends it.
        Http_request_end bytewise;
        std::size_t taken_bytewise = 0;
        for (const char c : bytes)
            taken_bytewise += bytewise.feed(&c, 1);
        EXPECT_EQ(bytewise.ended(), row.ended);
        EXPECT_EQ(taken_bytewise, taken);
    }
}

} // namespace
