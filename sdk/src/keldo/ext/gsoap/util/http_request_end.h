// Where one HTTP request ends, read from its bytes as they come: the header
// up to its blank line, then the body the header declares, by its
// Content-Length or as chunks up to the last one and its trailer. A body
// with neither has no end that could be known before the client closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace keldo::ext::gsoap::util
{

class Http_request_end
{
  public:
    // Takes the request's next bytes; how many of them belong to it (all of
    // them until it has ended).
    std::size_t feed(const char* data, std::size_t size);
    // The whole request has come.
    bool ended() const { return state_ == State::ended; }
    // The header has come and declares no length: the body ends when the
    // client closes.
    bool open_ended() const { return state_ == State::open_ended; }

  private:
    enum class State
    {
        header,
        body,
        chunk_size,
        chunk_extension,
        chunk_data,
        chunk_data_end,
        trailer,
        ended,
        open_ended,
    };
    // One line of the header has come (without its line end).
    void header_line();

    State state_ = State::header;
    // The header line being read, lower-cased, as far as it is kept.
    static constexpr std::size_t max_line = 256;
    std::string line_;
    bool line_long_ = false;
    bool line_empty_ = true;
    bool first_line_ = true;
    bool has_length_ = false;
    bool chunked_ = false;
    bool chunk_digits_ = false;
    std::uint64_t left_ = 0;
};

} // namespace keldo::ext::gsoap::util
