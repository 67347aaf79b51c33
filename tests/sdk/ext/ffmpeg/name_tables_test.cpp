// The three process-wide tables of the FFmpeg helpers, whole: media types by
// name, FFmpeg's log levels to the system's severities, and the lines that
// are never passed on.
#include "keldo/ext/ffmpeg/log_bridge.h"
#include "keldo/ext/ffmpeg/value_conversions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
namespace fx = keldo::ext::ffmpeg;
using keldo::log::Severity;

TEST(Ffmpeg_name_tables, media_types_are_ffmpegs_numbers_under_exact_names)
{
    // The maps are compared whole, so an entry too many fails the test as well as a missing one.
    const std::map<std::string, AVMediaType> expected = {
        {"unknown", AVMEDIA_TYPE_UNKNOWN}, {"video", AVMEDIA_TYPE_VIDEO},       {"audio", AVMEDIA_TYPE_AUDIO},
        {"data", AVMEDIA_TYPE_DATA},       {"subtitle", AVMEDIA_TYPE_SUBTITLE}, {"attachment", AVMEDIA_TYPE_ATTACHMENT}};
    const auto& names = fx::ffmpeg_media_type_names();
    EXPECT_EQ(names, expected);
    // Video is 0, so a 0 cannot serve as "not found"; a lookup has to ask for the name itself, in
    // its exact case.
    EXPECT_EQ(names.at("video"), 0);
    EXPECT_EQ(names.at("unknown"), -1);
    EXPECT_EQ(names.count("Video"), 0u);
}

TEST(Ffmpeg_name_tables, every_level_has_its_severity)
{
    // FFmpeg's named levels lie 8 apart. Several share a severity: 40 and above are all Debug, 8
    // and below all Fatal.
    const std::map<int, Severity> expected = {
        {56, Severity::Debug},   {48, Severity::Debug}, {40, Severity::Debug},
        {32, Severity::Info},    {24, Severity::Warning}, {16, Severity::Error},
        {8, Severity::Fatal},    {0, Severity::Fatal},  {-8, Severity::Fatal}};
    EXPECT_EQ(fx::ffmpeg_severity_of_level(), expected);
    // Levels between the named ones have no entry and are not rounded to a neighbour, so at()
    // throws for 12.
    EXPECT_THROW((void)fx::ffmpeg_severity_of_level().at(12), std::out_of_range);
}

TEST(Ffmpeg_name_tables, suppressed_lines_are_whole_lines_in_order)
{
    // The newline is part of each entry: the same text without it is a different line.
    const std::vector<std::string> expected = {
        "deprecated pixel format used, make sure you did set range correctly\n", "EOF timestamp not reliable\n"};
    EXPECT_EQ(fx::suppressed_ffmpeg_lines(), expected);
}

} // namespace
