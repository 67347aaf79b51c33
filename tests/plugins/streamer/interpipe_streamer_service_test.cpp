// The interpipe streamer in the real keldo_system_service: counted frames go
// through it into a GStreamer pipeline that the GStreamer extension launches
// beside the service's pipeline, come back flipped and reach a counting sink.
#include "interpipe_support.h"

#include "support/component/pipeline_text.h"
#include "support/data/fixture_frames.h"
#include "support/service/controlled_service_test.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace keldo::test
{
namespace
{
namespace fs = std::filesystem;

// The four macros name the tools and the schema folder handed to the base fixture, which also
// supplies folder_, start() and client().
class Interpipe_streamer_service : public Controlled_service_test
{
  protected:
    Interpipe_streamer_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // The streamer and the two fixtures in a search path of the test's own.
    fs::path plugins() const
    {
        // fs::copy_file throws when its target exists, so call plugins() once per test folder;
        // create_directories alone would tolerate a second call.
        const fs::path folder = folder_.path() / "plugins";
        fs::create_directories(folder);
        // Both ends of each copy build the file name the same way, for example
        // keldo_cmp_plg_test_frame_source.so; a fixture missing from this list is not in the
        // folder given to the service.
        for (const auto& [from, name] : std::vector<std::pair<fs::path, std::string>>{
                 {KELDO_TEST_PLUGIN_DIR, "streamer_interpipe"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_frame_source"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_counting_sink"}})
            fs::copy_file(from / ("keldo_cmp_plg_" + name + ".so"),
                          folder / ("keldo_cmp_plg_" + name + ".so"));
        return folder;
    }
};

TEST_F(Interpipe_streamer_service, frames_return_flipped_with_the_metadata_of_their_own_input)
{
    // One text ties the two pipelines together. The launched pipeline listens to flip7_sink and
    // publishes as flip7_src, the component gets it as its ID and as instance_id, and the outputs
    // must carry it as their source ID.
    const std::string id = "flip7";
    // At Debug for the sink link's trace lines.
    const auto service = start({"--v2-cmp-search-path", plugins().string(), "--v2-asynchronous-stopping",
                                "off", "--gst-launch",
                                "interpipesrc listen-to=" + id +
                                    "_sink is-live=true ! queue ! videoflip video-direction=horiz ! "
                                    "interpipesink name=" +
                                    id + "_src"},
                               "Debug");
    const fs::path received = folder_.path() / "received.bin";
    const fs::path file = folder_.path() / "interpipe.kdp";
    // The sink link drops the first frames, which have no metadata, and,
    // when bursts of frames larger than the appsrc's byte limit fill its
    // waiting queue, frames of the bursts.
    constexpr int sent = 600;
    // The connections run 1 to 2 to 3, so the sink's file holds only what left the streamer's src
    // pipe. The stream_index text "1,2,3" is one value, and the checks below expect it back as one
    // entry, not as three.
    write_pipeline_file(
        file, v2_pipeline(component(1, "source", "keldo::test::plg::Frame_source",
                                    property("frames", std::to_string(sent)) + property("burst", "40") +
                                        property("bare", "5") + property("delay_ms", "1500") +
                                        property("period_ms", "100")) +
                          component(2, id, "keldo::cmp::plg::streamer::interpipe::Interpipe_streamer",
                                    property("instance_id", id) + property("stream_index", "1,2,3")) +
                          component(3, "sink", "keldo::test::plg::Counting_sink",
                                    property("path", received.string())) +
                          connection(1, "output", 2, "sink") + connection(2, "src", 3, "input")));
    const auto set = client({"set_pipeline:1:" + file.string()});
    ASSERT_TRUE(contains(set[0], R"("errors": [])")) << set[0] << service->output();
    ASSERT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])")) << service->output();

    // Until the last burst has had its time to come back.
    std::size_t count = 0;
    // Settled means two successive counts that are equal and above zero, with at least 1.5 s
    // between them. Counts of 0, 0, 180, 310, 310 end the wait at the fifth call. Without the test
    // for zero, the still empty file would pass at the first call, since count starts at 0.
    ASSERT_TRUE(wait_until(
        [&]
        {
            // The sink may be writing while the file is read here; counted_messages() leaves out a
            // record whose end has not arrived yet.
            const std::size_t now = counted_messages(received).size();
            const bool settled = now > 0 && now == count;
            count = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return settled;
        },
        std::chrono::seconds(60)))
        << service->output();
    ASSERT_TRUE(contains(client({"request:53:3"})[0], R"("errors": [])"));

    // Read afresh after the last request was answered, so the checks do not rest on a count taken
    // while polling.
    const auto messages = counted_messages(received);
    ASSERT_GT(messages.size(), 50u) << service->output();
    const std::string output = service->output();
    // The position found here is where the next search starts, so the test fixes the order too:
    // the line about caps must follow the one about metadata. If the first line is absent, the
    // second search starts at npos and fails as well.
    const auto no_metadata = output.find("Interpipe: NO META DATA\n");
    EXPECT_NE(no_metadata, std::string::npos);
    EXPECT_NE(output.find("Interpipe: Got no caps\n", no_metadata), std::string::npos);
    // How many frames of a burst are dropped depends on timing, so only bounds can be tested: more
    // than 50, and fewer than the 600 sent because the first frames are always lost.
    EXPECT_LT(messages.size(), static_cast<std::size_t>(sent));
    std::set<long> counters;
    for (const auto& message : messages)
    {
        const auto counter = sensor_counter(message);
        SCOPED_TRACE(counter);
        EXPECT_EQ(message.sourceid(), id);
        ASSERT_EQ(message.data_size(), 1);
        const auto& data = message.data(0);
        // The mirrored picture proves that the frame went through videoflip and was not passed
        // straight from sink to src.
        EXPECT_TRUE(fixture_frame_flipped(data.buffer()));
        const auto frame_counter = fixture_frame_counter(data.buffer());
        ASSERT_TRUE(frame_counter);
        // The left side is read from the returned picture, the right side from the sensor attached
        // to it. If a dropped frame's metadata stayed in line, every later pair would shift, and
        // frame 8 would carry counter 7.
        EXPECT_EQ(static_cast<long>(*frame_counter), counter) << "the sensors of another input";
        EXPECT_EQ(geographic_texts(message.coordinates()),
                  std::vector<std::string>{"fix " + std::to_string(*frame_counter)});
        EXPECT_EQ(time_formats(data.coordinates()), utc_pts_dts);
        ASSERT_EQ(data.streamindices_size(), 1);
        EXPECT_EQ(data.streamindices(0), "1,2,3");
        EXPECT_TRUE(data.metadata().has_codec());
        // insert() reports false for a counter already in the set, which is how a frame delivered
        // twice shows up.
        EXPECT_TRUE(counters.insert(counter).second) << "returned twice";
    }
    EXPECT_TRUE(std::is_sorted(counters.begin(), counters.end()));
    // A failed ASSERT has already left the test, so this prints the service's output after failed
    // EXPECTs only.
    if (HasFailure())
        std::cerr << service->output();
}

} // namespace
} // namespace keldo::test
