// FFmpeg's log in the system log: the level filter before formatting, the
// severity of each level, the two suppressed lines, the cut at 1023
// characters and the lines of our own wrappers.
#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

#include "support/captured_log.h"
#include "support/data/ffmpeg_media.h"

#include <gtest/gtest.h>

#include <boost/log/attributes/value_extraction.hpp>
#include <boost/log/core.hpp>
#include <boost/log/sinks/basic_sink_backend.hpp>
#include <boost/log/sinks/sync_frontend.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{
namespace fx = keldo::ext::ffmpeg;

using Ffmpeg_level = keldo::test::ffmpeg::Ffmpeg_log_level;

// The records logged while it exists, their texts as they are (a console
// sink would add the line feed that FFmpeg's lines already end in).
class Records
{
  public:
    struct Record
    {
        keldo::log::Severity severity;
        std::string text;
        bool operator==(const Record& other) const
        {
            return severity == other.severity && text == other.text;
        }
    };

    Records() : sink_(boost::make_shared<Sink>(boost::make_shared<Backend>()))
    {
        boost::log::core::get()->add_sink(sink_);
    }
    ~Records()
    {
        boost::log::core::get()->remove_sink(sink_);
        sink_->flush();
    }

    std::vector<Record> all() const { return sink_->locked_backend()->records; }

  private:
    struct Backend : boost::log::sinks::basic_sink_backend<boost::log::sinks::synchronized_feeding>
    {
        void consume(const boost::log::record_view& record)
        {
            const auto severity = boost::log::extract<keldo::log::Severity>("Severity", record);
            const auto message = boost::log::extract<std::string>("Message", record);
            records.push_back(
                Record{severity ? *severity : keldo::log::Severity::Debug, message ? *message : ""});
        }
        std::vector<Record> records;
    };
    using Sink = boost::log::sinks::synchronous_sink<Backend>;
    boost::shared_ptr<Sink> sink_;
};

std::ostream& operator<<(std::ostream& out, const Records::Record& record)
{
    return out << static_cast<int>(record.severity) << " \"" << record.text << "\"";
}

using Severity = keldo::log::Severity;

struct Line_case
{
    int ffmpeg_level;
    int line_level;
    std::string line;
    // The severity of the record "FFmpeg: <line>", none when no record is expected.
    std::optional<Severity> severity;
};

TEST(Ffmpeg_log_bridge, passes_lines_within_ffmpeg_level_at_their_severity)
{
    fx::proto_conversion_log_name(); // the callback is in place
    const std::vector<Line_case> cases = {
        {AV_LOG_INFO, AV_LOG_DEBUG, "a debug line\n", std::nullopt},
        {AV_LOG_INFO, AV_LOG_WARNING, "a warning line\n", Severity::Warning},
        {AV_LOG_DEBUG, AV_LOG_VERBOSE, "a verbose line\n", Severity::Debug},
        {AV_LOG_TRACE, AV_LOG_TRACE, "a trace line\n", Severity::Debug},
        {AV_LOG_INFO, AV_LOG_INFO, "an info line\n", Severity::Info},
        {AV_LOG_INFO, AV_LOG_ERROR, "an error line\n", Severity::Error},
        {AV_LOG_INFO, AV_LOG_FATAL, "a fatal line\n", Severity::Fatal},
        {AV_LOG_INFO, AV_LOG_PANIC, "a panic line\n", Severity::Fatal},
        {AV_LOG_QUIET, AV_LOG_ERROR, "a silenced line\n", std::nullopt},
        // A level between FFmpeg's nine.
        {AV_LOG_INFO, 20, "an odd level\n", Severity::Debug},
        {AV_LOG_INFO, AV_LOG_WARNING, "EOF timestamp not reliable\n", std::nullopt},
        {AV_LOG_INFO, AV_LOG_WARNING, "deprecated pixel format used, make sure you did set range correctly\n",
         std::nullopt},
        {AV_LOG_INFO, AV_LOG_WARNING, "EOF timestamp not reliable", Severity::Warning},
        {AV_LOG_INFO, AV_LOG_WARNING, "EOF Timestamp not reliable\n", Severity::Warning},
    };
    for (const auto& c : cases)
    {
        const Ffmpeg_level level(c.ffmpeg_level);
        const Records records;
        av_log(nullptr, c.line_level, "%s", c.line.c_str());
        std::vector<Records::Record> expected;
        // The record is the line without its line feed: the sink ends the line.
        const std::string line = c.line.back() == '\n' ? c.line.substr(0, c.line.size() - 1) : c.line;
        if (c.severity)
            expected.push_back({*c.severity, "FFmpeg: " + line});
        EXPECT_EQ(records.all(), expected) << c.line;
    }
}

// A filter warns for every frame (buffersrc's sizes at Info, then its
// Warning), a conversion fails for every message: each kind of line (its
// figures left out) is told once, then counted; the close tells the counts.
TEST(Ffmpeg_log_bridge, a_line_repeated_for_every_message_is_told_once_then_counted)
{
    const Ffmpeg_level level(AV_LOG_INFO);
    // Lines that tests before this one repeated are told and counted first.
    fx::close_repeated_ffmpeg_lines();
    const Records records;
    for (int i = 0; i < 1000; ++i)
    {
        av_log(nullptr, AV_LOG_INFO, "filter context - w: 64 h: 48 fmt: 0, incoming frame - w: %d h: 24\n", i);
        av_log(nullptr, AV_LOG_WARNING, "[buffersrc @ 0x%x] Changing video frame properties on the fly is not "
                                        "supported by all filters.\n", 0x5500 + i);
        fx::proto_conversion_log_name().log(AV_LOG_ERROR, "Audio has no known sample format.");
    }
    auto all = records.all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (Records::Record{Severity::Info, "FFmpeg: filter context - w: 64 h: 48 fmt: 0, incoming "
                                                       "frame - w: 0 h: 24"}));
    EXPECT_EQ(all[1], (Records::Record{Severity::Warning, "FFmpeg: [buffersrc @ 0x5500] Changing video frame "
                                                          "properties on the fly is not supported by all filters."}));
    EXPECT_EQ(all[2], (Records::Record{Severity::Error, "FFmpeg: Proto conversion: Audio has no known sample format."}));
    fx::close_repeated_ffmpeg_lines();
    all = records.all();
    ASSERT_EQ(all.size(), 6u);
    const auto closing = [&](const Records::Record& record)
    { return std::find(all.begin() + 3, all.end(), record) != all.end(); };
    EXPECT_TRUE(closing({Severity::Info, "FFmpeg: filter context - w: 64 h: 48 fmt: 0, incoming frame - w: 999 "
                                         "h: 24 (the last of 999 like it; 1000 in all)"}));
    EXPECT_TRUE(closing({Severity::Error, "FFmpeg: Proto conversion: Audio has no known sample format. (the last "
                                          "of 999 like it; 1000 in all)"}));
}

TEST(Ffmpeg_log_bridge, cuts_a_line_at_1023_characters)
{
    const Ffmpeg_level level(AV_LOG_INFO);
    const Records records;
    av_log(nullptr, AV_LOG_INFO, "%s\n", std::string(2000, 'x').c_str());
    EXPECT_EQ(records.all(),
              (std::vector<Records::Record>{{Severity::Info, "FFmpeg: " + std::string(1023, 'x')}}));
}

TEST(Ffmpeg_log_bridge, writes_a_wrappers_lines_with_its_name_and_the_error_text)
{
    const Ffmpeg_level level(AV_LOG_INFO);
    const Records records;
    const fx::FFmpeg_log_name name("decoder 1");
    name.log_error(AV_LOG_FATAL, AVERROR(EINVAL), "Could not open codec.");
    name.log(AV_LOG_ERROR, "Could not allocate frame.");
    name.log(AV_LOG_DEBUG, "not shown");
    EXPECT_EQ(records.all(),
              (std::vector<Records::Record>{
                  {Severity::Fatal, "FFmpeg: decoder 1: Could not open codec.: Invalid argument"},
                  {Severity::Error, "FFmpeg: decoder 1: Could not allocate frame."}}));
    // In the console: one line per record.
    keldo::test::Captured_log log;
    name.log(AV_LOG_WARNING, "once");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"FFmpeg: decoder 1: once"});
    EXPECT_EQ(fx::proto_conversion_log_name().name(), "Proto conversion");
}

TEST(Ffmpeg_log_bridge, names_ffmpeg_levels_exactly)
{
    const auto& names = fx::ffmpeg_log_level_names();
    const std::map<std::string, int> expected = {{"quiet", -8},   {"panic", 0},    {"fatal", 8},
                                                 {"error", 16},   {"warning", 24}, {"info", 32},
                                                 {"verbose", 40}, {"debug", 48},   {"trace", 56}};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(names.count("DEBUG"), 0u);
    EXPECT_EQ(fx::ffmpeg_severity_of_level().size(), 9u);
}

} // namespace
