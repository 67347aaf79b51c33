/*
 * Follows an HTTP request byte by byte through a state machine, so that its end is found however
 * the bytes are split between calls. Header lines are collected and searched for the two fields
 * that frame the body; the blank line then picks the body state: counted bytes, chunks, or
 * open-ended. All progress is kept in the members between calls, and one counter holds what is
 * left of the body or of the current chunk. An object serves one request, as nothing sets it back
 * to the header state.
 */
#include "keldo/ext/gsoap/util/http_request_end.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace keldo::ext::gsoap::util
{

namespace
{

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The value of a "key: value" line whose key is the one given, blanks
// around both taken off; false when the line names another key.
bool field_value(const std::string& line, const std::string& key, std::string& value)
{
    // The key must be given in lower case, as the line is kept that way. "content-length : 42\r"
    // gives "42"; "content-length-x: 42" fails at the colon test, and value stays untouched.
    std::size_t at = 0;
    while (at < line.size() && is_blank(line[at]))
        ++at;
    if (line.compare(at, key.size(), key) != 0)
        return false;
    at += key.size();
    while (at < line.size() && is_blank(line[at]))
        ++at;
    if (at == line.size() || line[at] != ':')
        return false;
    std::size_t end = line.size();
    while (end > at + 1 && is_blank(line[end - 1]))
        --end;
    std::size_t begin = at + 1;
    while (begin < end && is_blank(line[begin]))
        ++begin;
    value = line.substr(begin, end - begin);
    return true;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast to unsigned char matters: std::tolower is undefined for negative values other than
    // EOF.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

void Http_request_end::header_line()
{
    std::string value;
    if (line_long_)
        return;
    if (field_value(line_, "content-length", value))
    {
        std::uint64_t length = 0;
        bool digits = !value.empty();
        for (const char c : value)
        {
            // The limit is tested before multiplying, so that length * 10 + 9 still fits in 64
            // bits.
            if (c < '0' || c > '9' || length > (std::numeric_limits<std::uint64_t>::max() - 9) / 10)
            {
                digits = false;
                break;
            }
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // An empty, non-numeric or too large value, such as "12a", counts as no declared length.
        has_length_ = digits;
        left_ = digits ? length : 0;
    }
    else if (field_value(line_, "transfer-encoding", value))
        chunked_ = value == "chunked";
}

std::size_t Http_request_end::feed(const char* data, std::size_t size)
{
    std::size_t i = 0;
    while (i < size)
    {
        const char c = data[i];
        switch (state_)
        {
        // Both final states take nothing more, so the result can be less than size; the caller's
        // remaining bytes are left uncounted.
        case State::ended:
        case State::open_ended:
            return i;
        case State::header:
            ++i;
            if (c != '\n')
            {
                if (c != '\r')
                    line_empty_ = false;
                // Bounds the memory a single line can take. A line cut here is marked long and
                // header_line ignores it whole.
                if (line_.size() < max_line)
                    line_ += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                else
                    line_long_ = true;
                break;
            }
            if (line_empty_ && !first_line_)
            {
                // The blank line: the body follows.
                if (chunked_)
                {
                    // Chunks, whatever length the header also declares.
                    state_ = State::chunk_size;
                    // Chunk sizes are built up in this counter digit by digit, so a leftover
                    // Content-Length would become the leading digits of the first size.
                    left_ = 0;
                }
                else if (!has_length_)
                    state_ = State::open_ended;
                else
                    state_ = left_ == 0 ? State::ended : State::body;
            }
            else
            {
                // Empty lines ahead of the request line are skipped and do not end the header.
                if (!first_line_ || !line_empty_)
                    header_line();
                first_line_ = first_line_ && line_empty_;
            }
            line_.clear();
            line_long_ = false;
            line_empty_ = true;
            break;
        case State::body:
        {
            // Takes what is there, up to the end of the body: with 10 bytes left and 4 available,
            // 4 are taken and 6 stay for the next call.
            const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - i));
            i += taken;
            left_ -= taken;
            if (left_ == 0)
                state_ = State::ended;
            break;
        }
        case State::chunk_size:
            ++i;
            // Each hex digit shifts the size by four bits: "1a" gives 1, then 1 * 16 + 10 = 26.
            if (const int digit = hex_digit(c); digit >= 0)
            {
                // A size beyond any the reader drains stays the largest.
                left_ = left_ > (std::numeric_limits<std::uint64_t>::max() >> 4)
                            ? std::numeric_limits<std::uint64_t>::max()
                            : left_ << 4 | static_cast<std::uint64_t>(digit);
                chunk_digits_ = true;
            }
            else if (c == '\n')
            {
                // A size of 0 marks the last chunk only if a digit was read; a line without digits
                // is passed over.
                state_ = !chunk_digits_ ? State::chunk_size : left_ == 0 ? State::trailer : State::chunk_data;
                line_empty_ = true;
            }
            else if (c != '\r' && c != ' ' && c != '\t')
                state_ = State::chunk_extension;
            break;
        case State::chunk_extension:
            ++i;
            if (c == '\n')
            {
                state_ = left_ == 0 && chunk_digits_ ? State::trailer : State::chunk_data;
                line_empty_ = true;
            }
            break;
        case State::chunk_data:
        {
            const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - i));
            i += taken;
            left_ -= taken;
            if (left_ == 0)
                state_ = State::chunk_data_end;
            break;
        }
        // Skips the line end after the chunk's data. The counter is already 0 here, ready for the
        // next size.
        case State::chunk_data_end:
            ++i;
            if (c == '\n')
            {
                state_ = State::chunk_size;
                chunk_digits_ = false;
            }
            break;
        case State::trailer:
            ++i;
            if (c == '\n')
            {
                // An empty line ends the trailer, so "0\r\n\r\n" completes the request at its
                // second newline.
                if (line_empty_)
                    state_ = State::ended;
                line_empty_ = true;
            }
            else if (c != '\r')
                line_empty_ = false;
            break;
        }
    }
    return i;
}

} // namespace keldo::ext::gsoap::util
