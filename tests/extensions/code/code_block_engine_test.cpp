// A Code Block inside a pipeline run by the scheduler engine: 1080p UYVY
// frames written into the pipeline's input go through the pass-through
// library's buffer requests and leave the pipeline's output unchanged, each
// with its sensor inverted, in the order they came.
#include "code_block_component.h"
#include "code_block_extension.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/sch/scheduler_output.h"
#include "keldo/xtn/man/extension_components.h"

#include "sdk/sch/engine_fixture.h"
#include "support/data/raw_video.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace keldo::xtn::code
{
namespace
{

namespace pbc = pb::container::v1;
using keldo::test::component;
using keldo::test::connection;
using keldo::test::input_pipe;
using keldo::test::output_pipe;
using keldo::test::property;
using keldo::test::v2_pipeline;

constexpr std::uint32_t width = 1920;
constexpr std::uint32_t height = 1080;

// Byte i of frame n is (7i + 13n) modulo 256, for example 27 for byte 2 of frame 1. For the six
// frames sent here, 13n runs from 0 to 65, so the frames differ from each other in every byte and
// a swapped or repeated frame is noticed.
std::string frame_bytes(int n)
{
    // UYVY takes two bytes per pixel, which gives 1920 * 1080 * 2 = 4147200 bytes.
    std::string bytes(std::size_t(width) * height * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + std::size_t(n) * 13);
    return bytes;
}

std::shared_ptr<cmp::msg::Base_type_safe_message> frame_message(int n)
{
    auto container = std::make_shared<pbc::BaseType>();
    container->set_sourceid("camera");
    auto* item = container->add_data();
    item->set_buffer(frame_bytes(n));
    keldo::test::set_raw_video(*item, pbc::data::VideoCodecProperties::PIX_FMT_UYVY422, width, height);
    auto* sensor = container->add_sensors();
    sensor->set_name("tilt");
    sensor->set_structure(pbc::sensors::Sensor::SCALAR);
    sensor->set_data(pbc::sensors::Sensor::DOUBLE);
    // The value is different for each frame and never zero, so both a mix-up of frames and a
    // missing inversion show. Halves are exact in a double, which allows an exact comparison
    // later.
    sensor->add_doublevalue(0.5 + n);
    return std::make_shared<cmp::msg::Base_type_safe_message>(
        std::make_shared<cmp::msg::Base_type_safe>(std::move(container)));
}

using Code_block_engine = keldo::test::Engine_test;

TEST_F(Code_block_engine, carries_1080p_uyvy_frames_through_the_library)
{
    // The component type has to be registered before the engine is built, because the pipeline
    // refers to it by its type name. The factory also receives the folder from which the library
    // below may load.
    xtn::man::register_extension_components(
        {std::make_shared<Code_block_component_factory>(std::make_shared<Code_block_library_folders>(
            std::vector<std::filesystem::path>{KELDO_TEST_CODE_BLOCK_LIBRARY_DIR}))},
        *keldo::test::register_pipeline_components());
    const std::string library = std::string(KELDO_TEST_CODE_BLOCK_LIBRARY_DIR) + "/cb_pass_through.so";
    const auto engine = keldo::test::build_engine(v2_pipeline(
        input_pipe(1, "in") +
        component(2, "cb", code_block_type_name(), property("code_block_shared_library", library)) +
        output_pipe(3, "out") + connection(1, "", 2, "data_input_0") +
        connection(2, "data_output_0", 3, "")));
    ASSERT_NE(engine, nullptr);

    // Guards 'received', which the subscriber fills and the test reads. Both are declared before
    // the subscription, whose callback refers to them, so they outlive it.
    std::mutex mutex;
    std::vector<std::shared_ptr<const cmp::Message>> received;
    const auto subscription = keldo::test::pipe_of(*engine, "out")
                                  ->subscribe(
                                      [&](const std::shared_ptr<const sch::Scheduler_output>& output)
                                      {
                                          const std::lock_guard<std::mutex> lock(mutex);
                                          for (const auto& [name, message] : output->outputs())
                                              received.push_back(message);
                                      });
    sch::Scheduler_pipe::Source_signal writer;
    // The source is attached before the engine starts, so the writer is connected when the first
    // frame is sent.
    ASSERT_TRUE(keldo::test::pipe_of(*engine, "in")->attach_source(writer));
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    constexpr int frames = 6;
    for (int n = 0; n < frames; ++n)
        writer(frame_message(n));
    // Nothing waits for the output explicitly: the count below holds only if all six frames have
    // reached the subscriber by the time this call returns.
    engine->stop();

    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(received.size(), std::size_t(frames));
    for (int n = 0; n < frames; ++n)
    {
        SCOPED_TRACE("frame " + std::to_string(n));
        const auto container =
            cmp::message_cast<cmp::msg::Base_type_safe_message>(received[n])->get_base_type_safe()->read();
        ASSERT_EQ(container->data_size(), 1);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two buffers of four
        // megabytes each, as EXPECT_EQ would.
        EXPECT_TRUE(container->data(0).buffer() == frame_bytes(n));
        // The video properties are an extension nested in the media properties, which are
        // themselves an extension of the codec properties, hence the two steps.
        const auto& media = container->data(0).metadata().codec().properties().GetExtension(
            pbc::data::MediaCodecProperties::MediaProperties);
        EXPECT_EQ(media.codecid(), pbc::data::MediaCodecProperties::CODEC_ID_RAWVIDEO);
        const auto& video = media.GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
        EXPECT_EQ(video.pixelformat(), pbc::data::VideoCodecProperties::PIX_FMT_UYVY422);
        EXPECT_EQ(video.width(), width);
        EXPECT_EQ(video.height(), height);
        ASSERT_EQ(container->sensors_size(), 1);
        EXPECT_EQ(container->sensors(0).name(), "tilt");
        ASSERT_EQ(container->sensors(0).doublevalue_size(), 1);
        // Frame 2 was sent with 2.5 and has to come back with -2.5. The value also ties the sensor
        // to its own frame.
        EXPECT_EQ(container->sensors(0).doublevalue(0), -(0.5 + n));
    }
}

} // namespace
} // namespace keldo::xtn::code
