// FFmpeg's log carried into the system log: the callback FFmpeg calls for
// every line, the named source through which our FFmpeg wrappers write into
// FFmpeg's log (so that their lines pass the same level filter), and the
// tables of FFmpeg's levels.
#pragma once

#include "keldo/log/severity.h"

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

namespace keldo::ext::ffmpeg
{

// The name in front of a wrapper's lines. Creating one installs
// ffmpeg_log_callback as FFmpeg's (process-wide) log callback.
class FFmpeg_log_name
{
  public:
    explicit FFmpeg_log_name(std::string name = std::string());

    const std::string& name() const { return name_; }

    // "<name>: <text>\n" at the FFmpeg level.
    void log(int level, const std::string& text) const;
    // "<name>: <text>: <FFmpeg's text of the error>\n" (the error text at most 63 characters).
    void log_error(int level, int error, const std::string& text) const;

  private:
    std::string name_;
};

// While one lives on a thread, the lines that FFmpeg (and our wrappers)
// write on that thread are dropped: for a step that fails again the same way
// with every message, whose owner tells the failure once and then counts it.
class Muted_ffmpeg_log
{
  public:
    Muted_ffmpeg_log();
    ~Muted_ffmpeg_log();
    Muted_ffmpeg_log(const Muted_ffmpeg_log&) = delete;
    Muted_ffmpeg_log& operator=(const Muted_ffmpeg_log&) = delete;
};

// FFmpeg's log callback: lines above FFmpeg's current level are dropped
// before they are formatted; the rest, cut to 1023 characters, become one
// record "FFmpeg: <line>" (the line as FFmpeg formatted it, without its final
// line feed) at the severity of the line's level, unless the line is one of
// the suppressed lines. A level outside the table logs at Debug. Information
// lines and worse go through one counting throttle (keldo::log::Refusal_log):
// each kind of line (the line with its figures left out) is told once, then
// once per interval with its count. Debug lines (FFmpeg's verbose, debug and
// trace levels, which only a user's choice shows) pass as they are. Never throws.
void ffmpeg_log_callback(void* context, int level, const char* format, va_list arguments);

// The closing lines of FFmpeg's repeated lines: each kind with
// counts that no line told yet tells them, and is told whole when it comes
// again. A component's stop calls this, so that its floods end with their count.
void close_repeated_ffmpeg_lines();

// FFmpeg level to severity, for FFmpeg's nine levels (trace 56 to quiet -8).
const std::map<int, log::Severity>& ffmpeg_severity_of_level();
// Lines never passed on, compared whole (final line feed included).
const std::vector<std::string>& suppressed_ffmpeg_lines();
// Level names ("quiet" to "trace", matched exactly) to FFmpeg levels.
const std::map<std::string, int>& ffmpeg_log_level_names();

// The name under which the message conversions log: "Proto conversion".
const FFmpeg_log_name& proto_conversion_log_name();

} // namespace keldo::ext::ffmpeg
