#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_file_collection.h"
#include "keldo/util/rec/recording_file_info.h"
#include "keldo/util/rec/recording_file_names.h"
#include "keldo/util/rec/recording_location_reader.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "support/captured_log.h"
#include "support/recording_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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
namespace pbc = keldo::pb::container::v1;
using keldo::msg::container::v1::Base_type_safe;
using keldo::msg::container::v1::Recording_location_writer_node;
using keldo::test::Captured_log;
using keldo::test::read_file;
using keldo::test::stamped_message;
using keldo::test::Temporary_folder;
using keldo::test::write_file;
using keldo::util::rec::Recording_file_collection;
using keldo::util::rec::Recording_file_info;
using keldo::util::rec::Recording_location_reader;
using keldo::util::rec::Recording_message;

bool logged(const Captured_log& log, const std::string& text)
{
    for (const auto& message : log.messages())
        if (message == text)
            return true;
    return false;
}

// Writes the messages with the writer node into folder/stem.dat and .idx.
void record(const fs::path& folder, const std::string& stem,
            const std::vector<std::shared_ptr<pbc::BaseType>>& messages)
{
    fs::create_directories(folder);
    auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>(stem);
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, folder));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    for (const auto& message : messages)
        node->write(std::make_shared<Base_type_safe>(message));
}

// Source ids "<prefix>0".."<prefix>n-1" with stamps first, first+1, ...
std::vector<std::shared_ptr<pbc::BaseType>> messages(const std::string& prefix, int count,
                                                     std::uint64_t first)
{
    std::vector<std::shared_ptr<pbc::BaseType>> result;
    for (int i = 0; i < count; ++i)
        result.push_back(stamped_message(prefix + std::to_string(i), first + i));
    return result;
}

std::vector<std::string> play(Recording_location_reader& reader)
{
    std::vector<std::string> ids;
    if (!reader.open())
        return ids;
    while (auto message = reader.next())
        ids.push_back(message->sourceid());
    return ids;
}

// Moves the file's modification time by the nanoseconds, keeping its content.
// Sets the file's last-write time to the whole second given.
void set_modification_second(const fs::path& file, std::int64_t seconds)
{
    struct stat status
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    timespec times[2] = {status.st_atim, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::int64_t modification_second(const fs::path& file)
{
    struct stat status
    {
    };
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status.st_mtim.tv_sec;
}

std::uint64_t little_endian_u64(const std::string& bytes, std::size_t at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

TEST(Recording_reader, plays_files_by_their_last_time_stamp_and_all_their_records)
{
    Temporary_folder root;
    // The directory names sort against the playing order.
    record(root.path() / "a_late", "cam", messages("late", 2, 200));
    // A record whose only time is a device time: played, not counted.
    auto untimed = stamped_message("untimed", 5);
    untimed->mutable_coordinates(0)
        ->MutableExtension(pbc::coordinates::Time::coordinate)
        ->set_source(pbc::coordinates::Time::Device);
    auto early = messages("early", 3, 98);
    early.insert(early.begin() + 1, untimed);
    record(root.path() / "b_early", "cam", early);

    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    EXPECT_EQ(reader.scan(), 2u);
    EXPECT_EQ(reader.file_count(), 2u);
    EXPECT_EQ(reader.message_count(), 5u);
    const auto span = reader.time_span();
    ASSERT_TRUE(span);
    EXPECT_EQ(span->first.time_since_epoch().count(), 98);
    EXPECT_EQ(span->second.time_since_epoch().count(), 201);
    EXPECT_EQ(play(reader),
              (std::vector<std::string>{"early0", "untimed", "early1", "early2", "late0", "late1"}));

    // Past the end nothing more comes; a new open starts at the first file again.
    EXPECT_EQ(reader.next(), nullptr);
    reader.close();
    ASSERT_TRUE(reader.open());
    EXPECT_EQ(reader.next()->sourceid(), "early0");
}

TEST(Recording_reader, files_with_the_same_last_time_stamp_are_both_played_by_name)
{
    Temporary_folder root;
    record(root.path() / "2", "cam", messages("second", 2, 50));
    record(root.path() / "1", "cam", messages("first", 2, 50));
    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    EXPECT_EQ(reader.scan(), 2u);
    EXPECT_EQ(play(reader), (std::vector<std::string>{"first0", "first1", "second0", "second1"}));
}

TEST(Recording_reader, one_directory_or_an_empty_file_name_narrow_what_is_read)
{
    Temporary_folder root;
    record(root.path() / "2020", "cam", messages("a", 1, 1));
    record(root.path() / "2021", "cam", messages("b", 1, 2));
    // An empty file name makes the directory itself the stem: root/2022.dat.
    record(root.path(), "2022", messages("c", 1, 3));
    fs::create_directories(root.path() / "2022");

    Recording_location_reader one(root.path(), fs::path("2020"), "cam");
    EXPECT_EQ(one.scan(), 1u);
    EXPECT_EQ(play(one), std::vector<std::string>{"a0"});

    Recording_location_reader stem_only(root.path(), fs::path("2022"), "");
    EXPECT_EQ(stem_only.scan(), 1u);
    EXPECT_EQ(play(stem_only), std::vector<std::string>{"c0"});

    Captured_log log;
    Recording_location_reader missing(root.path(), fs::path("1999"), "cam");
    EXPECT_EQ(missing.scan(), 0u);
    EXPECT_TRUE(logged(log, "Recording directory '" + (root.path() / "1999").string() + "' missing."));
}

TEST(Recording_reader, a_file_that_cannot_be_opened_is_logged_and_skipped)
{
    Temporary_folder root;
    record(root.path() / "1", "cam", messages("one", 1, 10));
    record(root.path() / "2", "cam", messages("two", 1, 20));
    record(root.path() / "3", "cam", messages("three", 1, 30));
    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    ASSERT_EQ(reader.scan(), 3u);
    fs::remove(root.path() / "1" / "cam.dat");
    fs::remove(root.path() / "2" / "cam.dat");

    Captured_log log;
    EXPECT_EQ(play(reader), std::vector<std::string>{"three0"});
    EXPECT_TRUE(
        logged(log, "Could not open recording file '" + (root.path() / "1" / "cam.dat").string() + "'."));
    EXPECT_TRUE(
        logged(log, "Could not open recording file '" + (root.path() / "2" / "cam.dat").string() + "'."));
}

TEST(Recording_reader, a_record_cut_off_by_the_end_of_its_file_ends_that_file)
{
    Temporary_folder root;
    record(root.path() / "1", "cam", messages("one", 3, 10));
    record(root.path() / "2", "cam", messages("two", 1, 20));
    const fs::path data = root.path() / "1" / "cam.dat";
    fs::resize_file(data, fs::file_size(data) - 3);

    Captured_log log;
    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    ASSERT_EQ(reader.scan(), 2u);
    EXPECT_EQ(play(reader), (std::vector<std::string>{"one0", "one1", "two0"}));
    EXPECT_TRUE(logged(log, "Recording file '" + data.string() + "' ends inside a record."));
}

TEST(Recording_reader, files_without_index_or_time_stamps_are_not_added)
{
    Temporary_folder root;
    record(root.path() / "1", "cam", messages("one", 1, 10));
    fs::remove(root.path() / "1" / "cam.idx");
    auto untimed = stamped_message("untimed", 5);
    untimed->mutable_coordinates(0)
        ->MutableExtension(pbc::coordinates::Time::coordinate)
        ->set_format(pbc::coordinates::Time::Pts);
    record(root.path() / "2", "cam", {untimed});
    fs::create_directories(root.path() / "3");

    Captured_log log;
    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    EXPECT_EQ(reader.scan(), 0u);
    EXPECT_EQ(reader.message_count(), 0u);
    EXPECT_TRUE(logged(log, "Index file '" + (root.path() / "1" / "cam.idx").string() + "' missing."));
    for (const char* directory : {"1", "2", "3"})
        EXPECT_TRUE(logged(log, "Could not scan recording file '" +
                                    (root.path() / directory / "cam").string() + "'."));
    EXPECT_FALSE(fs::exists(root.path() / "2" / "cam.cache"));
}

TEST(Recording_cache, holds_the_index_second_the_count_and_a_stamp_and_offset_per_entry)
{
    Temporary_folder root;
    const fs::path stem = root.path() / "cam";
    const fs::path index = keldo::util::rec::with_index_extension(stem);
    record(root.path(), "cam", messages("m", 3, 100));
    set_modification_second(index, 1700000000);
    const auto built = Recording_file_info::load(stem);
    ASSERT_TRUE(built);
    // Read as another reader of the cache reads it: 16 + 16 N bytes.
    const std::string bytes = read_file(stem.string() + ".cache");
    ASSERT_EQ(bytes.size(), 16u + 16u * 3u);
    EXPECT_EQ(little_endian_u64(bytes, 0), 1700000000u);
    EXPECT_EQ(little_endian_u64(bytes, 8), 3u);
    std::size_t at = 16;
    for (const auto& [stamp, offset] : built->entries())
    {
        EXPECT_EQ(little_endian_u64(bytes, at), stamp);
        EXPECT_EQ(little_endian_u64(bytes, at + 8), offset);
        at += 16;
    }
    EXPECT_EQ(built->first_stamp(), 100u);
}

TEST(Recording_cache, is_trusted_only_when_the_index_is_older_than_it_and_of_the_second_it_holds)
{
    Temporary_folder root;
    const fs::path stem = root.path() / "cam";
    const fs::path index = keldo::util::rec::with_index_extension(stem);
    const fs::path cache = keldo::util::rec::with_cache_extension(stem);
    record(root.path(), "cam", messages("m", 3, 100));
    set_modification_second(index, 1700000000);
    const auto built = Recording_file_info::load(stem);
    ASSERT_TRUE(built);

    struct Case
    {
        const char* name;
        std::int64_t index_second;
        std::int64_t cache_second;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"index older than the cache, of the stored second", 1700000000, 1700000005, true},
        {"index of another second", 1700000001, 1700000005, false},
        {"index written in the cache's own second", 1700000000, 1700000000, false},
        {"index newer than the cache", 1700000000, 1699999999, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A cache that lies about the entries tells whether load read it.
        Recording_file_info forged(stem, built->index_identity());
        pbc::IndexEntry entry;
        entry.set_offset(7777);
        entry.add_coordinates()->CopyFrom(stamped_message("x", 4242)->coordinates(0));
        forged.add_index_entry(entry);
        Recording_file_info::write_cache(forged);
        set_modification_second(index, c.index_second);
        set_modification_second(cache, c.cache_second);

        Captured_log log;
        const auto loaded = Recording_file_info::load(stem);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->entries().begin()->second, c.trusted ? 7777u : 0u);
        EXPECT_EQ(loaded->entries().size(), c.trusted ? 1u : 3u);
        EXPECT_TRUE(log.messages().empty());
        if (!c.trusted)
        {
            // Rebuilt, and written again for the index's second.
            EXPECT_EQ(little_endian_u64(read_file(cache), 0), static_cast<std::uint64_t>(c.index_second));
            EXPECT_EQ(Recording_file_info::read_cache(stem)->entries().size(), 3u);
            EXPECT_GE(modification_second(cache), modification_second(index));
        }
    }
}

TEST(Recording_cache, a_short_or_empty_cache_is_reported_and_rebuilt)
{
    Temporary_folder root;
    const fs::path stem = root.path() / "cam";
    const fs::path cache = keldo::util::rec::with_cache_extension(stem);
    record(root.path(), "cam", messages("m", 2, 100));
    // An index of an earlier second than every cache written below.
    set_modification_second(keldo::util::rec::with_index_extension(stem), 1700000000);
    ASSERT_TRUE(Recording_file_info::load(stem));
    const std::string good = read_file(cache);

    write_file(cache, good.substr(0, good.size() - 1));
    {
        Captured_log log;
        ASSERT_TRUE(Recording_file_info::load(stem));
        bool reported = false;
        for (const auto& message : log.messages())
            reported |= message.rfind("Error reading cache file '" + cache.string() + "': ", 0) == 0;
        EXPECT_TRUE(reported);
        EXPECT_EQ(read_file(cache), good);
    }

    write_file(cache, good.substr(0, 8) + std::string(8, '\0'));
    {
        Captured_log log;
        ASSERT_TRUE(Recording_file_info::load(stem));
        EXPECT_TRUE(logged(log, "Cache file '" + cache.string() + "' is empty."));
        EXPECT_EQ(read_file(cache), good);
    }

    // A stored second that no nanosecond count can hold.
    write_file(cache, std::string(7, '\0') + std::string(1, '\x7f') + good.substr(8));
    {
        Captured_log log;
        ASSERT_TRUE(Recording_file_info::load(stem));
        EXPECT_TRUE(logged(log, "Error reading cache file '" + cache.string() +
                                    "': the cache file holds a modification time out of range"));
        EXPECT_EQ(read_file(cache), good);
    }
}

TEST(Recording_collection, rescans_reload_changed_files_and_drop_those_that_are_gone)
{
    Temporary_folder root;
    record(root.path() / "1", "cam", messages("one", 2, 10));
    record(root.path() / "2", "cam", messages("two", 2, 20));
    Recording_file_collection collection(root.path(), std::nullopt, "cam");
    EXPECT_EQ(collection.scan(), 2u);
    EXPECT_EQ(collection.scan(), 0u); // nothing changed

    // The newest file grows while the root stays as it was.
    record(root.path() / "2", "cam", messages("two", 5, 20));
    EXPECT_EQ(collection.scan(), 1u);
    EXPECT_EQ(collection.message_count(), 7u);

    Captured_log log;
    const fs::path stem = root.path() / "1" / "cam";
    fs::remove(keldo::util::rec::with_index_extension(stem));
    EXPECT_EQ(collection.scan_file(stem), 0u);
    EXPECT_EQ(collection.file_count(), 1u);
    bool reported = false;
    for (const auto& message : log.messages())
        reported |= message.rfind("Could not rescan recording file '" + stem.string() + "': ", 0) == 0;
    EXPECT_TRUE(reported);
}

} // namespace
