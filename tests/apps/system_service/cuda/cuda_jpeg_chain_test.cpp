// A recording of raw BGR24 frames replayed by the real service: File Reader
// -> GPU Jpeg Encoder (quality 80) -> GPU JPEG Decoder (replace) -> File
// Writer, driven over its ZeroMQ control socket; each written NV12 frame is
// measured against ffmpeg's NV12 of its input.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/cuda_test_machine.h"
#include "support/component/pipeline_text.h"
#include "support/data/gpu_frames.h"
#include "support/data/raw_video.h"
#include "support/data/recording_files.h"
#include "support/service/built_client.h"
#include "support/service/recording_pipeline_test.h"
#include "support/service/replayed_chain.h"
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

class Cuda_jpeg_chain_service : public With_built_client<Recording_pipeline_test>
{
  protected:
    Cuda_test_machine machine_;
};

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
    record_take(in_root / "take", frame_count,
                [&](pbc::BaseType& message, int i)
                {
                    auto* item = message.add_data();
                    set_raw_video(*item, pbd::VideoCodecProperties::PIX_FMT_BGR24, width, height);
                    item->set_buffer(frames[std::size_t(i)]);
                });

    const std::string settings = replayed_chain_settings(
        in_root, out_root, "50",
        {{"encoder", "keldo::cmp::plg::cuda::Cuda_jpeg_encoder", property("quality_id", "80")},
         {"decoder", "keldo::cmp::plg::cuda::Cuda_jpeg_decoder", property("data_processing_policy", "replace")}});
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
