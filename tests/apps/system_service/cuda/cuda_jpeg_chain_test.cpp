// A recording of raw BGR24 frames replayed by the real service: File Reader
// -> GPU Jpeg Encoder (quality 80) -> GPU JPEG Decoder (replace) -> File
// Writer, driven over its ZeroMQ control socket; each written NV12 frame is
// measured against ffmpeg's NV12 of its input.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "support/recording_pipeline_test.h"
#include "support/cuda_test_machine.h"
#include "support/gpu_frames.h"
#include "support/pipeline_text.h"
#include "support/raw_video.h"
#include "support/recording_files.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;

constexpr int frame_count = 4;
constexpr unsigned width = 320, height = 240;

class Cuda_jpeg_chain_service : public Recording_pipeline_test
{
  protected:
    Cuda_jpeg_chain_service()
        : Recording_pipeline_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    Cuda_test_machine machine_;
};

void record_frames(const fs::path& directory, const std::vector<std::string>& frames)
{
    fs::create_directories(directory);
    auto node =
        std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>>("cam");
    using keldo::util::rec::Recording_message;
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        auto message = stamped_message("cam", 1000 + i * 40000);
        auto* item = message->add_data();
        set_raw_video(*item, pbd::VideoCodecProperties::PIX_FMT_BGR24, width, height);
        item->set_buffer(frames[i]);
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(message));
    }
}

TEST_F(Cuda_jpeg_chain_service, raw_frames_become_jpeg_on_the_gpu_and_nv12_again)
{
    const fs::path in_root = folder_.path() / "in";
    const fs::path out_root = folder_.path() / "out";
    fs::create_directories(out_root);
    Ffmpeg_frames ffmpeg;
    std::vector<std::string> frames, references;
    for (int i = 0; i < frame_count; ++i)
    {
        // Each frame its own picture: the gradient turned by a row per frame.
        std::string rgb = smooth_rgb(width, height);
        std::rotate(rgb.begin(), rgb.begin() + std::ptrdiff_t(i) * width * 3 * 8, rgb.end());
        frames.push_back(ffmpeg.convert(rgb, "rgb24", "bgr24", width, height));
        const auto in = ffmpeg.folder() / "reference-in.raw", out = ffmpeg.folder() / "reference.nv12";
        write_file(in, rgb);
        // JPEG's YCbCr is full range: so is the reference.
        run_tool("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 320x240 -i '" + in.string() +
                 "' -vf scale=out_range=full -pix_fmt nv12 -f rawvideo '" + out.string() + "'");
        references.push_back(read_file(out));
    }
    record_frames(in_root / "take", frames);

    const std::string location = "keldo::cmp::plg::diskio::recording_location::Recording_location";
    const std::string settings =
        component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "50")) +
        component(2, "in_location", location, property("recording_location_directory", in_root.string())) +
        component(3, "reader", "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader",
                  property("filename_stem", "cam") + property("recording_directory", "take") +
                      property("loop", "0")) +
        component(4, "encoder", "keldo::cmp::plg::cuda::Cuda_jpeg_encoder", property("quality_id", "80")) +
        component(5, "decoder", "keldo::cmp::plg::cuda::Cuda_jpeg_decoder",
                  property("data_processing_policy", "replace")) +
        component(6, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                  property("filename_stem", "out")) +
        component(7, "out_location", location,
                  property("recording_location_directory", out_root.string()) +
                      property("maximum_disk_usage_fraction", "1")) +
        connection(2, "file_reader_output", 3, "recording_location_input") +
        connection(1, "output", 3, "clock_input") + connection(3, "output", 4, "input") +
        connection(4, "output", 5, "input") + connection(5, "output", 6, "input") +
        connection(6, "recording_location_output", 7, "file_writer_input");
    const fs::path written = record(settings, "cuda_jpeg_chain", out_root, frame_count, std::chrono::seconds(30));
    ASSERT_FALSE(written.empty());

    const auto records = data_records(written);
    ASSERT_GE(records.size(), std::size_t(frame_count));
    for (int i = 0; i < frame_count; ++i)
    {
        pbc::BaseType message;
        ASSERT_TRUE(message.ParseFromString(records[i].payload)) << i;
        ASSERT_EQ(message.data_size(), 1) << i;
        const auto& item = message.data(0);
        const auto& media =
            item.metadata().codec().properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
        const auto& video = media.GetExtension(pbd::VideoCodecProperties::VideoProperties);
        EXPECT_EQ(media.codecid(), pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO) << i;
        EXPECT_EQ(video.pixelformat(), pbd::VideoCodecProperties::PIX_FMT_NV12) << i;
        EXPECT_EQ(video.linestride(), width) << i;
        EXPECT_EQ(video.codedwidth(), width) << i;
        ASSERT_EQ(item.buffer().size(), references[i].size()) << i;
        EXPECT_GE(psnr(item.buffer(), references[i]), 30.0) << i;
    }
}

} // namespace
} // namespace keldo::test
