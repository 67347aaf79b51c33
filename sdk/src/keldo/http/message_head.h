// The head of an HTTP/1.x message (its header fields after the start line),
// read within bounds that each reader sets: the bytes of the whole head and
// the number of fields. Two readers: one byte at a time with the fields'
// grammar checked (a server's requests), and one over a head block already
// cut off at its blank line, taking each line's name up to its first ':'
// (a client's responses, as cameras send them). Header only: the small
// programs that read heads without the SDK's libraries compile it in.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace keldo::http
{

struct Header_field
{
    std::string name;
    std::string value;
};

struct Head_bounds
{
    // The bytes of the head, its start line among them.
    std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
    std::size_t max_fields = std::numeric_limits<std::size_t>::max();
};

inline bool is_http_char(int c)
{
    return c >= 0 && c <= 127;
}

inline bool is_http_ctl(int c)
{
    return (c >= 0 && c <= 31) || c == 127;
}

inline bool is_http_tspecial(int c)
{
    switch (c)
    {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
    case '{':
    case '}':
    case ' ':
    case '\t':
        return true;
    default:
        return false;
    }
}

inline bool is_http_token(int c)
{
    return is_http_char(c) && !is_http_ctl(c) && !is_http_tspecial(c);
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

inline bool contains_ignoring_case(std::string_view text, std::string_view part)
{
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (equal_ignoring_case(text.substr(i, part.size()), part))
            return true;
    return false;
}

// The first field of that name (case does not matter), or null.
inline const Header_field* find_field(const std::vector<Header_field>& fields, std::string_view name)
{
    for (const auto& field : fields)
        if (equal_ignoring_case(field.name, name))
            return &field;
    return nullptr;
}

// Reads a head as its bytes arrive. The owner reads the start line itself
// (its grammar is its own), counting its bytes here, then hands over the
// bytes after its CRLF. A field is a token name, ':', one space and a value
// without control characters; a line that starts with white space goes on
// the value before it; CRLF ends every line, an empty line the head.
class Head_reader
{
  public:
    enum class Result
    {
        complete,
        malformed,
        undecided
    };

    explicit Head_reader(Head_bounds bounds) : bounds_(bounds) {}

    // Counts one byte of the head; false once the head is longer than its bound.
    bool count_byte() { return ++bytes_ <= bounds_.max_bytes; }

    // Reads one byte after the start line into the fields.
    Result field_byte(std::vector<Header_field>& fields, char byte)
    {
        const int c = static_cast<unsigned char>(byte);
        switch (state_)
        {
        case State::line_start:
            if (c == '\r')
                return to(State::end_lf);
            if (!fields.empty() && (c == ' ' || c == '\t'))
                return to(State::folded);
            if (!is_http_token(c) || fields.size() >= bounds_.max_fields)
                return Result::malformed;
            fields.push_back({std::string(1, byte), {}});
            return to(State::name);
        case State::folded:
            // The blanks that begin a continuation line go; its text goes on the value.
            if (c == ' ' || c == '\t')
                return Result::undecided;
            state_ = State::value;
            [[fallthrough]];
        case State::value:
            if (c == '\r')
                return to(State::line_lf);
            if (is_http_ctl(c))
                return Result::malformed;
            fields.back().value.push_back(byte);
            return Result::undecided;
        case State::name:
            if (c == ':')
                return to(State::space);
            if (!is_http_token(c))
                return Result::malformed;
            fields.back().name.push_back(byte);
            return Result::undecided;
        case State::space:
            return c == ' ' ? to(State::value) : Result::malformed;
        case State::line_lf:
            return c == '\n' ? to(State::line_start) : Result::malformed;
        case State::end_lf:
            return c == '\n' ? Result::complete : Result::malformed;
        }
        return Result::malformed;
    }

  private:
    enum class State
    {
        line_start,
        folded,
        name,
        space,
        value,
        line_lf,
        end_lf
    };

    Result to(State next)
    {
        state_ = next;
        return Result::undecided;
    }

    Head_bounds bounds_;
    State state_ = State::line_start;
    std::size_t bytes_ = 0;
};

// The fields of a head block after its start line: every line (cut at LF,
// its CR kept on the value) with a ':' is a field named by what comes before
// its first ':'; other lines are passed over. False when the block is over
// the bounds.
inline bool read_head_lines(std::string_view lines, const Head_bounds& bounds,
                            std::vector<Header_field>& fields)
{
    if (lines.size() > bounds.max_bytes)
        return false;
    while (!lines.empty())
    {
        const auto end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(std::min(end + 1, lines.size()));
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        if (fields.size() >= bounds.max_fields)
            return false;
        fields.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
    }
    return true;
}

} // namespace keldo::http
