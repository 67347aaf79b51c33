// The system status grabber inside a pipeline run by the synchronous scheduler
// engine: its disk figures for "/" against df, and its CPU figures.
#include "../builtin_pipeline_fixture.h"

#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/component/component_outputs.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace keldo::test;
namespace pbc = keldo::pb::container::v1;

const std::string grabber_type = "keldo::cmp::msg::System_status_grabber";

// The sizes are in bytes and are meaningful only when ok is true; a failure at any step of
// df_root() leaves ok false.
struct Df_reading
{
    bool ok = false;
    unsigned long long size = 0;
    unsigned long long available = 0;
};

// "df -B1 /": the second line holds the file system, its size, used and
// available bytes.
Df_reading df_root()
{
    Df_reading reading;
    // Error output is discarded, so a failing df shows up through its exit status and not as text
    // mixed into the reading.
    FILE* pipe = popen("df -B1 / 2>/dev/null", "r");
    if (!pipe)
        return reading;
    std::string text;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    // The output has been read to its end by now, so df is not held up by a full pipe. A status
    // other than 0 means that df failed or could not be run, and whatever it printed is ignored.
    if (pclose(pipe) != 0)
        return reading;
    std::istringstream lines(text);
    std::string header, line;
    std::getline(lines, header);
    std::getline(lines, line);
    std::istringstream fields(line);
    std::string filesystem;
    unsigned long long used = 0;
    // The used bytes are read just to step over that column. With no second line the extraction
    // fails at the first field and ok stays false.
    if (fields >> filesystem >> reading.size >> used >> reading.available)
        reading.ok = true;
    return reading;
}

// Compares before subtracting because unsigned subtraction wraps: 3 - 5 would give a huge number,
// while this gives 2.
unsigned long long distance(unsigned long long a, unsigned long long b)
{
    return a > b ? a - b : b - a;
}

using Status_pipeline = Engine_test;

TEST_F(Status_pipeline, disk_figures_of_root_agree_with_df_and_cpu_figures_are_percentages)
{
    // The short intervals, 0.2 s for both measurements with a CPU step of 0.05 s, let disk and CPU
    // figures arrive soon after the start.
    const auto engine = build_builtin_engine(
        v2_pipeline(component(1, "status", grabber_type,
                              property("disk_space_measurement_interval", "0.2") +
                                  property("cpu_usage_measurement_interval", "0.2") +
                                  property("cpu_usage_measurement_timestep", "0.05")) +
                    component(2, "sink", sink_type()) + connection(1, "output-pipe", 2, "input")));
    ASSERT_NE(engine, nullptr);
    const auto grabber = any_component(*engine, "status");
    ASSERT_NE(grabber, nullptr);
    Component_outputs sent(*grabber);

    // One df reading before the start and one after the stop bracket the grabber's own
    // measurements.
    const auto first = df_root();
    ASSERT_TRUE(first.ok) << "df -B1 / gave no reading";
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    // Looks through the messages sent so far for disk figures (true) or for a CPU usage (false).
    // The two may come in different messages, so the wait below asks for both separately.
    const auto has = [&](bool disk)
    {
        for (const auto& message : sent.on("output-pipe"))
        {
            const auto container = container_of(message);
            if (container.systeminfo_size() != 1)
                continue;
            if (disk ? container.systeminfo(0).diskspaceinfo_size() > 0 : container.systeminfo(0).has_cpuusage())
                return true;
        }
        return false;
    };
    EXPECT_TRUE(wait_until([&] { return has(true) && has(false); }));
    engine->stop();
    const auto second = df_root();
    ASSERT_TRUE(second.ok);

    // Space on "/" changes under other programs: allow the change between
    // the two df readings, and at least 1% of the size.
    const unsigned long long slack =
        std::max(distance(first.available, second.available), first.size / 100);
    // Counts the figures that were really checked. Without the counters, messages holding neither
    // kind would let the loop below pass without testing anything.
    int disks = 0;
    int cpus = 0;
    for (const auto& message : sent.on("output-pipe"))
    {
        const auto container = container_of(message);
        EXPECT_EQ(container.sourceid(), "status");
        // Stops the test before systeminfo(0) would be read from an empty list.
        ASSERT_EQ(container.systeminfo_size(), 1);
        const auto& info = container.systeminfo(0);
        for (const auto& space : info.diskspaceinfo())
        {
            ++disks;
            EXPECT_EQ(space.path(), "/");
            // The capacity should not move with use, so it gets a fixed 1% and not the slack meant
            // for the available space.
            EXPECT_LE(distance(space.capacity(), first.size), first.size / 100) << "capacity " << space.capacity();
            // For a size of 100 GB and available readings of 40 GB and 37 GB the slack is 3 GB;
            // had the second reading been 39.5 GB, the 1% floor of 1 GB would apply.
            EXPECT_LE(distance(space.available(), first.available), slack) << "available " << space.available();
            // A file system can hold back blocks from ordinary users. These count as free but not
            // as available, hence the order available, free, capacity.
            EXPECT_LE(space.available(), space.free());
            EXPECT_LE(space.free(), space.capacity());
        }
        if (info.has_cpuusage())
        {
            ++cpus;
            EXPECT_GE(info.cpuusage(), 0.0f);
            EXPECT_LE(info.cpuusage(), 100.0f);
            // A total usage has to come with at least one entry per processor list, otherwise the
            // loop below would check nothing.
            EXPECT_GT(info.cpu_size(), 0);
            for (const auto& cpu : info.cpu())
            {
                SCOPED_TRACE(cpu.label());
                EXPECT_GE(cpu.processing(), 0.0);
                EXPECT_LE(cpu.processing(), 100.0);
            }
        }
    }
    EXPECT_GT(disks, 0);
    EXPECT_GT(cpus, 0);
}

} // namespace
