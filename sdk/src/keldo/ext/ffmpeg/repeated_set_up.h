// A set-up that a component tries again with every message until it
// succeeds (an encoder opened from the first frame, a filter graph built
// from the first message): the first failure is told with all its lines,
// the repeats are counted, and one line per period tells their number, with
// a closing total when the set-up succeeds or the component stops.
#pragma once

#include "keldo/log/counting_throttle.h"
#include "keldo/message_text.h"

#include <chrono>
#include <functional>
#include <string>

namespace keldo::ext::ffmpeg
{

class Repeated_set_up
{
  public:
    // what: the failure, as the count lines name it ("the encoder could not
    // be opened"); line: the component's form of a log text (its prefix).
    Repeated_set_up(std::string what, std::function<Message_text(const std::string&)> line,
                    std::chrono::steady_clock::duration period = std::chrono::seconds(4));

    // Runs the set-up and returns its result. While a failure repeats, the
    // lines that FFmpeg and report write on this thread meanwhile are dropped.
    bool attempt(const std::function<bool()>& set_up);

    // The component's own Error about the set-up, dropped while a failure repeats.
    void report(const std::string& text) const;

    // Tells the total of the failures counted since the last success, and
    // lets the next failure be told in full.
    void close() noexcept;

  private:
    void tell(const log::Counting_throttle::Report& report) const;

    std::string what_;
    std::function<Message_text(const std::string&)> line_;
    bool repeating_ = false;
    log::Counting_throttle failures_;
};

} // namespace keldo::ext::ffmpeg
