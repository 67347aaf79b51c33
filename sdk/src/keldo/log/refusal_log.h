// The lines about what a peer or client can repeat as fast as it likes (a
// datagram, an event or a message refused, a failed conversion or set-up, a
// connection lost again): each kind of line is told whole, a few in a row at
// most, and then one line per interval with the count it stands for; the
// peer's text in a line is escaped and cut short. Every such line of the SDK,
// its plugins and extensions goes through one of these.
#pragma once

#include "keldo/log/counting_throttle.h"
#include "keldo/log/severity.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace keldo::log
{

class Refusal_log
{
  public:
    // How much of the peer's text a line quotes.
    static constexpr std::size_t quoted_bytes = 160;
    static constexpr std::chrono::seconds default_interval{10};

    // What goes in front of every line (a component's prefix, say).
    using Prefix = std::function<std::string(const std::string& line)>;

    // Lines of the severity; of each kind, lines_per_interval told whole in
    // an interval before the counting starts.
    explicit Refusal_log(Severity severity = Severity::Warning, std::uint32_t lines_per_interval = 1,
                         Counting_throttle::Clock::duration interval = default_interval, Prefix prefix = {});
    // Closes.
    ~Refusal_log();
    Refusal_log(const Refusal_log&) = delete;
    Refusal_log& operator=(const Refusal_log&) = delete;

    // One refusal of the kind: the line's pattern (its text with one "%s"
    // for the peer's text, or without any) and the text.
    void refuse(const std::string& pattern, std::string_view text = {});

    // One line of a kind that the caller names (lines that differ only in
    // their figures, say), told as it is at its own severity. Beyond
    // maximum_kinds kinds, new kinds share one count.
    static constexpr std::size_t maximum_kinds = 256;
    void repeat(const std::string& kind, Severity severity, const std::string& line);

    // A closing line for each kind with counts that no line told yet.
    void close();

  private:
    struct Kind
    {
        std::unique_ptr<Counting_throttle> throttle;
        std::string pattern;
        std::string last_text;
        Severity severity = Severity::Warning;
        // The text is the whole line (repeat), not a peer's text for the pattern.
        bool whole_line = false;
    };
    // Under the mutex: the kind, made on first use.
    Kind& kind_of(const std::string& key);
    void tell(Kind& kind, const Counting_throttle::Report& report);

    const Severity severity_;
    const std::uint32_t lines_per_interval_;
    const Counting_throttle::Clock::duration interval_;
    const Prefix prefix_;
    std::mutex mutex_;
    std::map<std::string, Kind> kinds_;
};

} // namespace keldo::log
