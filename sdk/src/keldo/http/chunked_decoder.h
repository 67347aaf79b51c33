// The chunked transfer coding of HTTP/1.1 bodies, taken off as the bytes
// arrive, with a bound on every line that is not payload and on the trailer
// section, and a count of the coding's own bytes for the reader's bounds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace keldo::http
{

// Takes the chunked transfer coding off a response body as its bytes arrive
// (HTTP/1.1 servers may send any body so; ffmpeg's server does): sizes,
// extensions and trailers go, the payload is handed on in runs.
class Chunked_decoder
{
  public:
    enum class Result
    {
        more,      // the body goes on
        ended,     // the last chunk and the trailers came; later bytes are not the body's
        malformed, // no chunked coding: the body cannot be read
        overrun,   // a line or the trailer section goes on beyond its bound
    };

    // A size line (with its extensions) or a trailer line longer than this
    // overruns the coding's bound, as a trailer section beyond its own does:
    // a peer that sends one without end is told and asked again at a pace,
    // like one that overruns any other bound.
    static constexpr std::size_t line_limit = 4096;

    // The trailer section, its closing blank line among it, may be at most
    // trailer_limit bytes (as the head of a message is bounded).
    explicit Chunked_decoder(std::size_t trailer_limit = 65536) : trailer_limit_(trailer_limit) {}

    // The bytes fed so far that were the coding (sizes, extensions, line
    // breaks, trailers), not payload: a reader that bounds what one part may
    // cost counts them with the part's payload.
    std::uint64_t coding_bytes() const { return coding_bytes_; }

    // Calls payload(const char*, std::size_t) for every run of payload bytes.
    template <typename Payload> Result feed(const char* data, std::size_t size, Payload&& payload)
    {
        std::size_t i = 0;
        while (i < size && state_ != State::ended && state_ != State::malformed && state_ != State::overrun)
        {
            if (state_ == State::data)
            {
                const std::size_t run = static_cast<std::size_t>(
                    std::min<std::uint64_t>(remaining_, static_cast<std::uint64_t>(size - i)));
                payload(data + i, run);
                i += run;
                remaining_ -= run;
                if (remaining_ == 0)
                    state_ = State::data_cr;
                continue;
            }
            ++coding_bytes_;
            step(data[i++]);
        }
        return state_ == State::ended       ? Result::ended
               : state_ == State::malformed ? Result::malformed
               : state_ == State::overrun   ? Result::overrun
                                            : Result::more;
    }

  private:
    enum class State
    {
        size,
        extension,
        size_lf,
        data,
        data_cr,
        data_lf,
        trailer_start,
        trailer_line,
        trailer_lf,
        end_lf,
        ended,
        malformed,
        overrun,
    };

    void step(char c);
    // Counts a byte of the trailer section; past its bound the coding is overrun.
    void trailer_byte(State next);

    State state_ = State::size;
    std::uint64_t remaining_ = 0;
    std::size_t line_ = 0;
    std::size_t trailer_limit_;
    std::size_t trailer_bytes_ = 0;
    std::uint64_t coding_bytes_ = 0;
};

} // namespace keldo::http
