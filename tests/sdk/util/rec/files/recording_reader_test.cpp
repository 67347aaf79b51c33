/*
 * Records small stamped messages into temporary folders and checks what comes back through the
 * reader, the file collection, the index cache and the time-buffer inserters. The helper record
 * drives a writer node to produce a data file and its index. A scan then loads stamps and offsets
 * from the index or its cache, and open or seek sets the position from which next reads on across
 * the files. Some tests damage, replace or backdate files between these steps, so the order of
 * recording, scanning and playing is part of what they check. Stamps are counts of microseconds.
 */
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_file_collection.h"
#include "keldo/util/rec/recording_file_info.h"
#include "keldo/util/rec/recording_file_names.h"
#include "keldo/util/rec/recording_location_reader.h"
#include "keldo/util/rec/recording_location_reader_inserter.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "support/captured_log.h"
#include "support/data/recording_files.h"
#include "support/read_inputs.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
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

// Compares whole messages. Where the end of a text is not fixed, the tests below compare its start
// with rfind instead.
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
    // The constructor got only the stem; the folder reaches the node with this message, so it has
    // to come before Start and the writes.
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

// Plays from the first file. A failed open gives an empty list, just as a location without records
// would, so tests that need to tell the two apart call open themselves.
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
    // The keyword struct is needed because stat is also the name of a function; the braces zero
    // the fields.
    struct stat status
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The first element is the access time, passed back as it was, and the second is the
    // modification time with its nanoseconds set to zero. A failed ASSERT leaves only this helper,
    // not the test that called it.
    timespec times[2] = {status.st_atim, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

std::int64_t modification_second(const fs::path& file)
{
    struct stat status
    {
    };
    // EXPECT instead of ASSERT, since ASSERT returns without a value and so works only in void
    // functions. If stat fails, the zeroed status gives 0.
    EXPECT_EQ(::stat(file.c_str(), &status), 0);
    return status.st_mtim.tv_sec;
}

// Builds the value from the highest byte down: the bytes 2c 01 followed by six zeros give 0x012c,
// which is 300. The cast to unsigned char keeps bytes above 0x7f from being sign-extended over the
// higher bits, and at() throws if fewer than eight bytes are left.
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
    // Changes the source of the one stamp the message has, so the record stays in the data file
    // but has no time that counts for the index.
    untimed->mutable_coordinates(0)
        ->MutableExtension(pbc::coordinates::Time::coordinate)
        ->set_source(pbc::coordinates::Time::Device);
    auto early = messages("early", 3, 98);
    // Placed between early0 at 98 and early1 at 99 although its stamp is 5: within a file the
    // records play in the order they were written, not sorted by stamp.
    early.insert(early.begin() + 1, untimed);
    record(root.path() / "b_early", "cam", early);

    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    EXPECT_EQ(reader.scan(), 2u);
    EXPECT_EQ(reader.file_count(), 2u);
    // Three early and two late records. The sixth record, the untimed one, is played below but
    // left out of this count.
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
    // Both files end at stamp 51, so a collection keyed by the last stamp alone would keep just
    // one of them. Folder 2 is recorded first to show that the name, not the order of writing,
    // breaks the tie.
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
    // This folder stays empty and stands beside 2022.dat, so c0 can only come from the file next
    // to it.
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
    // Removed after the scan, so the reader still lists three files and meets the loss only while
    // playing. Two missing files in a row show that skipping goes on until a file opens.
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
    // The last record loses its final three bytes while its length still promises them. The index
    // is untouched, so the scan below counts the file as usual and the cut shows only in playing.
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
    // Three ways of having nothing to add: folder 1 loses its index, folder 2 has an index but no
    // stamp in a usable format, and folder 3 is empty.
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
    for (const char* directory : {"1", "2"})
        EXPECT_TRUE(logged(log, "Could not scan recording file '" +
                                    (root.path() / directory / "cam").string() + "'."));
    // A folder that holds none of the stem's files is passed over without a word.
    EXPECT_FALSE(logged(log, "Could not scan recording file '" + (root.path() / "3" / "cam").string() + "'."));
    // A file without usable entries leaves no cache behind either.
    EXPECT_FALSE(fs::exists(root.path() / "2" / "cam.cache"));
}

TEST(Recording_cache, holds_the_index_second_the_count_and_a_stamp_and_offset_per_entry)
{
    Temporary_folder root;
    const fs::path stem = root.path() / "cam";
    const fs::path index = keldo::util::rec::with_index_extension(stem);
    record(root.path(), "cam", messages("m", 3, 100));
    // Set before the load, because load stores the index's modification second at the head of the
    // cache, where the test expects this number.
    set_modification_second(index, 1700000000);
    const auto built = Recording_file_info::load(stem);
    ASSERT_TRUE(built);
    // Read as another reader of the cache reads it: 16 + 16 N bytes.
    const std::string bytes = read_file(stem.string() + ".cache");
    // For three entries this is 64 bytes: 8 for the second, 8 for the count and 8 each for the
    // stamp and offset of every entry.
    ASSERT_EQ(bytes.size(), 16u + 16u * 3u);
    EXPECT_EQ(little_endian_u64(bytes, 0), 1700000000u);
    EXPECT_EQ(little_endian_u64(bytes, 8), 3u);
    // The first pair follows the 16 bytes of the head, so the pairs start at 16, 32 and 48, in the
    // order in which entries() gives them.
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
    // This load provides the identity of the index, with second 1700000000, which every forged
    // cache below is written with.
    const auto built = Recording_file_info::load(stem);
    ASSERT_TRUE(built);

    struct Case
    {
        const char* name;
        std::int64_t index_second;
        std::int64_t cache_second;
        // The expected outcome: true if load should take the entries from the cache, false if it
        // should rebuild them from the index.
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
        // The forged cache has one entry at offset 7777, while the real index has three and the
        // first starts at 0. Both the offset and the number of entries therefore tell which source
        // was used.
        pbc::IndexEntry entry;
        entry.set_offset(7777);
        entry.add_coordinates()->CopyFrom(stamped_message("x", 4242)->coordinates(0));
        forged.add_index_entry(entry);
        Recording_file_info::write_cache(forged);
        // Both times are set after write_cache, since writing the file gives it the current time
        // and would undo the case's setting.
        set_modification_second(index, c.index_second);
        set_modification_second(cache, c.cache_second);

        Captured_log log;
        const auto loaded = Recording_file_info::load(stem);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->entries().begin()->second, c.trusted ? 7777u : 0u);
        EXPECT_EQ(loaded->entries().size(), c.trusted ? 1u : 3u);
        // A cache that is merely out of date is replaced without a message; only damaged ones are
        // reported, as the next test shows.
        EXPECT_TRUE(log.messages().empty());
        if (!c.trusted)
        {
            // Rebuilt, and written again for the index's second.
            EXPECT_EQ(little_endian_u64(read_file(cache), 0), static_cast<std::uint64_t>(c.index_second));
            EXPECT_EQ(Recording_file_info::read_cache(stem)->entries().size(), 3u);
            // The case had set the cache to a fixed second; writing it again moves it to the
            // present, so it is no longer older than its index.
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
    // The reference for all three repairs: with the index and its second unchanged, each rebuild
    // has to give these same bytes again.
    const std::string good = read_file(cache);

    // The head still announces two entries, 32 bytes, but only 31 follow. The file was just
    // written and is newer than the index, so it is not put aside for its age and its content is
    // actually read.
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

    // Keeps the stored second and sets the count to zero. The second still matches the index, so
    // it is the missing entries that make load report and rebuild the cache.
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
        // The byte 0x7f stands in the highest place, which makes the stored second about 9.15e18.
        // Nearly the largest signed 64-bit number already, it cannot be multiplied by 1e9 to get
        // nanoseconds.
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
    // The result counts the files loaded by this call, not the files held: the second scan gives 0
    // while both stay in the collection.
    EXPECT_EQ(collection.scan(), 2u);
    EXPECT_EQ(collection.scan(), 0u); // nothing changed

    // The newest file is recorded again, longer, while the root stays as it
    // was (a writer never writes into a file that exists: it goes first).
    fs::remove(root.path() / "2" / "cam.dat");
    fs::remove(root.path() / "2" / "cam.idx");
    record(root.path() / "2", "cam", messages("two", 5, 20));
    EXPECT_EQ(collection.scan(), 1u);
    // Two records from folder 1 and five from the new file. Had the reload added to the old
    // entries instead of replacing them, the count would be 9.
    EXPECT_EQ(collection.message_count(), 7u);

    Captured_log log;
    const fs::path stem = root.path() / "1" / "cam";
    fs::remove(keldo::util::rec::with_index_extension(stem));
    // Rescanning a known file that has lost its index loads nothing and drops it, which leaves one
    // of the two files.
    EXPECT_EQ(collection.scan_file(stem), 0u);
    EXPECT_EQ(collection.file_count(), 1u);
    bool reported = false;
    for (const auto& message : log.messages())
        reported |= message.rfind("Could not rescan recording file '" + stem.string() + "': ", 0) == 0;
    EXPECT_TRUE(reported);
}

} // namespace

// Seeking by time, times of records and the time-buffer inserters.
namespace
{
using keldo::msg::container::v1::Base_type_buffer;
using keldo::msg::container::v1::Recording_location_reader_duration_inserter;
using keldo::msg::container::v1::Recording_location_reader_inserter;
using Time_point = Recording_location_reader::Time_point;

// Turns the plain numbers used as stamps into the reader's time type, so a record stamped 100 is
// found at at_us(100).
Time_point at_us(std::int64_t micros) { return Time_point(std::chrono::microseconds(micros)); }

// Unlike play, this does not call open, which would go back to the first file. It reads on from
// wherever the last seek or next left the reader.
std::vector<std::string> rest(Recording_location_reader& reader)
{
    std::vector<std::string> ids;
    while (auto message = reader.next())
        ids.push_back(message->sourceid());
    return ids;
}

// Lists the ids in the order of the buffer's time keys, so a comparison with it checks the sorting
// as well as the content.
std::vector<std::string> buffered_ids(const Base_type_buffer& buffer)
{
    std::vector<std::string> ids;
    for (const auto& [time, message] : buffer.entries())
        ids.push_back(message->sourceid());
    return ids;
}

// Two recordings: a0..a2 at 100..102 and b0..b2 at 200..202.
struct Two_recordings : ::testing::Test
{
    // root is declared below but is already built here, since members are initialised before the
    // body of the constructor runs.
    Two_recordings()
    {
        record(root.path() / "x_first", "cam", messages("a", 3, 100));
        record(root.path() / "y_second", "cam", messages("b", 3, 200));
    }
    Temporary_folder root;
};
} // namespace

TEST_F(Two_recordings, time_ranges_give_one_span_per_file_in_playing_order)
{
    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    // The spans come from scanned files, so there are none before the first scan.
    EXPECT_TRUE(reader.time_ranges().empty());
    ASSERT_EQ(reader.scan(), 2u);
    const auto spans = reader.time_ranges();
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], (Recording_location_reader::Time_span{at_us(100), at_us(102)}));
    EXPECT_EQ(spans[1], (Recording_location_reader::Time_span{at_us(200), at_us(202)}));
    // The overall span runs from the start of the first file to the end of the last and includes
    // the gap between 102 and 200.
    EXPECT_EQ(reader.time_span(), (Recording_location_reader::Time_span{at_us(100), at_us(202)}));
}

TEST_F(Two_recordings, seek_chooses_the_first_file_ending_not_before_the_time_and_reads_on_across_files)
{
    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    ASSERT_EQ(reader.scan(), 2u);
    // The times lie around the edges: 102 is the last stamp of the first file and still belongs to
    // it, 150 falls into the gap and so chooses the second file, and 203 lies past everything. The
    // negative time would become a huge number if it were turned into an unsigned stamp, and the
    // seek would then fail instead of starting at a0.
    const struct
    {
        std::int64_t time;
        std::vector<std::string> played; // empty: the seek fails
    } cases[] = {
        {-5, {"a0", "a1", "a2", "b0", "b1", "b2"}},
        {0, {"a0", "a1", "a2", "b0", "b1", "b2"}},
        {101, {"a1", "a2", "b0", "b1", "b2"}},
        {102, {"a2", "b0", "b1", "b2"}},
        {150, {"b0", "b1", "b2"}},
        {202, {"b2"}},
        {203, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        // One reader serves all cases, so each seek also has to work from the end of the data,
        // where the case before left it.
        EXPECT_EQ(reader.seek(at_us(c.time)), !c.played.empty());
        EXPECT_EQ(rest(reader), c.played);
        // At the end it stays at the end.
        EXPECT_EQ(reader.next(), nullptr);
    }
}

TEST_F(Two_recordings, seek_to_an_offset_outside_the_data_file_fails_and_leaves_nothing_current)
{
    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    ASSERT_EQ(reader.scan(), 2u);
    // The data file lost its tail after it was indexed.
    const fs::path data = root.path() / "y_second" / "cam.dat";
    const auto records = keldo::test::data_records(data);
    // Cuts exactly where b1 begins: b0 stays whole, while the entries read from the index still
    // point to b1 and b2.
    fs::resize_file(data, records.at(1).offset);
    // The entry for 201 is found, but its offset now equals the file size. The failed seek must
    // not leave the reader on an earlier position, so next gives nothing until another seek
    // succeeds.
    EXPECT_FALSE(reader.seek(at_us(201)));
    EXPECT_EQ(reader.next(), nullptr);
    EXPECT_TRUE(reader.seek(at_us(200)));
    EXPECT_EQ(rest(reader), std::vector<std::string>{"b0"});
}

TEST(Recording_reader, next_with_time_gives_the_first_grabber_utc_stamp_or_none)
{
    Temporary_folder root;
    auto untimed = stamped_message("untimed", 150);
    untimed->mutable_coordinates(0)
        ->MutableExtension(pbc::coordinates::Time::coordinate)
        ->set_source(pbc::coordinates::Time::Device);
    // A device stamp first, then the grabber's: the grabber's counts.
    auto second_coordinate = stamped_message("late_coordinate", 1);
    *second_coordinate->add_coordinates() = stamped_message("", 120)->coordinates(0);
    // Coordinate 0 holds stamp 1 and becomes the device's, while coordinate 1 holds 120 and keeps
    // its source. Taking simply the first coordinate would give 1 instead of 120.
    second_coordinate->mutable_coordinates(0)
        ->MutableExtension(pbc::coordinates::Time::coordinate)
        ->set_source(pbc::coordinates::Time::Device);
    record(root.path() / "1", "cam", {stamped_message("first", 100), second_coordinate, untimed,
                                      stamped_message("last", 200)});
    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    ASSERT_EQ(reader.scan(), 1u);
    ASSERT_TRUE(reader.open());
    const std::vector<std::pair<std::string, std::optional<Time_point>>> expected = {
        {"first", at_us(100)}, {"late_coordinate", at_us(120)}, {"untimed", std::nullopt}, {"last", at_us(200)}};
    for (const auto& [id, time] : expected)
    {
        auto [got_time, message] = reader.next_with_time();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->sourceid(), id);
        EXPECT_EQ(got_time, time);
    }
    // The end and an untimed record both come without a time, so only the null message marks the
    // end. A loop that stopped at a missing time would lose every record after the untimed one.
    const auto end = reader.next_with_time();
    EXPECT_EQ(end.second, nullptr);
    EXPECT_FALSE(end.first);
}

TEST(Recording_inserter, fills_one_duration_beyond_the_start_and_the_first_record_past_it)
{
    Temporary_folder root;
    // Records every 100 ms from 1 s on, and one without a time in between.
    std::vector<std::shared_ptr<pbc::BaseType>> recorded;
    // Gives m0 at 1.0 s up to m9 at 1.9 s, with the untimed record between m4 at 1.4 s and m5 at
    // 1.5 s.
    for (int i = 0; i < 10; ++i)
    {
        recorded.push_back(stamped_message("m" + std::to_string(i), 1000000 + 100000 * i));
        if (i == 4)
        {
            auto untimed = stamped_message("untimed", 0);
            untimed->clear_coordinates();
            recorded.push_back(untimed);
        }
    }
    record(root.path() / "1", "cam", recorded);
    Recording_location_reader_duration_inserter inserter(root.path(), std::nullopt, "cam",
                                                         std::chrono::microseconds(200000));
    ASSERT_EQ(inserter.reader().scan(), 1u);
    // Puts the reader on m0. The first fill still has to begin at m3, which shows that insert
    // seeks for an empty buffer.
    ASSERT_TRUE(inserter.reader().open());

    Base_type_buffer buffer;
    // From 1.25 s: m0..m2 lie before it (the reader seeks to the start),
    // m3 and m4 lie inside, m5 (1.5 s) is the first one at or past the end
    // (1.45 s) and ends the fill.
    EXPECT_EQ(inserter.insert(buffer, at_us(1250000)), 3u);
    // The untimed record between m4 and m5 is passed on the way, but without a time it has no key,
    // so it is neither buffered nor counted.
    EXPECT_EQ(buffered_ids(buffer), (std::vector<std::string>{"m3", "m4", "m5"}));

    // From 1.5 s the buffer's last key (1.5 s) lies before the end (1.7 s):
    // it reads on, m6 and m7 (1.7 s, which ends the fill).
    EXPECT_EQ(inserter.insert(buffer, at_us(1500000)), 2u);
    // The reader went on after m5 instead of seeking to the start again; a new seek to 1.5 s would
    // have buffered m5 twice.
    EXPECT_EQ(buffered_ids(buffer), (std::vector<std::string>{"m3", "m4", "m5", "m6", "m7"}));

    // A buffer that already reaches start + duration reads nothing.
    EXPECT_EQ(inserter.insert(buffer, at_us(1400000)), 0u);
    // The end asked for was 1.6 s and the buffer already reached 1.7 s with m7, so the reader was
    // not moved and m8 is still the next record.
    EXPECT_EQ(inserter.reader().next()->sourceid(), "m8");
}

TEST(Recording_inserter, equal_times_are_added_after_those_already_buffered_and_the_plain_inserter_reads_all)
{
    Temporary_folder root;
    record(root.path() / "1", "cam", {stamped_message("new", 500), stamped_message("later", 600)});
    Recording_location_reader_inserter inserter(root.path(), std::nullopt, "cam");
    ASSERT_EQ(inserter.reader().scan(), 1u);
    ASSERT_TRUE(inserter.reader().open());
    Base_type_buffer buffer;
    // Has the same key as the recorded message "new", so the buffer must keep both, with the later
    // insertion behind the earlier one.
    buffer.entries().emplace(at_us(500), stamped_message("old", 500));
    EXPECT_EQ(inserter.insert(buffer, at_us(0)), 2u);
    EXPECT_EQ(buffered_ids(buffer), (std::vector<std::string>{"old", "new", "later"}));
    // The first call read to the end of the recording, and with a filled buffer the inserter does
    // not go back to the start.
    EXPECT_EQ(inserter.insert(buffer, at_us(0)), 0u);
}

TEST(Recording_inserter, a_location_that_is_gone_gives_nothing)
{
    Temporary_folder root;
    Recording_location_reader_duration_inserter inserter(root.path() / "missing", std::nullopt, "cam",
                                                         std::chrono::microseconds(200000));
    Captured_log log;
    EXPECT_EQ(inserter.reader().scan(), 0u);
    Base_type_buffer buffer;
    // The latest possible start: adding the duration of 200 ms to it gives an end that the time
    // type cannot hold. The call still has to return 0 and leave the buffer empty.
    EXPECT_EQ(inserter.insert(buffer, Time_point::max()), 0u);
    EXPECT_TRUE(buffer.entries().empty());
}

// A recording whose data file reaches beyond 3 GiB without taking the disk
// space: a hole between the first record and the last two.
TEST(Recording_reader, seek_reaches_records_beyond_three_gibibytes_and_reads_on_to_the_end)
{
    Temporary_folder root;
    const fs::path folder = root.path() / "1";
    fs::create_directories(folder);
    const fs::path stem = folder / "cam";
    // 13 times 2^28 is 3489660928, which is above 2^31 and so does not fit a signed 32-bit offset.
    // The literal is widened first because the shift would overflow an int.
    const std::uint64_t far = (std::uint64_t{13} << 28); // 3.25 GiB

    std::string data;
    std::string index;
    // Appends a protobuf varint to the index: seven bits per byte, lowest first, with the high bit
    // set while more follow. 300 becomes ac 02. The loop tests at its end so that 0 still gives
    // one byte.
    const auto append_varint = [&](std::uint64_t value)
    {
        do
        {
            unsigned char byte = value & 0x7f;
            value >>= 7;
            if (value != 0)
                byte |= 0x80;
            index.push_back(static_cast<char>(byte));
        } while (value != 0);
    };
    // Returns the bytes for the data file and, as a side effect, appends the matching entry to
    // index. The calls must therefore come in the order the entries should have, and the caller
    // has to write each record at the offset it named.
    const auto add_record = [&](const std::string& id, std::uint64_t stamp, std::uint64_t offset)
    {
        const auto message = stamped_message(id, stamp);
        std::string bytes;
        message->SerializePartialToString(&bytes);
        std::string record;
        const auto length = static_cast<std::uint32_t>(bytes.size());
        // In the data file each message follows its length, stored as four bytes with the lowest
        // first.
        for (int i = 0; i < 4; ++i)
            record.push_back(static_cast<char>(length >> (8 * i) & 0xff));
        record += bytes;
        pbc::IndexEntry entry;
        entry.set_offset(offset);
        // This length leaves out the four bytes in front of the message. The size of a returned
        // record includes them, which is why far + second.size() is the right offset for the third
        // one.
        entry.set_length(length);
        *entry.add_coordinates() = message->coordinates(0);
        std::string entry_bytes;
        entry.SerializePartialToString(&entry_bytes);
        append_varint(entry_bytes.size());
        index += entry_bytes;
        return record;
    };
    const std::string first = add_record("near", 100, 0);
    const std::string second = add_record("far0", 200, far);
    const std::string third = add_record("far1", 201, far + second.size());
    {
        std::ofstream out(keldo::util::rec::with_data_extension(stem), std::ios::binary);
        out << first;
    }
    fs::resize_file(keldo::util::rec::with_data_extension(stem), far);
    {
        // Opening for both in and out keeps what is there. An output stream without in or app
        // would cut the file to zero length and lose the first record and the hole.
        std::fstream out(keldo::util::rec::with_data_extension(stem), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(far));
        out << second << third;
        ASSERT_TRUE(out.good());
    }
    write_file(keldo::util::rec::with_index_extension(stem), index);
    // Makes sure the size is really beyond 3 GiB, without which the rest would pass without
    // testing large offsets.
    ASSERT_GT(fs::file_size(keldo::util::rec::with_data_extension(stem)), std::uint64_t{3} << 30);

    Recording_location_reader reader(root.path(), std::nullopt, "cam");
    ASSERT_EQ(reader.scan(), 1u);
    ASSERT_EQ(reader.message_count(), 3u);
    // 150 lies between "near" at 100 and "far0" at 200 in the same file, so the seek has to jump
    // over the hole to the first entry not before the time.
    ASSERT_TRUE(reader.seek(at_us(150)));
    const auto [time, message] = reader.next_with_time();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->sourceid(), "far0");
    EXPECT_EQ(time, at_us(200));
    EXPECT_EQ(rest(reader), std::vector<std::string>{"far1"});
    // The cache keeps the offset above 2^31 whole.
    const auto cached = Recording_file_info::read_cache(stem);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->entries().find(200)->second, far);
}

// Writes and plays a recording larger than 2 GiB (1 MiB records); several
// gigabytes of disk and a few minutes, so only when asked for with
// KELDO_TEST_LARGE_RECORDINGS=1.
TEST(Recording_reader, plays_a_recording_larger_than_two_gibibytes_to_its_last_record)
{
    const char* wanted = std::getenv("KELDO_TEST_LARGE_RECORDINGS");
    // Skips unless the value is exactly 1. The null check comes first because a std::string must
    // not be built from a null pointer.
    if (!wanted || std::string(wanted) != "1")
        GTEST_SKIP() << "set KELDO_TEST_LARGE_RECORDINGS=1 to write and play a 2.1 GiB recording";
    Temporary_folder root;
    const fs::path folder = root.path() / "1";
    fs::create_directories(folder);
    // 2100 records with 1 MiB of data each hold 2202009600 bytes, just above the 2147483648 of 2
    // GiB.
    constexpr int count = 2100;
    {
        // The inner block ends the life of the node before the size is checked and the reader
        // scans the folder.
        auto node = std::make_shared<Recording_location_writer_node<std::nullptr_t>>("big");
        node->on_recording_message(
            std::make_shared<Recording_message>(Recording_message::Directory_created, folder));
        node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
        for (int i = 0; i < count; ++i)
        {
            auto message = stamped_message("m" + std::to_string(i), 1000 + static_cast<std::uint64_t>(i));
            // The fill byte changes from record to record and repeats after 256 of them.
            message->add_data()->set_buffer(std::string(1 << 20, static_cast<char>(i)));
            node->write(std::make_shared<Base_type_safe>(message));
        }
    }
    ASSERT_GT(fs::file_size(folder / "big.dat"), std::uint64_t{2} << 30);
    Recording_location_reader reader(root.path(), std::nullopt, "big");
    ASSERT_EQ(reader.scan(), 1u);
    ASSERT_TRUE(reader.open());
    int played = 0;
    std::string last;
    while (auto message = reader.next())
    {
        ++played;
        last = message->sourceid();
    }
    EXPECT_EQ(played, count);
    EXPECT_EQ(last, "m" + std::to_string(count - 1));
    // The last record, m2099, has stamp 3099. At least 2099 MiB of data lie before it, so this
    // seek needs an offset above 2^31.
    ASSERT_TRUE(reader.seek(at_us(1000 + count - 1)));
    EXPECT_EQ(reader.next()->sourceid(), last);
}

// Data files and caches of recordings are opened only as regular files: one
// that became a FIFO (with or without a writer, also through a link), a
// folder, a socket or a device since the scan is skipped at once and named
// as no regular file, and a cache that is one is neither read nor written.
namespace
{
using keldo::test::Held_inputs;
using keldo::test::make_read_input;
using keldo::test::read_inputs;
using Kind = keldo::util::File_read_failure::Kind;

TEST(Recording_reader, a_data_file_that_is_no_regular_file_is_refused_without_waiting)
{
    for (const auto& input : read_inputs())
    {
        // Inputs refused for another reason, or not at all, are left out here.
        if (input.refused != Kind::Not_regular)
            continue;
        SCOPED_TRACE(input.name);
        Temporary_folder root;
        record(root.path() / "1", "cam", messages("one", 1, 10));
        record(root.path() / "2", "cam", messages("two", 1, 20));
        Recording_location_reader reader(root.path(), std::nullopt, "cam");
        ASSERT_EQ(reader.scan(), 2u);
        const fs::path data = root.path() / "1" / "cam.dat";
        // The scan came first, so the reader already lists this file and has to notice the change
        // when it opens it.
        fs::remove(data);
        // Lives until the end of the iteration, so whatever make_read_input puts into it lasts
        // through the play and the seek.
        Held_inputs held;
        // An input that could not be made is passed over, so the test does not fail for it.
        if (!make_read_input(input, data, held))
            continue;
        Captured_log log;
        EXPECT_EQ(play(reader), std::vector<std::string>{"two0"});
        // Stamp 10 is the last one of file 1, so the seek chooses that file. It fails there
        // instead of moving on to file 2, whereas play above skipped ahead to two0.
        EXPECT_FALSE(reader.seek(at_us(10)));
        EXPECT_TRUE(logged(log, "Recording file '" + data.string() + "' is not a regular file."))
            << ::testing::PrintToString(log.messages());
    }
}

TEST(Recording_cache, a_cache_that_is_no_regular_file_is_neither_read_nor_written)
{
    for (const auto& input : read_inputs())
    {
        if (input.refused != Kind::Not_regular)
            continue;
        SCOPED_TRACE(input.name);
        Temporary_folder root;
        const fs::path stem = root.path() / "cam";
        record(root.path(), "cam", messages("m", 2, 100));
        const fs::path cache = keldo::util::rec::with_cache_extension(stem);
        // Clears the path for the input; remove just returns false if there is no file.
        fs::remove(cache);
        Held_inputs held;
        if (!make_read_input(input, cache, held))
            continue;
        // symlink_status looks at the link itself. If load replaced a link with a regular file,
        // the type compared at the end would differ, which a status that follows links could not
        // show.
        const auto kind = fs::symlink_status(cache).type();
        Captured_log log;
        const auto loaded = Recording_file_info::load(stem);
        ASSERT_TRUE(loaded);
        // Both entries have to come from the index, since the cache cannot supply them.
        EXPECT_EQ(loaded->entries().size(), 2u);
        EXPECT_EQ(fs::symlink_status(cache).type(), kind);
    }
}
} // namespace
