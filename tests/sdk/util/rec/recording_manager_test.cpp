/*
 * Drives a recording manager through its public calls and checks what its writers hear, which
 * directories appear on disk, which change events go out and what gets logged. The small writer
 * type keeps each message type it receives and answers size queries with a size the test sets, so
 * a test can push a location over its limits at will. Control runs from set_limits and
 * attach_writer through start_recording to check_locations and the stop, with the assertions
 * reading the writer's lists in between. Directory names carry the local time to the second, so
 * several tests wait for a later second, line up with the start of one, or block names in advance.
 * The disk space arithmetic is checked on its own with plain numbers.
 */
#include "keldo/util/rec/recording_manager.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/rec/recording_location_writer_node.h"

#include "support/captured_log.h"
#include "support/data/recording_files.h"
#include "support/log_lines.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using keldo::test::Captured_log;
using keldo::test::count_lines;
using keldo::test::Temporary_folder;
using keldo::util::rec::Recording_change_event;
using keldo::util::rec::Recording_manager;
using keldo::util::rec::Recording_message;
using Type = Recording_message::Type;

// Decimal gigabytes, 10^9 bytes, so the sums below come out in round numbers.
constexpr std::uint64_t gb = 1000ull * 1000 * 1000;

// A writer that records what it receives and reports a fixed size.
struct Writer
{
    // The callback captures this, so a Writer has to stay at one address while it is attached.
    // attach_writer may call it before it returns, when a recording is already running, so the
    // lists must be constructed before the connection is.
    Writer(Recording_manager& manager, const fs::path& location)
        : connection(manager.attach_writer(location,
                                           [this](const std::shared_ptr<Recording_message>& message)
                                           {
                                               types.push_back(message->type);
                                               if (message->type == Recording_message::Directory_created)
                                                   directories.push_back(message->path);
                                               if (message->type == Recording_message::Size_query)
                                                   message->rule_info.sizes.push_back(size);
                                           }))
    {
    }

    std::vector<Type> types;
    std::vector<fs::path> directories;
    std::uint64_t size = 0;
    // Declared last on purpose: it is initialised after the lists the callback fills, and
    // destroyed before them, so no message can arrive at a list that is already gone.
    boost::signals2::scoped_connection connection;
};

// Direct children only, in whatever order the file system yields them. Callers therefore compare
// against a single entry, count the result, or sort it first.
std::vector<fs::path> subfolders(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_directory())
            found.push_back(entry.path());
    return found;
}

// Blocks the names of this second and the next few, so that a directory
// creation in that time finds its name taken.
void occupy_names_of_next_seconds(const fs::path& location)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Starts one second back and ends five ahead: at 12:00:00 it takes the seven names from
    // 11:59:59 to 12:00:05. A test that calls this has about five seconds before a free name comes
    // up.
    for (int offset = -1; offset <= 5; ++offset)
    {
        const std::time_t at = now + offset;
        std::tm local{};
        // A failing ASSERT in a helper leaves only the helper; the calling test would go on.
        ASSERT_NE(localtime_r(&at, &local), nullptr);
        fs::create_directories(location / keldo::util::rec::recording_directory_name(local));
    }
}

TEST(Recording_directory_name, writes_every_field_after_the_year_in_two_digits)
{
    struct Case
    {
        int year, month, day, hour, minute, second;
        const char* name;
    };
    for (const Case& c : {Case{2024, 3, 7, 9, 5, 1, "2024_03_07_09_05_01"},
                          Case{1999, 12, 31, 23, 59, 59, "1999_12_31_23_59_59"},
                          Case{2030, 1, 1, 0, 0, 0, "2030_01_01_00_00_00"}})
    {
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, so March 2024 goes in as 124 and 2,
        // while the expected name shows 2024 and 03.
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        EXPECT_EQ(keldo::util::rec::recording_directory_name(local), c.name);
    }
}

TEST(Recording_disk_space, usable_space_is_available_minus_the_reserved_share)
{
    using keldo::util::rec::usable_recording_space;
    // The arguments are the disk's size, the available bytes and the share that recordings may
    // fill. With a share of 0.8, 200 of 1000 GB stay reserved, so 150 GB available gives -50 and
    // 500 GB gives 300. A negative result is a valid answer, not an error.
    EXPECT_EQ(usable_recording_space(1000 * gb, 150 * gb, 0.8), -50 * static_cast<std::int64_t>(gb));
    EXPECT_EQ(usable_recording_space(1000 * gb, 500 * gb, 0.8), 300 * static_cast<std::int64_t>(gb));
    EXPECT_EQ(usable_recording_space(1000, 1000, 0.0), 0);
    EXPECT_EQ(usable_recording_space(1000, 800, 0.9), 700);
    EXPECT_EQ(usable_recording_space(2, 1, 0.25), -1); // 1 - 1.5 = -0.5 rounds away from zero
}

TEST(Recording_disk_space, results_outside_the_signed_range_are_bad_casts)
{
    using keldo::util::rec::required_recording_space;
    using keldo::util::rec::usable_recording_space;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // About 1.8e19 bytes available with nothing reserved is above the signed 64-bit maximum of
    // about 9.2e18. The NaN share below has no integer value at all, and the last case has both
    // limits at the unsigned maximum.
    EXPECT_THROW(usable_recording_space(0, max, 0.8), keldo::Bad_cast_to);
    EXPECT_THROW(usable_recording_space(1000, 10, std::numeric_limits<double>::quiet_NaN()),
                 keldo::Bad_cast_to);
    EXPECT_THROW(required_recording_space(max, 1, max), keldo::Bad_cast_to);
}

TEST(Recording_disk_space, required_space_is_the_smaller_limit)
{
    using keldo::util::rec::required_recording_space;
    // The arguments are the total limit, the number of writers and the limit per writer. No
    // writers need nothing; three writers of 20 need 60 when the total allows 100, but only 50
    // when the total stops them there.
    EXPECT_EQ(required_recording_space(10485760, 0, 10485760), 0);
    EXPECT_EQ(required_recording_space(100, 3, 20), 60);
    EXPECT_EQ(required_recording_space(50, 3, 20), 50);
    // Many writers with huge limits must not wrap around to a small need.
    EXPECT_EQ(required_recording_space(1000, 4, std::uint64_t(1) << 62), 1000);
}

class Recording_manager_test : public ::testing::Test
{
  protected:
    fs::path location(const char* name)
    {
        const fs::path path = folder.path() / name;
        fs::create_directories(path);
        return path;
    }

    // A location whose recordings may use the whole disk, so that its
    // directories are made however full the test machine's disk is.
    fs::path whole_disk_location(Recording_manager& owner, const char* name)
    {
        const fs::path path = location(name);
        use_whole_disk(owner, path);
        return path;
    }
    fs::path whole_disk_location(const char* name) { return whole_disk_location(manager, name); }
    static void use_whole_disk(Recording_manager& owner, const fs::path& path)
    {
        // A share of 1.0 reserves nothing, so the usable space equals what is available. The two
        // size limits stay at their defaults, which the renewal test with default limits relies
        // on.
        owner.set_limits(path, Recording_manager::default_maximum_size_per_writer,
                         Recording_manager::default_maximum_total_recording_size, 1.0);
    }

    // Members are destroyed from the bottom up: the observer disconnects before the event list
    // goes, and the manager is gone before its folder is removed.
    Temporary_folder folder;
    Recording_manager manager;
    std::vector<Recording_change_event> events;
    boost::signals2::scoped_connection observer{
        manager.connect([this](const Recording_change_event& event) { events.push_back(event); })};
};

TEST_F(Recording_manager_test, start_creates_a_directory_with_the_copied_templates_then_starts_the_writers)
{
    const fs::path loc = whole_disk_location("loc");
    const fs::path templ = location("template");
    fs::create_directories(templ / "sub");
    std::ofstream(templ / "sub" / "readme.txt") << "x";
    // The contents of the template folder are copied, not the folder itself: sub/readme.txt ends
    // up directly under the new recording directory.
    manager.add_copy_directory(loc, templ);
    Writer writer(manager, loc);

    manager.start_recording();

    EXPECT_EQ(manager.recording_state(), Recording_manager::recording);
    // Directory_created comes before Start, so a writer knows where its files go before it has to
    // write.
    ASSERT_EQ(writer.types,
              (std::vector<Type>{Recording_message::Directory_created, Recording_message::Start}));
    ASSERT_EQ(subfolders(loc), writer.directories);
    EXPECT_EQ(writer.directories[0].parent_path(), loc);
    EXPECT_TRUE(fs::is_regular_file(writer.directories[0] / "sub" / "readme.txt"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, 1);
    EXPECT_EQ(events.back().previous_state, Recording_manager::stopped);
    EXPECT_EQ(events.back().new_state, Recording_manager::recording);

    // A second start while recording changes nothing.
    manager.start_recording();
    EXPECT_EQ(writer.types.size(), 2u);
    EXPECT_EQ(subfolders(loc).size(), 1u);
    // The repeated start still sends an event, but one without a new state; an observer must not
    // take each event for a transition.
    EXPECT_FALSE(events.back().new_state.has_value());
}

TEST_F(Recording_manager_test, start_without_locations_records)
{
    // With no location there is no directory that could fail, so the state changes all the same.
    manager.start_recording();
    EXPECT_EQ(manager.recording_state(), Recording_manager::recording);
}

// A pipeline started after the recording: the first writer of its new
// location joins the recording (a directory of the recording's name, then
// the recording's state); a later writer of that location gets nothing more.
TEST_F(Recording_manager_test, the_first_writer_of_a_new_location_joins_the_running_recording)
{
    const fs::path before = whole_disk_location("before");
    Writer early(manager, before);
    manager.start_recording();
    const fs::path late = whole_disk_location("late");
    Writer joining(manager, late);
    EXPECT_EQ(joining.types,
              (std::vector<Type>{Recording_message::Directory_created, Recording_message::Start}));
    ASSERT_EQ(joining.directories.size(), 1u);
    // The late directory takes the name of the running recording, not one from the current time,
    // so the directories of one recording can be matched across locations by name.
    EXPECT_EQ(joining.directories[0], late / early.directories.at(0).filename());
    // A further writer of a location in the recording is told its directory
    // and the state; the writers before it hear nothing more.
    Writer second(manager, late);
    EXPECT_EQ(second.types, joining.types);
    EXPECT_EQ(second.directories, joining.directories);
    Writer second_early(manager, before);
    EXPECT_EQ(second_early.types, early.types);
    EXPECT_EQ(second_early.directories, early.directories);
    // Joining messages go to the new writer alone. A broadcast to the location would raise these
    // counts and make the earlier writers open their directory again.
    EXPECT_EQ(joining.types.size(), 2u);
    EXPECT_EQ(early.types.size(), 2u);
    EXPECT_EQ(subfolders(late).size(), 1u);

    manager.pause_recording();
    const fs::path paused = whole_disk_location("paused");
    Writer while_paused(manager, paused);
    // Whoever joins is given the current state, so a paused recording sends Pause in place of
    // Start, and the writer never begins to write on its own.
    EXPECT_EQ(while_paused.types,
              (std::vector<Type>{Recording_message::Directory_created, Recording_message::Pause}));
    Writer second_while_paused(manager, paused);
    EXPECT_EQ(second_while_paused.types, while_paused.types);
    EXPECT_EQ(second_while_paused.directories, while_paused.directories);

    manager.stop_recording();
    Writer after(manager, whole_disk_location("after"));
    EXPECT_TRUE(after.types.empty());
}

// A location whose limits were set before the recording started got its
// directory then, with no writer to tell: its first writer is told.
TEST_F(Recording_manager_test, the_first_writer_of_a_location_known_before_the_recording_joins_it)
{
    const fs::path known = whole_disk_location("known");
    manager.start_recording();
    ASSERT_EQ(subfolders(known).size(), 1u);
    Writer first(manager, known);
    EXPECT_EQ(first.types,
              (std::vector<Type>{Recording_message::Directory_created, Recording_message::Start}));
    // The directory made at the start is reused; the first writer causes no second one.
    EXPECT_EQ(first.directories, subfolders(known));
}

TEST_F(Recording_manager_test, transitions_send_their_messages)
{
    const fs::path loc = whole_disk_location("loc");
    Writer writer(manager, loc);
    manager.start_recording();
    manager.pause_recording();
    EXPECT_EQ(manager.recording_state(), Recording_manager::paused);
    // A pause while paused sends no message; the expected list below would otherwise hold one more
    // Pause.
    manager.pause_recording(); // only from Recording
    manager.start_recording(); // resumes without a new directory
    EXPECT_EQ(manager.recording_state(), Recording_manager::recording);
    manager.pause_recording();
    manager.stop_recording(); // from Paused: no message
    EXPECT_EQ(manager.recording_state(), Recording_manager::stopped);
    EXPECT_EQ(events.back().previous_state, Recording_manager::paused);
    EXPECT_EQ(events.back().new_state, Recording_manager::stopped);
    manager.stop_recording();
    EXPECT_EQ(writer.types, (std::vector<Type>{Recording_message::Directory_created, Recording_message::Start,
                                               Recording_message::Pause, Recording_message::Start,
                                               Recording_message::Pause}));
    // Resuming keeps the directory: one start, one resume and two pauses leave a single folder.
    EXPECT_EQ(subfolders(loc).size(), 1u);

    // A second start in the same second would find its directory name taken.
    Recording_manager other;
    Writer other_writer(other, whole_disk_location(other, "other"));
    other.start_recording();
    other.stop_recording();
    // Stopped directly from recording, the writer does get Stop, unlike the stop from the paused
    // state above.
    EXPECT_EQ(other_writer.types.back(), Recording_message::Stop);
    EXPECT_EQ(other.recording_state(), Recording_manager::stopped);
}

TEST_F(Recording_manager_test, a_location_without_disk_space_fails_the_start_but_the_others_are_tried)
{
    Captured_log log;
    const fs::path full = location("a_full");
    const fs::path fine = whole_disk_location("b_fine");
    // No share of the disk for recordings: usable space is never positive.
    manager.set_limits(full, 10485760, 10485760, 0.0);
    // One writer with both limits at 10485760 needs the smaller of 10485760 and 1 * 10485760
    // bytes, which is the number the log line is searched for.
    Writer full_writer(manager, full);
    Writer fine_writer(manager, fine);

    manager.start_recording();

    EXPECT_EQ(manager.recording_state(), Recording_manager::stopped);
    EXPECT_TRUE(subfolders(full).empty());
    // The failed start does not take back what worked: the directory of the other location stays
    // on disk.
    ASSERT_EQ(subfolders(fine).size(), 1u);
    EXPECT_TRUE(full_writer.types.empty());
    // The writer has been told its directory but gets no Start, because Start is sent only once
    // the directories of all locations are there.
    EXPECT_EQ(fine_writer.types, std::vector<Type>{Recording_message::Directory_created});
    // The locations share one directory name per start, so the name found under the working
    // location is also the one logged for the failed one.
    const std::string name = subfolders(fine)[0].filename().string();
    EXPECT_EQ(
        count_lines(log, "Error", "There was a problem creating the new recording directory '" + name + "'."),
        1);
    int disk_lines = 0;
    for (const auto& message : log.messages())
        if (message.rfind("Not enough disk space for new recording directory: 10485760 bytes required, -",
                          0) == 0)
            ++disk_lines;
    EXPECT_EQ(disk_lines, 1);
    EXPECT_EQ(events.back().new_state, Recording_manager::stopped);
}

TEST_F(Recording_manager_test, a_taken_directory_name_fails_the_creation)
{
    Captured_log log;
    const fs::path loc = whole_disk_location("loc");
    occupy_names_of_next_seconds(loc);
    Writer writer(manager, loc);
    // A start does not wait for a free name; an existing directory of that name makes it fail.
    // Only a renewal moves on to the next second.
    manager.start_recording();
    EXPECT_EQ(manager.recording_state(), Recording_manager::stopped);
    EXPECT_TRUE(writer.types.empty());
    bool logged = false;
    // The exact second is not known here, so only the beginning is matched. A taken name is logged
    // without a reason, hence the full stop at the end.
    for (const auto& message : log.messages())
        logged |=
            message.rfind("Could not create the new recording directory '" + loc.string() + "/", 0) == 0 &&
            message.back() == '.';
    EXPECT_TRUE(logged);
}

TEST_F(Recording_manager_test, a_failing_copy_is_logged_with_its_reason)
{
    Captured_log log;
    const fs::path loc = whole_disk_location("loc");
    // The path was never created. Adding it is accepted, and the failure shows only when the start
    // tries to copy from it.
    manager.add_copy_directory(loc, folder.path() / "missing");
    Writer writer(manager, loc);
    manager.start_recording();
    EXPECT_EQ(manager.recording_state(), Recording_manager::stopped);
    // The copy comes before Directory_created, so a failed copy leaves the writers without any
    // message.
    EXPECT_TRUE(writer.types.empty());
    bool logged = false;
    for (const auto& message : log.messages())
        logged |=
            message.rfind("Could not create the new recording directory '" + loc.string() + "/", 0) == 0 &&
            message.find("': keldo::util: ") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST_F(Recording_manager_test, a_throwing_writer_does_not_reach_the_manager)
{
    const fs::path loc = whole_disk_location("loc");
    // Attached ahead of the well-behaved writer, so that one hears both messages only if the
    // exception does not cut the delivery short.
    auto connection = manager.attach_writer(loc, [](const std::shared_ptr<Recording_message>&)
                                            { throw std::runtime_error("writer failed"); });
    Writer writer(manager, loc);
    EXPECT_NO_THROW(manager.start_recording());
    EXPECT_EQ(manager.recording_state(), Recording_manager::recording);
    EXPECT_EQ(writer.types.size(), 2u);
}

TEST_F(Recording_manager_test, the_check_renews_directories_only_above_the_size_limit)
{
    const fs::path loc = whole_disk_location("loc");
    Writer writer(manager, loc);
    manager.check_locations(); // not recording: no query
    EXPECT_TRUE(writer.types.empty());

    manager.start_recording();
    const std::string first = writer.directories.at(0).filename().string();
    // Cleared so that the next comparison sees the messages of the check alone.
    writer.types.clear();
    // Exactly at the default limit: the writer is asked, but a directory is renewed only when the
    // size is greater, as with 10485761 below.
    writer.size = 10485760;
    manager.check_locations();
    EXPECT_EQ(writer.types, std::vector<Type>{Recording_message::Size_query});

    // The next directory needs a name of a later second.
    ASSERT_TRUE(keldo::test::wait_until(
        [&] { return keldo::util::rec::recording_directory_name_now() != first; }, std::chrono::seconds(5)));
    writer.types.clear();
    writer.size = 10485761;
    manager.check_locations();
    EXPECT_EQ(
        writer.types,
        (std::vector<Type>{Recording_message::Size_query, Recording_message::Directory_change_starts,
                           Recording_message::Directory_created, Recording_message::Directory_change_done}));
    EXPECT_EQ(subfolders(loc).size(), 2u);
    EXPECT_EQ(manager.recording_state(), Recording_manager::recording);
}

// Waits until the wall clock is early in a second, so that what follows
// within a few hundred milliseconds happens in that same second.
void wait_for_the_start_of_a_second()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    // At 12:00:00.200 this returns at once, leaving about 800 ms of the second; at 12:00:00.450 it
    // sleeps until 12:00:01.005. The extra 5 ms make sure the wake-up lies past the boundary.
    if (now - floor<seconds>(now) > milliseconds(300))
        std::this_thread::sleep_until(ceil<seconds>(now) + milliseconds(5));
}

TEST_F(Recording_manager_test, a_renewal_in_the_second_of_the_start_takes_the_next_seconds_name)
{
    const fs::path loc = location("loc");
    manager.set_limits(loc, 10485760, 10485760, 1.0);
    Writer writer(manager, loc);
    wait_for_the_start_of_a_second();
    manager.start_recording();
    ASSERT_EQ(writer.directories.size(), 1u);
    writer.types.clear();
    writer.size = 10485761;
    // The name of this second is already used by the start, so the call blocks until the next one,
    // and the renewal is complete when it returns. That is why the messages can be compared right
    // after it.
    manager.check_locations();

    EXPECT_EQ(manager.recording_state(), Recording_manager::recording);
    EXPECT_EQ(
        writer.types,
        (std::vector<Type>{Recording_message::Size_query, Recording_message::Directory_change_starts,
                           Recording_message::Directory_created, Recording_message::Directory_change_done}));
    ASSERT_EQ(writer.directories.size(), 2u);
    EXPECT_NE(writer.directories[0], writer.directories[1]);
    EXPECT_EQ(subfolders(loc).size(), 2u);
}

TEST_F(Recording_manager_test, messages_written_while_a_renewal_waits_for_its_name_all_reach_the_files)
{
    using Node = keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>;
    const fs::path loc = location("loc");
    // With a limit of 1 byte per writer, the first message is enough to make the next check renew
    // the directory.
    manager.set_limits(loc, 1, 1000000, 1.0);
    auto node = std::make_shared<Node>("take");
    node->connect(manager, loc);
    wait_for_the_start_of_a_second();
    manager.start_recording();
    const auto message = [](int i)
    {
        auto base_type = std::make_shared<keldo::pb::container::v1::BaseType>();
        base_type->set_sourceid("m" + std::to_string(i));
        return std::make_shared<keldo::msg::container::v1::Base_type_safe>(base_type);
    };
    node->write(message(0));

    // The writer goes on receiving while the manager waits for the next second.
    std::atomic<bool> renewed{false};
    std::thread producer(
        [&]
        {
            // Runs until the renewal is over and at least up to message 20, so with message 0
            // there are 21 or more. A wait of 700 ms gives room for roughly 35 messages at 20 ms
            // each, many of them written while the manager waits.
            for (int i = 1; !renewed || i <= 20; ++i)
            {
                node->write(message(i));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    manager.check_locations();
    renewed = true;
    // The producer ends before the stop, so each message is written while the recording is still
    // running and has to turn up in a file.
    producer.join();
    manager.stop_recording();

    EXPECT_EQ(manager.recording_state(), Recording_manager::stopped);
    const auto directories = subfolders(loc);
    ASSERT_EQ(directories.size(), 2u);
    std::vector<std::string> ids;
    std::vector<fs::path> ordered = directories;
    // Names are fixed-width fields from year down to second, so sorting them as text puts the
    // older directory first.
    std::sort(ordered.begin(), ordered.end());
    for (const fs::path& directory : ordered)
        for (const auto& record : keldo::test::data_records(directory / "take.dat"))
        {
            keldo::pb::container::v1::BaseType parsed;
            ASSERT_TRUE(parsed.ParseFromString(record.payload));
            ids.push_back(parsed.sourceid());
        }
    ASSERT_GE(ids.size(), 21u);
    // Walking both files in that order must give m0, m1, m2 and so on without a gap. This shows a
    // message that was lost, written twice or put into the wrong directory around the change.
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], "m" + std::to_string(i));
}

TEST_F(Recording_manager_test, a_renewal_waiting_for_the_next_seconds_name_holds_up_no_request)
{
    const fs::path loc = location("loc");
    manager.set_limits(loc, 10485760, 10485760, 1.0);
    Writer writer(manager, loc);
    wait_for_the_start_of_a_second();
    manager.start_recording();
    writer.size = 10485761;
    std::thread renewal([&] { manager.check_locations(); });
    // The renewal now waits for most of a second; the state is read and the
    // recording stopped meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The second is at most about 300 ms old at the start, so after the 100 ms sleep some 600 ms
    // of the renewal's wait remain. A stop queued behind it would take longer than the 300 ms
    // allowed below.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.recording_state(), Recording_manager::recording);
    manager.stop_recording();
    const auto held = std::chrono::steady_clock::now() - before;
    // Joined before the writer's list is read, since that list has no lock of its own.
    renewal.join();
    EXPECT_LT(held, std::chrono::milliseconds(300));
    // The stop came first: the renewal made nothing.
    EXPECT_EQ(manager.recording_state(), Recording_manager::stopped);
    EXPECT_EQ(subfolders(loc).size(), 1u);
    EXPECT_EQ(writer.types.back(), Recording_message::Stop);
    // The change is announced only after the wait, once the manager has seen that it is still
    // recording; a renewal overtaken by a stop therefore leaves no half-finished change with the
    // writers.
    EXPECT_EQ(
        std::count(writer.types.begin(), writer.types.end(), Recording_message::Directory_change_starts), 0);
}

TEST_F(Recording_manager_test, roots_that_name_one_folder_differently_are_one_location)
{
    const fs::path loc = whole_disk_location("loc");
    const fs::path link = folder.path() / "link";
    fs::create_directory_symlink(loc, link);
    Writer plain(manager, loc);
    Writer with_separator(manager, loc.string() + "/");
    Writer through_dots(manager, loc / ".." / "loc");
    Writer through_link(manager, link);
    manager.start_recording();

    // As four separate locations, the second would find the recording's name already taken in the
    // same folder and the start would fail.
    EXPECT_EQ(manager.recording_state(), Recording_manager::recording);
    ASSERT_EQ(subfolders(loc).size(), 1u);
    for (const Writer* writer : {&plain, &with_separator, &through_dots, &through_link})
    {
        ASSERT_EQ(writer->directories.size(), 1u);
        // Compared as folders on disk, not as text, because the manager may spell the path
        // differently from the name a writer used.
        EXPECT_TRUE(fs::equivalent(writer->directories[0], subfolders(loc)[0]));
        EXPECT_EQ(writer->types.back(), Recording_message::Start);
    }
    // Each name releases the one location's writers.
    for (const fs::path& name : {fs::path(loc.string() + "/"), loc / ".." / "loc", link})
        manager.release_location(name);
    // The fourth release for four attached writers; the location is forgotten with it, so one more
    // throws.
    manager.release_location(loc);
    EXPECT_THROW(manager.release_location(loc), std::out_of_range);
}

TEST_F(Recording_manager_test, the_total_of_all_writers_counts_too)
{
    const fs::path loc = location("loc");
    // Up to 1000 bytes per writer and 1500 for all of them together.
    manager.set_limits(loc, 1000, 1500, 0.99);
    Writer one(manager, loc);
    Writer two(manager, loc);
    manager.start_recording();
    occupy_names_of_next_seconds(loc); // so that a renewal fails and shows itself
    // 750 + 750 is exactly 1500 and not above it, so no renewal is tried; with the names blocked,
    // one would have ended the recording. With 751 the sum is 1501, although each writer is still
    // below 1000.
    one.size = two.size = 750;
    manager.check_locations();
    EXPECT_EQ(manager.recording_state(), Recording_manager::recording);
    two.size = 751;
    one.types.clear();
    manager.check_locations();
    // When the new directory cannot be made, the change that was announced ends in Stop and not in
    // Directory_change_done, and the whole recording stops.
    EXPECT_EQ(one.types,
              (std::vector<Type>{Recording_message::Size_query, Recording_message::Directory_change_starts,
                                 Recording_message::Stop}));
    EXPECT_EQ(manager.recording_state(), Recording_manager::stopped);
    EXPECT_EQ(events.back().new_state, Recording_manager::stopped);
}

TEST_F(Recording_manager_test, releasing_the_last_writer_forgets_the_location)
{
    const fs::path loc = location("loc");
    const fs::path templ = location("template");
    std::ofstream(templ / "file") << "x";
    manager.add_copy_directory(loc, templ);
    {
        Writer one(manager, loc);
        Writer two(manager, loc);
        // One release for each attached writer. The count follows these calls; the writers'
        // connections end separately, when the block closes.
        manager.release_location(loc);
        manager.release_location(loc);
    }
    EXPECT_THROW(manager.release_location(loc), std::out_of_range);

    // The limits have to be set anew, as the location starts from nothing again.
    use_whole_disk(manager, loc);
    Writer again(manager, loc);
    manager.start_recording();
    ASSERT_EQ(again.directories.size(), 1u);
    // The template was registered before the last release and is not copied now, so the copy list
    // went with the location.
    EXPECT_FALSE(fs::exists(again.directories[0] / "file"));
}

// Shows whether the loop has begun, so that the stop cannot come first.
struct Observed_manager : Recording_manager
{
    using Blocking_runnable::is_running;
};

TEST(Recording_manager_runnable, stopping_it_ends_its_loop_and_stops_recording)
{
    Temporary_folder folder;
    Observed_manager manager;
    const fs::path loc = folder.path();
    manager.set_limits(loc, Recording_manager::default_maximum_size_per_writer,
                       Recording_manager::default_maximum_total_recording_size, 1.0);
    Writer writer(manager, loc);
    // start() runs the manager's loop and returns only when that ends, so it needs a thread of its
    // own.
    std::thread worker([&] { manager.start(); });
    ASSERT_TRUE(keldo::test::wait_until([&] { return manager.is_running(); }));
    manager.start_recording();
    // No stop_recording() is called here: stopping the loop must itself end the recording and send
    // Stop to the writer.
    manager.stop();
    worker.join();
    EXPECT_EQ(manager.recording_state(), Recording_manager::stopped);
    EXPECT_EQ(writer.types.back(), Recording_message::Stop);
    EXPECT_EQ(manager.period(), 5.0);
    EXPECT_EQ(manager.start_policy(), keldo::run::Blocking_runnable::run_after_period);
}

TEST(Recording_manager_singleton, is_one_per_process)
{
    const auto manager = Recording_manager::instance();
    EXPECT_EQ(Recording_manager::instance(), manager);
    // Asking for the instance a second time leaves no further use behind; only the handle held
    // above is counted.
    EXPECT_EQ(Recording_manager::use_count(), 1);
}

} // namespace
