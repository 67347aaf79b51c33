// The Ladybug Grabber in the real service, recorded by a File Writer and read
// back with Python's protobuf: the time coordinates, the codec description
// and the fall-back stream indices, with frames arriving all through an
// exposure adjustment's wait.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "pgr_fixture.h"
#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/built_client.h"
#include "support/service/recorded_camera_test.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Ladybug_grabber_service = With_built_client<Recorded_camera_test>;

// Empty parts between separators are kept, but std::getline gives no part after a trailing
// separator, and an empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

TEST_F(Ladybug_grabber_service, records_frames_with_their_three_times_and_the_ladybug_description)
{
    Ladybug_bus bus("camera serial=42 kind=3 columns=32 rows=24 rate=20 cycle_seconds=10 cycle_count=4000 "
                    "cycle_offset=1536\n");
    // Three stream indices instead of six, chosen to bring about the warning checked below and the
    // default indices in the recorded frames.
    const fs::path pipeline = write_camera_pipeline(component(
        1, "camera", "keldo::cmp::plg::pgr::grabber::Ladybug_grabber", property("stream_index", "1,2,3")));
    ASSERT_FALSE(HasFailure());

    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    EXPECT_TRUE(accepted("set_pipeline:1:" + pipeline.string())) << service->output();
    // Wait until the pipeline is initialized before sending the requests, which act on its state.
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    EXPECT_TRUE(accepted("request:63:3")) << service->output();
    EXPECT_TRUE(accepted("request:50:2")) << service->output();
    // Past the first adjustment step's 5 s wait.
    std::this_thread::sleep_for(6500ms);
    EXPECT_TRUE(accepted("request:64:4")) << service->output();
    // The recording is read after the service has ended with code 0, so the File Writer is no
    // longer writing to it.
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    EXPECT_TRUE(
        contains(service->output(), "Invalid stream indices for \"camera\". Using defaults \"1,2,3,4,5,6\""))
        << service->output();

    ASSERT_FALSE(data_file().empty()) << service->output();
    // The Python reader prints one line per recorded frame with 11 fields parted by blanks. Commas
    // part the coordinates within a field, and slashes the parts of one coordinate.
    const auto lines = command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_GRABBED_READER +
                                            " " + KELDO_TEST_PROTOC + " " + KELDO_TEST_PROTO_ROOT + " '" +
                                            data_file().string() + "'");
    // A low limit on purpose: 20 frames a second over 6.5 s would be about 130, and a slow machine
    // may record fewer.
    ASSERT_GE(lines.size(), 40u) << service->output();
    std::uint64_t first_utc = 0, last_utc = 0, largest_gap = 0;
    std::uint64_t previous_count = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i]);
        const auto fields = split(lines[i], ' ');
        ASSERT_EQ(fields.size(), 11u);
        const auto container = split(fields[0], ',');
        ASSERT_EQ(container.size(), 3u);
        const auto utc = split(container[0], '/');
        EXPECT_EQ(utc[1] + "/" + utc[2] + "/" + utc[3], "1/1/-"); // Grabber, UtcEpoch
        // The first frame has the bus's cycle counters; later ones move on.
        if (i == 0)
        {
            // The bus's counters in microseconds: 10 s, 4000 cycles of 125 and half a cycle (1536
            // of 3072) give 10000000 + 500000 + 62.
            EXPECT_EQ(container[1], "10500062/2/6/-");
            EXPECT_EQ(container[2], "10500062/2/6/128000000");
        }
        // Both bus coordinates of a frame come from the same counters, so their stamps agree in
        // later frames too, where the value itself is not known beforehand.
        EXPECT_EQ(split(container[1], '/')[0], split(container[2], '/')[0]);
        const auto item = split(fields[1], ',');
        ASSERT_EQ(item.size(), 2u);
        // The item repeats the UTC stamp of its container, so the two must not be taken from
        // separate readings of the clock.
        EXPECT_EQ(item[0], utc[0] + "/1/1/0");
        const auto count = split(item[1], '/');
        EXPECT_EQ(count[1] + "/" + count[2] + "/" + count[3], "2/3/0"); // Device, Count
        if (i > 0)
        {
            // The frame count goes up by exactly one, so a frame lost or recorded twice fails
            // here. The first frame has nothing to compare with, and its number is left open.
            EXPECT_EQ(std::stoull(count[0]), previous_count + 1);
        }
        previous_count = std::stoull(count[0]);
        EXPECT_EQ(fields[2], "3-131072--1--1--1");
        // The six defaults, not the three indices of the pipeline: the fall-back reaches the
        // recording and not just the log.
        EXPECT_EQ(fields[3], "1|2|3|4|5|6");
        EXPECT_EQ(fields[4], "1/128000000");
        EXPECT_EQ(fields[5], "20");
        EXPECT_EQ(fields[6], "131072");
        EXPECT_EQ(fields[7], "1");
        EXPECT_EQ(fields[8], "32x24");
        // One byte per sample for six sensors of 32 by 24: 4608 bytes.
        EXPECT_EQ(fields[10], std::to_string(6 * 32 * 24));
        const std::uint64_t stamp = std::stoull(utc[0]);
        // The stamps are unsigned. If one were earlier than the stamp before it, the difference
        // would wrap to a huge gap and fail the limit at the end.
        if (i == 0)
            first_utc = stamp;
        else
            largest_gap = std::max(largest_gap, stamp - last_utc);
        last_utc = stamp;
    }
    // Frames came all the time, also while an adjustment step waited 5 s.
    EXPECT_GT(last_utc - first_utc, 5500000u);
    // Frames are due 50000 us apart, so the limit leaves room for ten frame times. An adjustment
    // that held up the frames during its 5 s wait would leave a gap of about 5000000 us.
    EXPECT_LT(largest_gap, 500000u);
}

} // namespace
} // namespace keldo::test
