/*
 * Checks how a recording reacts to the state of the folder it writes to: it is stopped when too
 * much of the disk is used, refused when no space is allowed, and given another directory name
 * when its own is taken. The fixture attaches a writer to a manager for a temporary folder. The
 * tests set the manager's limits for that folder before starting, put a guard over the same folder
 * and then look at the recording state, the subfolders and the log.
 */
#include "keldo/util/rec/recording_location_guard.h"
#include "keldo/util/rec/recording_manager.h"

#include "support/captured_log.h"
#include "support/data/recording_files.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using keldo::test::Captured_log;
using keldo::test::subfolders;
using keldo::test::Temporary_folder;
using keldo::util::rec::Recording_location_guard;
using keldo::util::rec::Recording_manager;
using keldo::util::rec::Recording_message;

constexpr std::uint64_t mib = 1024 * 1024;

bool logged_starting_with(const Captured_log& log, const std::string& start)
{
    // With position 0, rfind can match only at the start of the message, so this tests a prefix
    // without searching the rest.
    for (const auto& message : log.messages())
        if (message.rfind(start, 0) == 0)
            return true;
    return false;
}

class Guard_test : public ::testing::Test
{
  protected:
    Guard_test()
        : manager(std::make_shared<Recording_manager>()),
          writer(manager->attach_writer(folder.path(), [](const std::shared_ptr<Recording_message>&) {}))
    {
    }

    // The order of these members matters: the writer is built from the folder and the manager, and
    // on destruction it disconnects before either of them goes.
    Temporary_folder folder;
    std::shared_ptr<Recording_manager> manager;
    boost::signals2::scoped_connection writer;
};

TEST_F(Guard_test, recording_stops_once_the_disk_is_used_beyond_the_fraction)
{
    // The whole disk may be used: the directory is made, and the recording goes on.
    manager->set_limits(folder.path(), mib, mib, 1.0);
    manager->start_recording();
    ASSERT_EQ(manager->recording_state(), Recording_manager::recording);
    {
        // With an hour between periodic checks, only the direct call below can decide the result.
        Recording_location_guard guard(manager, folder.path(), 1.0, std::chrono::hours(1));
        EXPECT_TRUE(guard.check_disk_space());
        EXPECT_EQ(manager->recording_state(), Recording_manager::recording);
    }

    // No share of the disk: every used byte exceeds it, and the periodic check stops the recording.
    Captured_log log;
    Recording_location_guard guard(manager, folder.path(), 0.0, std::chrono::milliseconds(20));
    EXPECT_TRUE(
        keldo::test::wait_until([&] { return manager->recording_state() == Recording_manager::stopped; }));
    EXPECT_TRUE(logged_starting_with(log, "Recording location '" + folder.path().string() +
                                              "' uses more than the maximum disk space fraction 0 ("));
    EXPECT_TRUE(guard.check_disk_space()); // nothing to guard while stopped
}

TEST_F(Guard_test, a_start_that_finds_its_directory_name_taken_takes_the_next_second)
{
    manager->set_limits(folder.path(), mib, mib, 1.0);
    Recording_location_guard guard(manager, folder.path(), 1.0, std::chrono::hours(1));
    // Early in a second, the name of this second is taken as by a stop and start just before.
    const auto now = std::chrono::system_clock::now();
    // Waking 10 ms into a fresh second leaves most of it for taking the name and starting. A start
    // that slipped into the next second would find its name free.
    std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) +
                                  std::chrono::milliseconds(10));
    const std::time_t second = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    ASSERT_TRUE(localtime_r(&second, &local));
    fs::create_directory(folder.path() / keldo::util::rec::recording_directory_name(local));

    Captured_log log;
    manager->start_recording();
    EXPECT_EQ(manager->recording_state(), Recording_manager::recording);
    // One is the directory made above, the other comes from the start.
    EXPECT_EQ(subfolders(folder.path()).size(), 2u);
    EXPECT_TRUE(logged_starting_with(log, "Recording directory name taken in recording location '"));
}

TEST_F(Guard_test, a_start_that_lacks_disk_space_is_not_tried_again)
{
    manager->set_limits(folder.path(), mib, mib, 0.0);
    Recording_location_guard guard(manager, folder.path(), 0.0, std::chrono::hours(1));
    Captured_log log;
    manager->start_recording();
    EXPECT_EQ(manager->recording_state(), Recording_manager::stopped);
    EXPECT_TRUE(subfolders(folder.path()).empty());
    // Lack of space must not be taken for a name clash, which would lead to another try.
    EXPECT_FALSE(logged_starting_with(log, "Recording directory name taken"));
}

} // namespace
