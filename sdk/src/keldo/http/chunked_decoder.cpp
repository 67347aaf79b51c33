/*
 * Steps through the coding's framing one byte at a time as a state machine. feed() hands on
 * payload runs itself and calls step() for the bytes between them. Control cycles from a size line
 * to data, to the CR LF that closes it and back, until a zero size leads into the trailer section.
 * Ended, malformed and overrun are final, as feed() stops on them.
 */
#include "keldo/http/chunked_decoder.h"

namespace keldo::http
{

void Chunked_decoder::step(char c)
{
    const auto hex = [](char d) -> int
    {
        if (d >= '0' && d <= '9')
            return d - '0';
        if (d >= 'a' && d <= 'f')
            return d - 'a' + 10;
        if (d >= 'A' && d <= 'F')
            return d - 'A' + 10;
        return -1;
    };
    // Counts the byte before comparing, so line_limit bytes still pass and the next one overruns;
    // on a size line the digits count too.
    const auto bounded = [this](State next) { state_ = ++line_ > line_limit ? State::overrun : next; };
    switch (state_)
    {
    case State::size:
        // Digits accumulate from the left: "1a" gives 1, then 1 * 16 + 10 = 26. remaining_ needs
        // no reset, since feed() has run it down to 0 before the next size line.
        if (const int digit = hex(c); digit >= 0)
        {
            // More than 15 digits could overflow the count.
            if (line_ >= 15)
                state_ = State::malformed;
            else
                remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(digit);
            ++line_;
        }
        else if (line_ > 0 && (c == ';' || c == ' ' || c == '\t'))
            bounded(State::extension);
        else if (line_ > 0 && c == '\r')
            state_ = State::size_lf;
        else
            state_ = State::malformed;
        break;
    case State::extension:
        if (c == '\r')
            state_ = State::size_lf;
        else if (c == '\n')
            state_ = State::malformed;
        else
            bounded(State::extension);
        break;
    case State::size_lf:
        line_ = 0;
        state_ = c != '\n' ? State::malformed : remaining_ == 0 ? State::trailer_start : State::data;
        break;
    case State::data_cr:
        state_ = c == '\r' ? State::data_lf : State::malformed;
        break;
    case State::data_lf:
        state_ = c == '\n' ? State::size : State::malformed;
        break;
    case State::trailer_start:
        line_ = 0;
        if (c == '\r')
            trailer_byte(State::end_lf);
        else
        {
            // bounded() may have set overrun, so state_ is passed on rather than trailer_line.
            bounded(State::trailer_line);
            trailer_byte(state_);
        }
        break;
    case State::trailer_line:
        if (c == '\r')
            trailer_byte(State::trailer_lf);
        else
        {
            bounded(State::trailer_line);
            trailer_byte(state_);
        }
        break;
    case State::trailer_lf:
        trailer_byte(c == '\n' ? State::trailer_start : State::malformed);
        break;
    case State::end_lf:
        trailer_byte(c == '\n' ? State::ended : State::malformed);
        break;
    case State::data:
    case State::ended:
    case State::malformed:
    case State::overrun:
        break;
    }
}

void Chunked_decoder::trailer_byte(State next)
{
    // A failure passes through uncounted. The closing LF counts too, so a section that ends one
    // byte past its limit is overrun, not ended.
    state_ = next == State::malformed || next == State::overrun ? next
             : ++trailer_bytes_ > trailer_limit_                ? State::overrun
                                                                : next;
}

} // namespace keldo::http
