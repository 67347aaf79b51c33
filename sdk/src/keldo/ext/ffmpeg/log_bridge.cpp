#include "keldo/ext/ffmpeg/log_bridge.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/log/logger.h"
#include "keldo/log/refusal_log.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace keldo::ext::ffmpeg
{
namespace
{
// Built when the library is loaded, before any caller: the callback reads
// them from FFmpeg's threads without a lock.
const std::map<int, log::Severity> severity_of_level = {
    {AV_LOG_TRACE, log::Severity::Debug},     {AV_LOG_DEBUG, log::Severity::Debug},
    {AV_LOG_VERBOSE, log::Severity::Debug},   {AV_LOG_INFO, log::Severity::Info},
    {AV_LOG_WARNING, log::Severity::Warning}, {AV_LOG_ERROR, log::Severity::Error},
    {AV_LOG_FATAL, log::Severity::Fatal},     {AV_LOG_PANIC, log::Severity::Fatal},
    {AV_LOG_QUIET, log::Severity::Fatal}};

const std::vector<std::string> suppressed_lines = {
    "deprecated pixel format used, make sure you did set range correctly\n", "EOF timestamp not reliable\n"};

// Its construction installs the callback as the library loads.
const FFmpeg_log_name proto_conversion("Proto conversion");

// FFmpeg's information lines, warnings and errors come as often as the
// messages that cause them (a frame that does not convert, buffersrc's two
// lines for every frame whose size differs from its link's): each kind is
// told once and then counted. Never destroyed: FFmpeg may log from
// its threads until the process ends, after every owner is gone.
log::Refusal_log& repeated_lines()
{
    static auto* const lines = new log::Refusal_log();
    return *lines;
}

// The kind of a line: its text with every run of digits (counts, sizes,
// and addresses "0x..." whole) as one "#", so that lines that differ only
// in their figures are counted together.
std::string kind_of_line(const char* line, std::size_t length)
{
    std::string kind;
    kind.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        if (line[i] == '0' && i + 2 < length && line[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(line[i + 2])))
        {
            i += 2;
            while (i + 1 < length && std::isxdigit(static_cast<unsigned char>(line[i + 1])))
                ++i;
            kind.push_back('#');
            continue;
        }
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (digit && !kind.empty() && kind.back() == '#')
            continue;
        kind.push_back(digit ? '#' : line[i]);
    }
    return kind;
}
} // namespace

FFmpeg_log_name::FFmpeg_log_name(std::string name) : name_(std::move(name))
{
    av_log_set_callback(ffmpeg_log_callback);
}

void FFmpeg_log_name::log(int level, const std::string& text) const
{
    av_log(nullptr, level, "%s: %s\n", name_.c_str(), text.c_str());
}

void FFmpeg_log_name::log_error(int level, int error, const std::string& text) const
{
    char error_text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, error_text, sizeof(error_text));
    av_log(nullptr, level, "%s: %s: %s\n", name_.c_str(), text.c_str(), error_text);
}

namespace
{
// Muted_ffmpeg_log scopes alive on this thread.
thread_local int muted_scopes = 0;
} // namespace

Muted_ffmpeg_log::Muted_ffmpeg_log()
{
    ++muted_scopes;
}

Muted_ffmpeg_log::~Muted_ffmpeg_log()
{
    --muted_scopes;
}

void ffmpeg_log_callback(void*, int level, const char* format, va_list arguments)
{
    if (muted_scopes > 0)
        return;
    // FFmpeg may mark a level with colour bits above its low byte.
    if (level >= 0)
        level &= 0xff;
    if (level > av_log_get_level())
        return;
    char line[1024];
    const int written = std::vsnprintf(line, sizeof(line), format, arguments);
    if (written < 0)
        return;
    std::size_t length = std::strlen(line);
    for (const auto& suppressed : suppressed_lines)
        if (suppressed.size() == length && std::memcmp(suppressed.data(), line, length) == 0)
            return;
    const auto found = severity_of_level.find(level);
    const log::Severity severity = found == severity_of_level.end() ? log::Severity::Debug : found->second;
    // The record is the line; its line feed is the sink's.
    while (length > 0 && line[length - 1] == '\n')
        --length;
    try
    {
        std::string text = "FFmpeg: ";
        text.append(line, length);
        if (severity >= log::Severity::Info)
            repeated_lines().repeat(kind_of_line(line, length), severity, text);
        else
            log::Logger::instance()->log(static_cast<int>(severity), 1, text);
    }
    catch (...)
    {
        // FFmpeg's code, which called us, cannot take an exception.
    }
}

void close_repeated_ffmpeg_lines()
{
    repeated_lines().close();
}

const std::map<int, log::Severity>& ffmpeg_severity_of_level()
{
    return severity_of_level;
}

const std::vector<std::string>& suppressed_ffmpeg_lines()
{
    return suppressed_lines;
}

const std::map<std::string, int>& ffmpeg_log_level_names()
{
    static const std::map<std::string, int> names = {
        {"quiet", AV_LOG_QUIET},     {"panic", AV_LOG_PANIC},     {"fatal", AV_LOG_FATAL},
        {"error", AV_LOG_ERROR},     {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
        {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG},     {"trace", AV_LOG_TRACE}};
    return names;
}

const FFmpeg_log_name& proto_conversion_log_name()
{
    return proto_conversion;
}

} // namespace keldo::ext::ffmpeg
