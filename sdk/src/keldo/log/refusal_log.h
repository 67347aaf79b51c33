// The Warnings about what a Socket.IO peer sent that its receiver refused (a
// query that is no request, a blacklisted one, JSON that does not convert):
// a peer can send them as fast as it likes, so each kind of refusal tells a
// few in a row and then one line per interval with the count it stands for,
// and the peer's text in a line is escaped and cut short.
#pragma once

#include "keldo/log/counting_throttle.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::ext::sio
{

class Refusal_log
{
  public:
    // How much of the peer's text a line quotes.
    static constexpr std::size_t quoted_bytes = 160;
    static constexpr std::uint32_t lines_per_interval = 20;
    static constexpr std::chrono::seconds interval{10};

    // Closes.
    ~Refusal_log();

    // One refusal of the kind: the Warning pattern (the line's text with one
    // "%s" for the peer's text, or without any) and the text.
    void refuse(const std::string& pattern, const std::string& text = std::string());

    // A closing line for each kind with counts that no line told yet.
    void close();

  private:
    struct Kind
    {
        std::unique_ptr<log::Counting_throttle> throttle;
        std::string pattern;
        std::string last_text;
    };
    void tell(Kind& kind, const log::Counting_throttle::Report& report);

    std::mutex mutex_;
    std::map<std::string, Kind> kinds_;
};

} // namespace keldo::ext::sio
