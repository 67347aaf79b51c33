/*
 * Runs a set-up that may fail many times in a row and keeps the log short. attempt calls the
 * set-up and counts each failure in the throttle, which calls back into tell with the counts. The
 * repeating_ flag links the methods: attempt raises it after a failure, report checks it before it
 * logs, and close lowers it.
 */
#include "keldo/ext/ffmpeg/repeated_set_up.h"

#include "keldo/ext/ffmpeg/log_bridge.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <optional>
#include <utility>

namespace keldo::ext::ffmpeg
{

// The callback captures this, so the object must stay at its address while the throttle can call
// it.
Repeated_set_up::Repeated_set_up(std::string what, std::function<Message_text(const std::string&)> line,
                                 std::chrono::steady_clock::duration period)
    : what_(std::move(what)), line_(std::move(line)),
      failures_(period, [this](const log::Counting_throttle::Report& report) { tell(report); })
{
}

bool Repeated_set_up::attempt(const std::function<bool()>& set_up)
{
    bool succeeded = false;
    {
        std::optional<Muted_ffmpeg_log> muted;
        if (repeating_)
            muted.emplace();
        succeeded = set_up();
    }
    if (succeeded)
    {
        close();
        return true;
    }
    // Raised only after the set-up has returned, so that report, called from inside the first
    // failing run, still logs. If the set-up throws, neither the flag nor the count changes.
    repeating_ = true;
    failures_.count();
    return false;
}

void Repeated_set_up::report(const std::string& text) const
{
    if (!repeating_)
        KELDO_LOG(Error, line_(text));
}

void Repeated_set_up::close() noexcept
{
    failures_.close();
    repeating_ = false;
}

void Repeated_set_up::tell(const log::Counting_throttle::Report& report) const
{
    // The first failure was told by its own lines.
    if (!report.closing && report.total == 1)
        return;
    const std::string text =
        report.closing
            ? keldo::format("%s for %s message(s) in all.", what_, std::to_string(report.total)).str()
            : keldo::format("%s for %s more message(s) (%s so far).", what_, std::to_string(report.count),
                            std::to_string(report.total))
                  .str();
    KELDO_LOG(Error, line_(text));
}

} // namespace keldo::ext::ffmpeg
