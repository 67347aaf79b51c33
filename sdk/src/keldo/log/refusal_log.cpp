#include "keldo/ext/sio/refusal_log.h"

#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

namespace keldo::ext::sio
{

namespace
{

std::string filled(const std::string& pattern, const std::string& text)
{
    if (pattern.find("%s") == std::string::npos)
        return pattern;
    return format(pattern.c_str(), log::client_text(text, Refusal_log::quoted_bytes)).str();
}

} // namespace

Refusal_log::~Refusal_log()
{
    close();
}

void Refusal_log::refuse(const std::string& pattern, const std::string& text)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    auto [at, made] = kinds_.try_emplace(pattern);
    Kind& kind = at->second;
    if (made)
    {
        kind.pattern = pattern;
        kind.throttle = std::make_unique<log::Counting_throttle>(
            interval, [this, &kind](const log::Counting_throttle::Report& report) { tell(kind, report); },
            lines_per_interval);
    }
    kind.last_text = text;
    kind.throttle->count();
}

void Refusal_log::close()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [pattern, kind] : kinds_)
        kind.throttle->close();
}

// Runs under the mutex, on the thread that counts or closes.
void Refusal_log::tell(Kind& kind, const log::Counting_throttle::Report& report)
{
    const std::string line = filled(kind.pattern, kind.last_text);
    if (report.closing)
    {
        // Only what no line told yet needs a closing one.
        if (report.count > 0)
            KELDO_LOG(Warning, format("%s (the last of %s like it; %s in all)", line,
                                      std::to_string(report.count), std::to_string(report.total)));
        return;
    }
    if (report.count == 1)
        KELDO_LOG(Warning, line);
    else
        KELDO_LOG(Warning, format("%s (the last of %s like it since the line before; %s so far)", line,
                                  std::to_string(report.count), std::to_string(report.total)));
}

} // namespace keldo::ext::sio
