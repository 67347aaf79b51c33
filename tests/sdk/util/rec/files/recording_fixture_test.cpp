// Recordings written by an independent writer (python3-protobuf classes made
// by protoc from the schemas): chosen stamps, a damaged record and a missing
// index give what the reader promises, and the cache it writes is read back
// with Python's struct and used again by the presentation layer's disk
// source without being rewritten.
#include "keldo/lyr/prs/runnable/filewriter_source_adapter.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_location_reader.h"

#include "support/captured_log.h"
#include "support/command_output.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using keldo::test::Captured_log;
using keldo::test::command_output_lines;
using keldo::test::Temporary_folder;
using keldo::util::rec::Recording_location_reader;

std::int64_t modification_nanoseconds(const fs::path& file)
{
    struct stat status
    {
    };
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

TEST(Recording_fixtures, independently_written_recordings_play_and_their_cache_reads_back_with_struct)
{
    Temporary_folder root;
    const std::string script = std::string("/usr/bin/python3 ") + KELDO_TEST_FIXTURE_RECORDINGS;
    const auto offsets = command_output_lines(script + " write " + KELDO_TEST_SCHEMA_ROOT + " " +
                                              root.path().string() + " 2>&1");
    ASSERT_EQ(offsets.size(), 8u) << offsets.front();

    Captured_log log;
    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    EXPECT_EQ(reader.scan(), 1u);
    EXPECT_TRUE(log.contains("Index file '" + (root.path() / "noindex" / "cam.idx").string() + "' missing."));
    using Time_point = Recording_location_reader::Time_point;
    const auto at = [](std::int64_t us) { return Time_point(std::chrono::microseconds(us)); };
    EXPECT_EQ(reader.time_ranges(),
              (std::vector<Recording_location_reader::Time_span>{{at(1000), at(3000)}}));

    ASSERT_TRUE(reader.open());
    std::vector<std::string> ids;
    while (auto message = reader.next())
        ids.push_back(message->sourceid());
    // The damaged record is logged and given as far as it parsed; the next
    // record follows it.
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], "a");
    EXPECT_EQ(ids[1], "b");
    EXPECT_EQ(ids[3], "c");
    EXPECT_TRUE(log.contains("Could not parse input."));
    ASSERT_TRUE(reader.seek(at(2500)));
    EXPECT_EQ(reader.next_with_time().first, std::nullopt);
    EXPECT_EQ(reader.next()->sourceid(), "c");

    // The cache: index second, count, then (time, offset) pairs, little-endian int64.
    const fs::path cache = root.path() / "good" / "cam.cache";
    const fs::path index = root.path() / "good" / "cam.idx";
    const auto read_back =
        command_output_lines(script + " cache " + cache.string() + " " + index.string() + " 2>&1");
    EXPECT_EQ(read_back, (std::vector<std::string>{"1700000000 4 80", "1000 " + offsets[0],
                                                   "2000 " + offsets[1], "2500 " + offsets[2],
                                                   "3000 " + offsets[3], "index second 1700000000"}));

    // The presentation layer's disk source takes the same cache as it is.
    const auto written = modification_nanoseconds(cache);
    keldo::pb::controlmessages::v1::OutputCatalogEntry entry;
    entry.set_url("keldo:/location/" + root.path().string());
    entry.set_name("recordings");
    entry.set_direction(keldo::pb::controlmessages::v1::OutputCatalogEntry::OUTGOING);
    auto* option = entry.add_options();
    option->set_key("filename_stem");
    option->set_value("cam");
    auto source = std::make_shared<keldo::lyr::prs::runnable::Filewriter_source_adapter>(entry);
    std::thread playing([source] { source->start(); });
    std::vector<keldo::lyr::prs::Seekable::Interval> intervals;
    for (int i = 0; i < 1000 && intervals.empty(); ++i)
    {
        intervals = source->intervals();
        if (intervals.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    source->stop();
    playing.join();
    ASSERT_EQ(intervals.size(), 1u);
    EXPECT_EQ(intervals[0].end - intervals[0].begin, std::chrono::microseconds(2000));
    EXPECT_EQ(modification_nanoseconds(cache), written);
}

} // namespace
