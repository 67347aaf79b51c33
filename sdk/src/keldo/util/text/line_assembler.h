// Cuts a byte stream into text lines: printable ASCII (0x20 to 0x7E) is kept,
// every other byte becomes a blank, and a line ends at a line feed (and, when
// asked, at a carriage return too). A line that reaches the limit without an
// end is handed on as it stands and a new line begins, so that a device that
// never ends its lines cannot make the text grow without bound.
#pragma once

#include <cstddef>
#include <string>

namespace keldo::util
{

class Line_assembler
{
  public:
    static constexpr std::size_t default_limit = 64 * 1024;

    explicit Line_assembler(bool carriage_return_ends_line, std::size_t limit = default_limit)
        : carriage_return_ends_line_(carriage_return_ends_line), limit_(limit > 0 ? limit : 1)
    {
    }

    // Calls emit(const std::string&) for every line that the bytes end, in
    // order; the bytes after the last line end wait for the next call. The
    // line keeps its capacity, so steady traffic does not reallocate it.
    template <typename Emit> void feed(const char* data, std::size_t size, Emit&& emit)
    {
        for (std::size_t i = 0; i < size; ++i)
        {
            const auto byte = static_cast<unsigned char>(data[i]);
            if (byte == '\n' || (byte == '\r' && carriage_return_ends_line_))
            {
                emit(static_cast<const std::string&>(line_));
                line_.clear();
                continue;
            }
            line_.push_back(byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : ' ');
            if (line_.size() >= limit_)
            {
                emit(static_cast<const std::string&>(line_));
                line_.clear();
            }
        }
    }

    // What waits for its line end.
    const std::string& pending() const { return line_; }
    // Drops what waits (its capacity stays).
    void clear() { line_.clear(); }

  private:
    bool carriage_return_ends_line_;
    std::size_t limit_;
    std::string line_;
};

} // namespace keldo::util
