/*
 * Limits repeated log lines by keeping one throttle per kind of line. Both refuse and repeat look
 * up the kind, store the newest text and count it; the throttle then calls tell when a line is
 * due, and tell builds it from the stored text. One mutex covers the map, the texts and the
 * throttles for the whole of that path.
 */
#include "keldo/log/refusal_log.h"

#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <utility>

namespace keldo::log
{

namespace
{

std::string filled(const std::string& pattern, const std::string& text)
{
    // A pattern without a placeholder is the whole line, and the peer's text is then ignored.
    if (pattern.find("%s") == std::string::npos)
        return pattern;
    return format(pattern.c_str(), client_text(text, Refusal_log::quoted_bytes)).str();
}

} // namespace

Refusal_log::Refusal_log(Severity severity, std::uint32_t lines_per_interval,
                         Counting_throttle::Clock::duration interval, Prefix prefix)
    : severity_(severity), lines_per_interval_(lines_per_interval), interval_(interval), prefix_(std::move(prefix))
{
}

Refusal_log::~Refusal_log()
{
    close();
}

Refusal_log::Kind& Refusal_log::kind_of(const std::string& key)
{
    // The callback below keeps a reference to the map's element. This holds because std::map never
    // moves its elements on insertion and no kind is erased while the log lives.
    auto [at, made] = kinds_.try_emplace(key);
    Kind& kind = at->second;
    if (made)
    {
        kind.pattern = key;
        kind.severity = severity_;
        kind.throttle = std::make_unique<Counting_throttle>(
            interval_, [this, &kind](const Counting_throttle::Report& report) { tell(kind, report); },
            lines_per_interval_);
    }
    return kind;
}

void Refusal_log::refuse(const std::string& pattern, std::string_view text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    Kind& kind = kind_of(pattern);
    // Stored before counting, since count may call tell on this thread, which reads it.
    kind.last_text = text;
    kind.throttle->count();
}

void Refusal_log::repeat(const std::string& kind_name, Severity severity, const std::string& line)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A kind of its own keeps every kind's count apart from the refusals'.
    std::string key = "\x01" + kind_name;
    // With 256 kinds present, a new name falls back to the shared key, while names already known
    // keep their own count.
    if (kinds_.size() >= maximum_kinds && kinds_.count(key) == 0)
        key = "\x01";
    Kind& kind = kind_of(key);
    kind.whole_line = true;
    kind.severity = severity;
    kind.last_text = line;
    kind.throttle->count();
}

void Refusal_log::close()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [pattern, kind] : kinds_)
        kind.throttle->close();
}

// Runs under the mutex, on the thread that counts or closes.
void Refusal_log::tell(Kind& kind, const Counting_throttle::Report& report)
{
    const std::string filled_line = kind.whole_line ? kind.last_text : filled(kind.pattern, kind.last_text);
    const std::string line = prefix_ ? prefix_(filled_line) : filled_line;
    if (report.closing)
    {
        // Only what no line told yet needs a closing one.
        if (report.count > 0)
            log_message(kind.severity, format("%s (the last of %s like it; %s in all)", line,
                                          std::to_string(report.count), std::to_string(report.total)));
        return;
    }
    // A count of 1 gives the plain line; with 7 since the last line and 12 altogether, the line
    // ends in "the last of 7 like it since the line before; 12 so far".
    if (report.count == 1)
        log_message(kind.severity, line);
    else
        log_message(kind.severity, format("%s (the last of %s like it since the line before; %s so far)", line,
                                      std::to_string(report.count), std::to_string(report.total)));
}

} // namespace keldo::log
