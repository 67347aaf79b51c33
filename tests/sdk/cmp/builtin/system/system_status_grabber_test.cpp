/*
 * Checks the disk and CPU reports that System_status_grabber sends unprompted on one output pipe.
 * It measures in the background on two independent schedules, so the tests set properties before
 * run and then poll with wait_until rather than expect results at once. The fixture makes both
 * intervals long, which leaves one report of each kind per run, and a test shortens the interval
 * it is about. The messages helper sorts the reports by kind.
 */
#include "keldo/cmp/builtin/system_status_grabber.h"

#include "sdk/cmp/builtin/builtin_harness.h"
#include "support/captured_log.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace
{

using keldo::cmp::builtin::System_status_grabber;
using keldo::test::Builtin_harness;
using keldo::test::Captured_log;
using keldo::test::container_of;
using keldo::test::wait_until;
namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;

// Whether a message is a CPU measurement (else a disk one).
bool is_cpu(const pbc::BaseType& base_type)
{
    // The count is checked first so that the first entry exists when it is read. Presence of the
    // field decides, not its value, so a load of 0 percent is still a CPU report.
    return base_type.systeminfo_size() == 1 && base_type.systeminfo(0).has_cpuusage();
}

struct Grabber : testing::Test
{
    Grabber()
    {
        grabber.set("disk_space_measurement_interval", 3600.0).set("cpu_usage_measurement_interval", 3600.0);
    }
    // Stops the background work while all members still exist, also when a failed assertion has
    // ended the test early.
    ~Grabber() override { grabber.stop(); }

    // Replaces the whole list, including the default "/".
    void set_paths(const std::vector<fs::path>& paths)
    {
        std::vector<keldo::cmp::Property_value> values;
        for (const auto& p : paths)
            values.push_back(keldo::cmp::make_directory_path(p));
        grabber.component->properties().get_property("disk_space_paths")->set_values(values);
    }

    // Returns copies of the reports so far in the order sent. It may be called again and again
    // while the component keeps sending, as the wait conditions do.
    std::vector<pbc::BaseType> messages(bool cpu) const
    {
        std::vector<pbc::BaseType> result;
        for (const auto& m : grabber.outputs.on("output-pipe"))
        {
            auto base_type = container_of(m);
            if (is_cpu(base_type) == cpu)
                result.push_back(std::move(base_type));
        }
        return result;
    }

    keldo::test::Temporary_folder folder;
    Builtin_harness<System_status_grabber> grabber{"status1"};
};

TEST_F(Grabber, MeasuresTheDiskSpaceOfTheExistingPaths)
{
    const fs::path missing = folder.path() / "later";
    set_paths({folder.path(), missing, "/"});
    Captured_log log;
    grabber.run();
    // Checked right after run without waiting, so the missing path has to be reported by the time
    // run returns.
    EXPECT_TRUE(log.contains("Path '" + missing.string() + "' not found."));
    ASSERT_TRUE(wait_until([&] { return messages(false).size() == 1 && messages(true).size() == 1; }));

    const auto disk = messages(false)[0];
    EXPECT_EQ(disk.sourceid(), "status1");
    ASSERT_EQ(disk.coordinates_size(), 1);
    EXPECT_EQ(disk.coordinates(0).mytype(), pbc::coordinates::Coordinate::Time);
    ASSERT_EQ(disk.systeminfo_size(), 1);
    const auto& spaces = disk.systeminfo(0).diskspaceinfo();
    // Three paths were set and two are reported, in the order of the list, with no entry for the
    // missing one.
    ASSERT_EQ(spaces.size(), 2);
    EXPECT_EQ(spaces[0].path(), folder.path().string());
    EXPECT_EQ(spaces[1].path(), "/");
    const auto real = fs::space(folder.path());
    // Capacity is fixed, while free space can change between the two readings, so the latter is
    // just checked for order: available, free, capacity.
    EXPECT_EQ(spaces[0].capacity(), real.capacity);
    EXPECT_LE(spaces[0].available(), spaces[0].free());
    EXPECT_LE(spaces[0].free(), spaces[0].capacity());
    EXPECT_FALSE(disk.systeminfo(0).has_cpuusage());
    EXPECT_EQ(disk.systeminfo(0).cpu_size(), 0);
}

TEST_F(Grabber, APathThatFailsIsLeftOutAndTheOthersAreMeasuredOnAndOn)
{
    // A link to itself: its status fails with ELOOP, which is no "not found".
    const fs::path loop = folder.path() / "loop";
    fs::create_symlink(loop, loop);
    set_paths({loop, folder.path()});
    grabber.set("disk_space_measurement_interval", 0.02);
    Captured_log log;
    grabber.run();
    // Five reports at the short interval show that the failing path does not end the schedule.
    ASSERT_TRUE(wait_until([&] { return messages(false).size() >= 5; }));
    for (const auto& disk : messages(false))
    {
        ASSERT_EQ(disk.systeminfo(0).diskspaceinfo_size(), 1);
        EXPECT_EQ(disk.systeminfo(0).diskspaceinfo(0).path(), folder.path().string());
    }
    int warnings = 0;
    int ended = 0;
    const std::string failure =
        "[System_status_grabber] Could not measure the disk space of '" + loop.string() + "': ";
    for (const auto& message : log.messages())
    {
        // rfind with position 0 tests whether the message starts with the text, and the result
        // adds 0 or 1.
        warnings += message.rfind(failure, 0) == 0;
        ended += message.rfind("Error while running the blocking runnable", 0) == 0;
    }
    // One warning for at least five failed measurements: the failure is not logged again on each
    // round.
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(ended, 0);
}

TEST_F(Grabber, MeasuresTheProcessors)
{
    grabber.set("cpu_usage_measurement_timestep", 0.01).run();
    ASSERT_TRUE(wait_until([&] { return messages(true).size() == 1; }));
    const auto cpu = messages(true)[0];
    EXPECT_EQ(cpu.sourceid(), "status1");
    const auto& info = cpu.systeminfo(0);
    // One entry is expected for each hardware thread, labelled from "0".
    EXPECT_EQ(static_cast<unsigned>(info.cpu_size()), std::thread::hardware_concurrency());
    EXPECT_EQ(info.cpu(0).label(), "0");
    EXPECT_GE(info.cpuusage(), 0.0f);
    EXPECT_LE(info.cpuusage(), 100.0f);
    EXPECT_EQ(info.diskspaceinfo_size(), 0);
}

// An empty list still yields a report: one system info without disk entries, which the helper
// counts as a disk report because it has no CPU usage.
TEST_F(Grabber, EmptyPathListGivesAnEmptyDiskReport)
{
    set_paths({});
    grabber.run();
    ASSERT_TRUE(wait_until([&] { return messages(false).size() == 1; }));
    const auto disk = messages(false)[0];
    ASSERT_EQ(disk.systeminfo_size(), 1);
    EXPECT_EQ(disk.systeminfo(0).diskspaceinfo_size(), 0);
}

TEST_F(Grabber, IntervalsThatAreNotPositiveRepeatWithoutWaiting)
{
    // NaN needs its own case because every ordered comparison with it is false, so a test for
    // "less than or equal to zero" alone would miss it.
    for (const double interval : {-1.0, std::numeric_limits<double>::quiet_NaN()})
    {
        Builtin_harness<System_status_grabber> fast;
        fast.set("disk_space_measurement_interval", interval)
            .set("cpu_usage_measurement_interval", 3600.0)
            .run();
        // The CPU schedule adds one report at most, so at least nine of the ten are disk reports.
        EXPECT_TRUE(wait_until([&] { return fast.outputs.count() >= 10; }));
        fast.stop();
    }
}

// Throws a string or an int. Neither derives from std::exception, so a handler for that type alone
// would let both through.
struct Failing_monitor : keldo::ext::hwmon::CPU_monitor_base
{
    explicit Failing_monitor(bool text) : text(text) {}
    keldo::ext::hwmon::CPU_usage measure(double) override
    {
        if (text)
            throw std::string("no counters");
        throw 42;
    }
    bool text;
};

TEST_F(Grabber, MonitorFailuresAreLoggedAndTheScheduleGoesOn)
{
    for (const bool text : {true, false})
    {
        SCOPED_TRACE(text);
        Builtin_harness<System_status_grabber> failing{"status2"};
        // The factory is set before run so that the failing monitor takes the place of the real
        // one. The lambda copies the flag and does not depend on the loop variable.
        failing.component->set_cpu_monitor_factory([text]
                                                   { return std::make_unique<Failing_monitor>(text); });
        const std::string line =
            text ? "[System_status_grabber] Failed to run CPU usage monitor:no counters"
                 : "[System_status_grabber] Unknown error trying to run CPU usage monitor.";
        Captured_log log;
        failing.set("disk_space_measurement_interval", 3600.0)
            .set("cpu_usage_measurement_interval", 0.01)
            .run();
        EXPECT_TRUE(wait_until(
            [&]
            {
                int count = 0;
                for (const auto& m : log.messages())
                    count += m == line;
                // Three equal lines show that the CPU schedule continues after a failure, and the
                // one output shows that the disk schedule is not affected.
                return count >= 3 && failing.outputs.count() >= 1;
            }));
        failing.stop();
        // Only the one disk report went out.
        EXPECT_EQ(failing.outputs.count(), 1u);
    }
}

// By default the root directory is measured, and the component declares no input pipe, as its
// measurements are started by its own schedules.
TEST(System_status_grabber, DefaultsAndDescription)
{
    Builtin_harness<System_status_grabber> grabber;
    const auto paths = grabber.component->properties().get_property("disk_space_paths")->get_values();
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(std::get<keldo::cmp::Directory_path>(paths[0]).path, fs::path("/"));
    const auto& info = System_status_grabber::component_info();
    EXPECT_EQ(info.processing_policy(), 2);
    EXPECT_TRUE(info.input_pipes().empty());
    EXPECT_EQ(info.output_pipes().count("output-pipe"), 1u);
    EXPECT_NE(info.icon().find("<title>system_status</title>"), std::string::npos);
}

} // namespace
