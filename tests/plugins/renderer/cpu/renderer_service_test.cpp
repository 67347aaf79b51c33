// The CPU renderer and the camera model in the real service: both listed
// among its components, and a recording of two raw RGB24 streams replayed by
// the File Reader through the renderer into a File Writer, whose frames equal
// the in-process renderer's output for the same set-up.
#include "camera_chain.h"
#include "renderer_setups.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"

#include "support/component/pipeline_text.h"
#include "support/data/raw_video.h"
#include "support/data/recording_files.h"
#include "support/service/built_client.h"
#include "support/service/replayed_chain.h"
#include "support/service/replayed_stage_test.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace
{
using namespace keldo;
using namespace keldo::test;
using namespace keldo::test::renderer;
namespace fs = std::filesystem;
namespace pbd = keldo::pb::container::v1::data;

const std::string renderer_type = "keldo::cmp::plg::renderer::cpu::Cpu_renderer";
const std::string camera_model_type = "keldo::cmp::plg::camera::model::Camera_model";

// The recording's bytes, its metadata and the expected pictures all use this size, so they have to
// agree on it.
constexpr int camera_width = 64;
constexpr int camera_height = 48;

// Values stay within 1 to 250: seed 0 starts 1, 14, 27 and seed 1 starts 2, 15, 28. The two
// streams therefore differ in every byte, and mixing them up would change the rendered picture.
std::string frame_bytes(int seed)
{
    std::string bytes(static_cast<std::size_t>(camera_width * camera_height * 3), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(1 + (i * 13 + static_cast<std::size_t>(seed)) % 250);
    return bytes;
}

class Renderer_service : public With_built_client<Replayed_stage_test>
{
  protected:
    // Both component types under test come from the built plugins, so their location is put on the
    // service's component search path.
    std::unique_ptr<Service_process> start_service()
    {
        return start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    }
};

TEST_F(Renderer_service, lists_both_components)
{
    auto service = start_service();
    // The failure messages below print at most the first 2000 characters of this answer.
    const std::string answer = component_plugins(std::chrono::seconds(30));
    EXPECT_TRUE(contains(answer, "PipelineComponentPlugins")) << answer.substr(0, 2000);
    EXPECT_TRUE(contains(answer, renderer_type)) << answer.substr(0, 2000);
    EXPECT_TRUE(contains(answer, camera_model_type)) << answer.substr(0, 2000);
    // Stopping is part of the test: after SIGTERM the service has to exit by itself with code 0.
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Renderer_service, renders_a_replayed_recording_of_two_streams)
{
    const fs::path input_root = folder_.path() / "in";
    const fs::path output_root = folder_.path() / "out";
    fs::create_directories(output_root);

    // One container a stream and frame: stream 1 then stream 2, three times.
    write_take(
        input_root / "take", "cameras", 6,
        [](int i)
        {
            // The builder stamps the container with the time the index needs.
            keldo::cmp::builtin::Base_type_builder builder(i % 2 == 0 ? "1" : "2");
            builder.set_source_id("camera");
            // The seed follows the same parity as the stream key: containers 0, 2 and 4 carry key
            // 1 with seed 0, the others key 2 with seed 1. The expected picture below relies on
            // this pairing.
            builder.add_data_bytes(frame_bytes(i % 2));
            auto base = builder.take_container();
            // The builder was given only bytes, so the format and size are added to the finished
            // container's one data item.
            set_raw_video(*base->mutable_data(0), pbd::VideoCodecProperties::PIX_FMT_RGB24, camera_width,
                          camera_height);
            return base;
        },
        std::chrono::milliseconds(2));

    auto first = fisheye_view(m::Euler{0, 0.3, 0.15, -0.2}, "keldo:/pipe?streams=1");
    auto second = fisheye_view(m::Euler{0, -1.2, 0.0, 0.0}, "keldo:/pipe?streams=2");
    // The expected image below has to be created with this same size.
    m::Setup setup = setup_of({first, second}, m::Size{160, 100});
    const fs::path setup_file = folder_.path() / "setup.json";
    {
        prj::Setup_message_builder builder;
        std::ofstream(setup_file) << prj::setup_to_json(builder.build(setup));
    }

    // Only the file property is set on the renderer, so its stream_index keeps the default "1",
    // which is the index checked on the written frames.
    const std::string settings =
        replayed_stage_settings(input_root, "cameras", property("interval_duration", "0.01"),
                                {"renderer", renderer_type, property("file", setup_file.string())}, "frames",
                                output_root);
    fs::path directory;
    // A fatal assertion inside a helper ends only that helper. The wrapper stops the test as well,
    // before the directory that replay fills in is used. Six containers on two streams make three
    // frames.
    ASSERT_NO_FATAL_FAILURE(
        replay(settings, "renderer", output_root, "frames", 3, std::chrono::seconds(60), directory));

    // One picture serves for all records, because each of the three pairs in the recording holds
    // the same bytes.
    keldo::cmp::plg::renderer::cpu::Output_image expected(160, 100);
    const auto a = frame_bytes(0);
    const auto b = frame_bytes(1);
    keldo::cmp::plg::renderer::cpu::Camera_chain(*first).compose(
        {reinterpret_cast<const std::uint8_t*>(a.data()), camera_width, camera_height}, expected, {});
    keldo::cmp::plg::renderer::cpu::Camera_chain(*second).compose(
        {reinterpret_cast<const std::uint8_t*>(b.data()), camera_width, camera_height}, expected, {});
    const std::string want(expected.bytes.begin(), expected.bytes.end());
    const auto records = data_records(directory / "frames.dat");
    // More records than three are accepted, as long as every one of them equals the expected
    // picture.
    ASSERT_GE(records.size(), 3u);
    for (const auto& record : records)
    {
        keldo::pb::container::v1::BaseType frame;
        ASSERT_TRUE(frame.ParseFromString(record.payload));
        ASSERT_EQ(frame.data_size(), 1);
        EXPECT_EQ(frame.data(0).streamindices(0), "1");
        // Comparing inside EXPECT_TRUE keeps two buffers of 160 * 100 * 3 = 48,000 bytes out of
        // the failure message.
        EXPECT_TRUE(frame.data(0).buffer() == want);
    }
}

} // namespace
