/*
 * Runs Disk_cleaner_component on real directories in a temporary folder, while the free space
 * comes from a query that the tests supply. A disk report with less free space than the minimum
 * starts a cleanup of those cleanup paths that lie at or below the reported path. The cleaner then
 * asks the query, removes the directory with the oldest modification date, and asks again until
 * the minimum is reached or nothing removable is left. The fixture's query raises its answer as
 * recordings vanish and notes what was left at each call, so order and stopping point can be
 * checked.
 */
#include "keldo/cmp/builtin/disk_cleaner_component.h"

#include "keldo/exception.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/rec/recording_manager.h"
#include "sdk/cmp/builtin/builtin_harness.h"
#include "sdk/cmp/builtin/sensor_messages.h"
#include "support/captured_log.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>

namespace
{

using keldo::cmp::builtin::Disk_cleaner_component;
using keldo::test::Builtin_harness;
using keldo::test::Captured_log;
using keldo::test::safe_message;
namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;

const std::uint64_t megabyte = 1'000'000;

// A disk report: one SpaceInfo per path with its free bytes.
std::shared_ptr<keldo::cmp::msg::Base_type_safe_message>
report(std::vector<std::pair<fs::path, std::uint64_t>> spaces)
{
    pbc::BaseType base_type;
    base_type.set_sourceid("status");
    auto& info = *base_type.add_systeminfo();
    for (const auto& [path, free] : spaces)
    {
        auto& space = *info.add_diskspaceinfo();
        space.set_path(path.string());
        // Free and available get the same number, so the tests hold whichever of the two the
        // cleaner reads.
        space.set_free(free);
        space.set_available(free);
        space.set_capacity(100 * megabyte);
    }
    return safe_message(base_type);
}

void touch(const fs::path& file)
{
    // The temporary stream closes the file at the end of the statement, so no late write can
    // change a modification time set afterwards.
    std::ofstream(file) << "data";
}

// A recording directory with one file, last written the given seconds after 2020-01-01.
fs::path recording(const fs::path& parent, const std::string& name, int seconds)
{
    const fs::path directory = parent / name;
    fs::create_directories(directory);
    touch(directory / "video.mkv");
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    // Creating the file updates the time of its directory, so the directory is dated last. The
    // base is read anew in each call, about a year before now, and the steps of several seconds
    // between recordings keep their order despite that.
    fs::last_write_time(directory, base + std::chrono::seconds(seconds));
    return directory;
}

// A directory that the cleaner cannot remove: immutable for root, else unwritable.
class Unremovable
{
  public:
    explicit Unremovable(fs::path directory) : directory_(std::move(directory))
    {
        // Without write permission on the directory its file cannot be unlinked, so the directory
        // cannot be emptied. Root is not held by permission bits and needs the immutable flag
        // instead.
        if (geteuid() != 0)
        {
            fs::permissions(directory_, fs::perms::owner_read | fs::perms::owner_exec);
            active_ = true;
            return;
        }
        // This stays false where the file system does not support the flag or the process may not
        // set it. The test then skips itself.
        active_ = set_immutable(true);
    }
    // Makes the directory removable again, so that the temporary folder can be deleted. An object
    // local to a test is destroyed before the fixture's members, hence in time for that.
    ~Unremovable()
    {
        if (!active_)
            return;
        if (geteuid() == 0)
            set_immutable(false);
        else
            fs::permissions(directory_, fs::perms::owner_all);
    }
    bool active() const { return active_; }

  private:
    bool set_immutable(bool on)
    {
        const int fd = open(directory_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        // The present flags are read first so that a single bit changes and the others are written
        // back as they were. If reading fails, nothing is written, and the descriptor is closed
        // either way.
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return done;
    }

    fs::path directory_;
    bool active_ = false;
};

// A cleaner of root/rec with recordings "a" (30 s), "b" (10 s), "c" (20 s) and
// a loose file; the volume's free space grows by 100 MB per removed recording.
struct Cleaner : testing::Test
{
    Cleaner()
    {
        fs::create_directories(rec);
        recording(rec, "a", 30);
        recording(rec, "b", 10);
        recording(rec, "c", 20);
        touch(rec / "loose.txt");
        // Ten years old, hence older than all the recordings: if loose files were candidates, this
        // one would go first.
        fs::last_write_time(rec / "loose.txt",
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));
        cleaner.component->set_free_space_query(
            [this](const fs::path& path)
            {
                queried.push_back(path);
                std::uint64_t free = base_free;
                // A name counts as freed space when it was created here and is now gone. "d" is
                // not in created, so its absence adds nothing. With "b" and "c" removed the answer
                // is 10 + 200 = 210 MB.
                for (const char* name : {"a", "b", "c", "d"})
                    if (created.count(name) && !fs::exists(rec / name))
                        free += 100 * megabyte;
                remaining_at_query.push_back(remaining());
                return free;
            });
    }

    // Without paths the cleaner gets rec alone. The tests call this before run, because the
    // component takes its paths over when it is initialized.
    void configure(std::uint64_t minimum, std::vector<fs::path> paths = {})
    {
        if (paths.empty())
            paths = {rec};
        std::vector<keldo::cmp::Property_value> values;
        for (const auto& p : paths)
            values.push_back(keldo::cmp::make_directory_path(p));
        cleaner.component->properties().get_property("cleanup_paths")->set_values(values);
        cleaner.set("minimum_disk_space", keldo::cmp::File_size{minimum});
    }

    // The names are tried in a fixed order, so the result does not depend on how the file system
    // lists them: "ac" means that just "b" is gone.
    std::string remaining() const
    {
        std::string names;
        for (const char* name : {"a", "b", "c", "d"})
            if (fs::exists(rec / name))
                names += name;
        return names;
    }

    // The order of the members matters. rec is built from folder, and cleaner comes last so that
    // it is destroyed first, while the members its query uses still exist.
    keldo::test::Temporary_folder folder;
    const fs::path rec = folder.path() / "rec";
    const std::set<std::string> created = {"a", "b", "c"};
    std::uint64_t base_free = 10 * megabyte;
    std::vector<fs::path> queried;
    std::vector<std::string> remaining_at_query;
    Builtin_harness<Disk_cleaner_component> cleaner{"cleaner1"};
};

TEST_F(Cleaner, RemovesOldestFirstUntilTheMinimumIsReached)
{
    // Free space goes from 10 to 110 MB with "b" and to 210 MB with "c", which reaches 200, so "a"
    // stays.
    configure(200 * megabyte);
    cleaner.run();
    EXPECT_TRUE(cleaner.deliver("disk_usage", report({{folder.path(), 10 * megabyte}})));
    EXPECT_EQ(remaining(), "a");
    // Checked before the first removal and after each one.
    EXPECT_EQ(remaining_at_query, (std::vector<std::string>{"abc", "ac", "a"}));
    EXPECT_TRUE(fs::exists(rec / "loose.txt"));
}

TEST_F(Cleaner, NeverRemovesTheDirectoryBeingRecordedIntoAndLogsEachRemoval)
{
    const auto manager = keldo::util::rec::Recording_manager::instance();
    manager->set_limits(rec, keldo::util::rec::Recording_manager::default_maximum_size_per_writer,
                        keldo::util::rec::Recording_manager::default_maximum_total_recording_size, 1.0);
    // The scoped connection keeps the writer attached until the test ends.
    const boost::signals2::scoped_connection writer =
        manager->attach_writer(rec, [](const std::shared_ptr<keldo::util::rec::Recording_message>&) {});
    manager->start_recording();
    ASSERT_EQ(manager->recording_state(), keldo::util::rec::Recording_manager::recording);
    fs::path current;
    // The recording manager picks the directory name itself, so the new directory is found as the
    // one that the fixture did not create.
    for (const auto& entry : fs::directory_iterator(rec))
        if (entry.is_directory() && !created.count(entry.path().filename().string()))
            current = entry.path();
    ASSERT_FALSE(current.empty());
    // The oldest of all, so that it would be the first to go.
    touch(current / "take.dat");
    fs::last_write_time(current, fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650));

    // More than removing everything frees.
    configure(400 * megabyte);
    cleaner.run();
    Captured_log log;
    cleaner.deliver("disk_usage", report({{folder.path(), 10 * megabyte}}));
    EXPECT_TRUE(fs::exists(current / "take.dat"));
    EXPECT_EQ(remaining(), "");
    for (const char* name : {"a", "b", "c"})
        EXPECT_TRUE(
            log.contains("Disk_cleaner_component: deleted \"" + (rec / name).string() + "\" (2 entries)."))
            << name;

    // Once the recording has stopped its directory is data like any other.
    manager->stop_recording();
    cleaner.deliver("disk_usage", report({{folder.path(), 10 * megabyte}}));
    EXPECT_FALSE(fs::exists(current));
    EXPECT_TRUE(log.contains("Disk_cleaner_component: deleted \"" + current.string() + "\" (2 entries)."));
    manager->release_location(rec);
}

// The comparison is strict: exactly 50 MB is enough, one byte less is not. The reported number
// decides whether to start, since the query would answer 10 MB in both cases. Once started, the
// query decides when to stop: removing "b" gives 110 MB.
TEST_F(Cleaner, TriggersOnlyBelowTheMinimum)
{
    configure(50 * megabyte);
    cleaner.run();
    cleaner.deliver("disk_usage", report({{folder.path(), 50 * megabyte}}));
    EXPECT_EQ(remaining(), "abc");
    cleaner.deliver("disk_usage", report({{folder.path(), 50 * megabyte - 1}}));
    EXPECT_EQ(remaining(), "ac");
}

TEST_F(Cleaner, MinimumZeroNeverDeletes)
{
    configure(0);
    cleaner.run();
    cleaner.deliver("disk_usage", report({{folder.path(), 0}}));
    EXPECT_EQ(remaining(), "abc");
    // With a minimum of zero the cleaner does not even ask for the free space.
    EXPECT_TRUE(queried.empty());
}

TEST_F(Cleaner, NeverRemovesLooseFilesOrTheCleanupPaths)
{
    // Unreachable: everything removable goes, the roots and the loose file stay.
    const fs::path inner = rec / "inner";
    fs::create_directories(inner);
    recording(inner, "x", 5);
    // A link back to a cleanup path from inside it must neither send the cleaner round in circles
    // nor cost the root itself.
    fs::create_directory_symlink(rec, rec / "loop");
    // inner is a child of rec and a cleanup path too. It is kept as a root while its own child "x"
    // is removed.
    configure(1000 * megabyte, {rec, inner});
    cleaner.run();
    cleaner.deliver("disk_usage", report({{folder.path(), 0}}));
    EXPECT_EQ(remaining(), "");
    EXPECT_TRUE(fs::exists(rec / "loose.txt"));
    EXPECT_TRUE(fs::is_directory(inner));
    EXPECT_FALSE(fs::exists(inner / "x"));
    EXPECT_TRUE(fs::is_directory(rec));
}

TEST_F(Cleaner, SkipsADirectoryItCannotRemove)
{
    Unremovable stuck(rec / "b");
    if (!stuck.active())
        GTEST_SKIP() << "no way to make a directory unremovable here";
    // "b" is the oldest and is tried first. As it stays, both "c" and "a" have to go to get from
    // 10 to 210 MB, which shows that the cleaner carries on after a failure.
    configure(200 * megabyte);
    cleaner.run();
    Captured_log log;
    EXPECT_TRUE(cleaner.deliver("disk_usage", report({{folder.path(), 0}})));
    EXPECT_TRUE(fs::exists(rec / "b"));
    EXPECT_EQ(remaining(), "b");
    bool logged = false;
    // Finding the text at position 0 tests for a prefix, as the rest of the line is the reason for
    // the failure.
    for (const auto& line : log.messages())
        logged = logged || line.find("Disk_cleaner_component: cannot remove \"" + (rec / "b").string()) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(Cleaner, OnlyCleanupPathsOnTheReportedDisk)
{
    const fs::path elsewhere = folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // Dated 1 s, "z" is older than the recordings in rec and would go first if its folder were
    // taken to be on the reported disk.
    recording(elsewhere, "z", 1);
    configure(1000 * megabyte, {elsewhere, rec});
    cleaner.run();
    // A sibling folder of the cleanup path is another disk.
    cleaner.deliver("disk_usage", report({{folder.path() / "rec2", 0}}));
    EXPECT_EQ(remaining(), "abc");
    EXPECT_TRUE(fs::exists(elsewhere / "z"));
    // The reported path may carry a trailing separator.
    cleaner.deliver("disk_usage", report({{rec.string() + "/", 0}}));
    EXPECT_EQ(remaining(), "");
    EXPECT_TRUE(fs::exists(elsewhere / "z"));
}

TEST_F(Cleaner, ASecondReportOfTheSameVolumeRemovesNothingBeyondTheMinimum)
{
    configure(150 * megabyte);
    cleaner.run();
    // Both entries cover rec and claim 0 bytes free. The first removes "b" and "c" and reaches 210
    // MB. For the second the query already answers 210, so "a" stays; going by the reported 0
    // would have cost it too.
    cleaner.deliver("disk_usage", report({{folder.path(), 0}, {rec, 0}}));
    EXPECT_EQ(remaining(), "a");
}

TEST_F(Cleaner, KeepsWorkingAfterFileSystemErrors)
{
    configure(100 * megabyte, {folder.path() / "missing", rec});
    cleaner.run();
    Captured_log log;
    // The missing cleanup path is logged; the other one is still cleaned.
    EXPECT_TRUE(cleaner.deliver("disk_usage", report({{folder.path(), 0}})));
    // Removing "b" gives 110 MB, enough for the minimum of 100.
    EXPECT_EQ(remaining(), "ac");
    EXPECT_FALSE(log.lines().empty());

    // A failing space query of one disk does not stop the next entry.
    const fs::path bad = folder.path() / "bad";
    cleaner.component->set_free_space_query(
        [&](const fs::path& path) -> std::uint64_t
        {
            if (path == bad)
                throw fs::filesystem_error("space", path, std::make_error_code(std::errc::io_error));
            // This query answers 0 until "c" is gone and plenty afterwards. "c" is now the oldest
            // one left, so a single removal ends the cleanup and "a" stays.
            return fs::exists(rec / "c") ? 0 : 1000 * megabyte;
        });
    EXPECT_TRUE(cleaner.deliver("disk_usage", report({{bad, 0}, {folder.path(), 0}})));
    EXPECT_EQ(remaining(), "a");
    bool logged = false;
    for (const auto& line : log.messages())
        logged = logged ||
                 (line.find("Disk_cleaner_component: ") == 0 && line.find(bad.string()) != std::string::npos);
    EXPECT_TRUE(logged);
}

TEST_F(Cleaner, CpuReportsAndOtherMessagesChangeNothing)
{
    // The minimum is out of reach, so taking this message for a disk report would remove the
    // recordings.
    configure(1000 * megabyte);
    cleaner.run();
    pbc::BaseType cpu;
    cpu.set_sourceid("status");
    cpu.add_systeminfo()->set_cpuusage(50.0f);
    cleaner.deliver("disk_usage", safe_message(cpu));
    EXPECT_EQ(remaining(), "abc");
}

TEST_F(Cleaner, NoCandidatesIsADebugLine)
{
    const fs::path empty = folder.path() / "empty";
    fs::create_directories(empty);
    configure(1000 * megabyte, {empty});
    cleaner.run();
    Captured_log log;
    cleaner.deliver("disk_usage", report({{folder.path(), 0}}));
    EXPECT_TRUE(log.contains("Disk_cleaner_component: no candidates to delete"));
}

TEST_F(Cleaner, NewPathsAfterInitializingAgain)
{
    const fs::path other = folder.path() / "other";
    fs::create_directories(other);
    recording(other, "y", 1);
    configure(1000 * megabyte);
    ASSERT_TRUE(cleaner.initialize());
    // The paths change after the first initialization, and run has to take up the new list. If the
    // old one were still in use, the unreachable minimum would empty rec.
    configure(1000 * megabyte, {other});
    cleaner.run();
    cleaner.deliver("disk_usage", report({{folder.path(), 0}}));
    EXPECT_EQ(remaining(), "abc");
    EXPECT_FALSE(fs::exists(other / "y"));
}

TEST(Disk_cleaner, UnknownPolicyFailsInitialization)
{
    Builtin_harness<Disk_cleaner_component> cleaner;
    const auto policy = cleaner.component->properties().get_property("cleanup_policy");
    EXPECT_EQ(std::get<std::string>(policy->get_value()),
              "keldo::cmp::msg::Earliest_modification_date_policy");
    ASSERT_NE(policy->valid_values(), nullptr);
    EXPECT_EQ(policy->valid_values()->entries().at(0).description.str(),
              "Delete data with oldest modification date first.");
    // The property itself refuses a value outside its choices. To get one in, the whole property
    // is replaced below by one with an empty range, so initialize has to make its own check.
    EXPECT_THROW(policy->set_value(std::string("other")), keldo::cmp::Bad_property_value);
    // A stored value outside the choices (as an older pipeline file may hold).
    cleaner.component->set_property(
        "cleanup_policy", std::make_unique<keldo::cmp::Property>(
                              "Cleanup Policy", "", keldo::cmp::Property_value(std::string("other")),
                              keldo::cmp::Property_value_range(), keldo::cmp::Property_dependencies(),
                              keldo::cmp::Property_attributes(), keldo::cmp::Property_attributes(),
                              keldo::cmp::Property::single));
    Captured_log log;
    EXPECT_FALSE(cleaner.initialize());
    EXPECT_TRUE(log.contains("Disk_cleaner_component: invalid policy \"other\""));
}

// A new cleaner points at the recordings folder but has a minimum of 0, so it deletes nothing
// until a minimum is set.
TEST(Disk_cleaner, DefaultsToTheRecordingsFolderOfTheUser)
{
    Builtin_harness<Disk_cleaner_component> cleaner;
    const auto paths = cleaner.component->properties().get_property("cleanup_paths")->get_values();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(std::get<keldo::cmp::Directory_path>(paths[0]).path,
              keldo::util::app::organisation_folder() / "Recordings");
    EXPECT_EQ(std::get<keldo::cmp::File_size>(
                  cleaner.component->properties().get_property("minimum_disk_space")->get_value())
                  .bytes,
              0u);
}

} // namespace
