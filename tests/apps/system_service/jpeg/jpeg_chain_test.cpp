// A recording of Motion-JPEG frames (ffmpeg's, labelled as a grabber labels
// them) replayed by the real service: File Reader -> JPEG Decoder (clone) ->
// JPEG Encoder (replace, quality 90) -> File Writer, driven over its ZeroMQ
// control socket; ImageMagick measures each output frame against its input.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/jpeg_samples.h"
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

using Jpeg_chain_service = With_built_client<Recording_pipeline_test>;

TEST_F(Jpeg_chain_service, replays_mjpeg_frames_through_decoder_and_encoder_into_a_recording_that_keeps_them)
{
    const fs::path in_root = folder_.path() / "in";
    const fs::path out_root = folder_.path() / "out";
    const fs::path frames_folder = folder_.path() / "frames";
    fs::create_directories(frames_folder);
    fs::create_directories(out_root);
    // Colour bars: testsrc's one-pixel text and grid re-encoded at quality 90
    // measure 25.7 dB even through cjpeg itself, which says nothing of the chain.
    run_tool("ffmpeg -v error -f lavfi -i smptebars=size=320x240:rate=25 -frames:v " +
             std::to_string(frame_count) + " -c:v mjpeg -q:v 2 -f image2 '" +
             (frames_folder / "in%d.jpg").string() + "'");
    std::vector<std::string> frames;
    for (int i = 1; i <= frame_count; ++i)
        frames.push_back(read_file(frames_folder / ("in" + std::to_string(i) + ".jpg")));
    record_take(in_root / "take", frame_count,
                [&](pbc::BaseType& message, int i)
                {
                    auto* item = message.add_data();
                    set_video(*item, pbd::MediaCodecProperties::CODEC_ID_MJPEG,
                              pbd::VideoCodecProperties::PIX_FMT_YUVJ420P, 320, 240);
                    item->set_buffer(frames[std::size_t(i)]);
                });

    const std::string settings = replayed_chain_settings(
        in_root, out_root, "50",
        {{"decoder", "keldo::cmp::plg::jpeg::decoder::Jpeg_decoder", property("data_processing_policy", "clone")},
         {"encoder", "keldo::cmp::plg::jpg::encoder::Jpeg_encoder",
          property("data_processing_policy", "replace") + property("quality", "90"), "Safe input", "Safe output"}});
    const fs::path written = record(settings, "jpeg_chain", out_root, frame_count, std::chrono::seconds(30));
    ASSERT_FALSE(written.empty());

    const auto records = data_records(written);
    ASSERT_GE(records.size(), std::size_t(frame_count));
    for (int i = 0; i < frame_count; ++i)
    {
        pbc::BaseType message;
        ASSERT_TRUE(message.ParseFromString(records[i].payload)) << i;
        EXPECT_EQ(message.sourceid(), "decoder") << i;
        ASSERT_EQ(message.data_size(), 1) << i;
        const auto& item = message.data(0);
        const auto& media =
            item.metadata().codec().properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
        EXPECT_EQ(media.codecid(), 8) << i;
        EXPECT_EQ(media.GetExtension(pbd::VideoCodecProperties::VideoProperties).pixelformat(), -1) << i;
        const fs::path output = frames_folder / ("out" + std::to_string(i + 1) + ".jpg");
        write_file(output, item.buffer());
        // compare prints the PSNR in dB on its error output and exits 1 for different pictures.
        const auto lines = command_output_lines(
            "compare -metric PSNR '" + (frames_folder / ("in" + std::to_string(i + 1) + ".jpg")).string() +
            "' '" + output.string() + "' null: 2>&1");
        ASSERT_EQ(lines.size(), 1u) << i;
        const std::string& psnr = lines[0];
        EXPECT_GT(std::stod(psnr), 35.0) << i << ": " << psnr;
    }
}

} // namespace
} // namespace keldo::test
