// The GPU Jpeg Encoder: raw RGB24 out (quality 0), rotations, JPEG with its
// restart interval, resizing, refused formats and buffers, a new set-up for
// a frame of another size, and the line of each failing step.
#include "plugins/jpeg/jpeg_plugin.h"

#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "keldo/log/client_text.h"
#include "support/data/gpu_frames.h"
#include "support/data/item_codec.h"
#include "support/data/jpeg_markers.h"
#include "support/data/raw_video.h"

#include <gtest/gtest.h>

#include <functional>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;
namespace gpu = keldo::ext::cuda::gpu;
using Pixel = pbd::VideoCodecProperties;

// The bytes are not checked against the format and size, which lets tests send buffers that are
// too short or too long.
std::shared_ptr<const cmp::Message> raw_frame(Pixel::PixelFormatType format, unsigned width, unsigned height,
                                              const std::string& bytes)
{
    pbc::BaseType message;
    auto* item = message.add_data();
    set_raw_video(*item, format, width, height);
    item->set_buffer(bytes);
    return base_type_message(message);
}

// The one number quality_id picks the path through the encoder: 0 gives raw RGB24, 1 to 3 rotate
// it, 80 gives JPEG and 150 enlarges the raw picture. A test therefore chooses the steps it
// exercises by the quality it passes.
struct Encoder
{
    explicit Encoder(std::int32_t quality) : plugin("cuda_jpeg_encoder", {{"quality_id", quality}}) {}

    // The item of the one forwarded message, or none.
    std::optional<pbd::Data> encode(const std::shared_ptr<const cmp::Message>& frame)
    {
        const std::size_t before = plugin.outputs->on("output").size();
        const bool forwarded = plugin.receive(frame);
        const auto sent = plugin.outputs->on("output");
        // The return value of receive must agree with what reached the output. This is an EXPECT
        // because an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(forwarded, sent.size() == before + 1);
        if (sent.size() != before + 1)
            return std::nullopt;
        // Reads the first item without a check, so a message that has no item must go through the
        // plugin's receive directly.
        return container_copy(sent.back())->data(0);
    }

    Jpeg_plugin plugin;
};

TEST(Cuda_jpeg_encoder, raw_output_and_rotations_match_ffmpeg)
{
    // Quality 1 is a quarter turn anticlockwise (transpose=2), 2 a half turn and 3 a quarter turn
    // clockwise (transpose=1). The quarter turns swap the sides, so 640 x 480 becomes 480 x 640.
    const struct
    {
        std::int32_t quality;
        unsigned width, height;
        const char* filter; // ffmpeg's form of the same picture
    } cases[] = {
        {0, 640, 480, nullptr},
        {1, 640, 480, "transpose=2"},
        {2, 640, 480, "hflip,vflip"},
        {3, 640, 480, "transpose=1"},
    };
    const std::string picture = smooth_rgb(640, 480);
    Ffmpeg_frames ffmpeg;
    // The input is BGR while the output is RGB, so the channel swap is tested along with the
    // rotation; expected pictures are made from the RGB original.
    const std::string bgr = ffmpeg.convert(picture, "rgb24", "bgr24", 640, 480);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.quality);
        Encoder encoder(c.quality);
        ASSERT_TRUE(encoder.plugin.started);
        const auto item = encoder.encode(raw_frame(Pixel::PIX_FMT_BGR24, 640, 480, bgr));
        ASSERT_TRUE(item);
        const bool turned = c.quality == 1 || c.quality == 3;
        EXPECT_EQ(video_of(*item).width(), turned ? 480u : 640u);
        EXPECT_EQ(video_of(*item).height(), turned ? 640u : 480u);
        EXPECT_EQ(video_of(*item).pixelformat(), Pixel::PIX_FMT_RGB24);
        EXPECT_EQ(codec_of(*item), pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO);
        EXPECT_TRUE(video_of(*item).iskeyframe());
        std::string expected = picture;
        if (c.filter)
        {
            const auto in = ffmpeg.folder() / "rotate-in.raw", out = ffmpeg.folder() / "rotate-out.raw";
            write_file(in, picture);
            run_tool("ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s 640x480 -i '" + in.string() +
                     "' -vf " + c.filter + " -f rawvideo -pix_fmt rgb24 '" + out.string() + "'");
            expected = read_file(out);
        }
        // Compared inside EXPECT_TRUE so that a mismatch does not print two buffers of 921600
        // bytes.
        EXPECT_TRUE(item->buffer() == expected);
    }
}

TEST(Cuda_jpeg_encoder, jpeg_restart_intervals_follow_the_megapixels)
{
    // The sizes sit on both sides of the steps: 999000 pixels give 4 and 1000000 give 8; 8997000
    // give 10 and 9000000 give 12. A size exactly on a step thus belongs to the higher interval.
    // 1920 x 1080 has 2073600 pixels and still gets 8, while 3000000 get 10.
    const struct
    {
        unsigned width, height, restart_interval;
    } cases[] = {
        {1920, 1080, 8},  {1000, 999, 4},   {1000, 1000, 8},
        {2000, 1500, 10}, {3000, 3000, 12}, {3000, 2999, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Encoder encoder(80);
        const std::string picture = smooth_rgb(c.width, c.height);
        const auto item = encoder.encode(raw_frame(Pixel::PIX_FMT_RGB24, c.width, c.height, picture));
        ASSERT_TRUE(item);
        EXPECT_EQ(codec_of(*item), pbd::MediaCodecProperties::CODEC_ID_MJPEG);
        EXPECT_EQ(video_of(*item).pixelformat(), Pixel::PIX_FMT_YUVJ420P);
        EXPECT_EQ(video_of(*item).width(), c.width);
        EXPECT_EQ(video_of(*item).height(), c.height);
        const auto markers = read_jpeg_markers(item->buffer());
        EXPECT_EQ(markers.width, c.width);
        EXPECT_EQ(markers.height, c.height);
        EXPECT_EQ(markers.restart_interval, c.restart_interval);
        if (c.width == 1920)
        {
            // Needed only for its djpeg helper; the 8 x 8 sample pictures are not used.
            Jpeg_samples tools(8, 8);
            const auto decoded = tools.djpeg(item->buffer());
            ASSERT_EQ(decoded.width, c.width);
            // JPEG at quality 80 loses detail, so the decoded picture has to be close to the
            // source, not equal to it.
            EXPECT_GE(psnr(decoded.samples, picture), 35);
        }
    }
}

// Above 100 the quality acts as a percentage, and each side is rounded down to a multiple of 8:
// 1000 * 1.5 = 1500 becomes 1496, and 500 * 1.5 = 750 becomes 744.
TEST(Cuda_jpeg_encoder, resizes_above_100_to_multiples_of_8)
{
    Encoder encoder(150);
    const std::string picture = smooth_rgb(1000, 500);
    const auto item = encoder.encode(raw_frame(Pixel::PIX_FMT_RGB24, 1000, 500, picture));
    ASSERT_TRUE(item);
    EXPECT_EQ(video_of(*item).width(), 1496u);
    EXPECT_EQ(video_of(*item).height(), 744u);
    EXPECT_EQ(item->buffer().size(), 1496u * 744 * 3);
    // Nearest neighbour: the first pixel and a row further down keep their source pixels.
    EXPECT_EQ(item->buffer().substr(0, 3), picture.substr(0, 3));
    // Integer division gives 743 * 500 / 744 = 499, the last source row. Dividing by the nominal
    // 1.5 instead would give row 495, so this row shows that the scale follows the rounded height.
    const std::size_t row = 743, source_row = row * 500 / 744;
    EXPECT_EQ(item->buffer().substr(row * 1496 * 3, 3), picture.substr(source_row * 1000 * 3, 3));
}

TEST(Cuda_jpeg_encoder, refuses_formats_buffers_and_negative_qualities)
{
    Captured_log log;
    Encoder encoder(0);
    EXPECT_FALSE(encoder.encode(raw_frame(Pixel::PIX_FMT_GRAY8, 64, 48, std::string(64 * 48, 'x'))));
    EXPECT_TRUE(log.contains("GPU Jpeg Encoder 'under_test': pixel format not supported."));
    // One byte short of the layout, and more than the device buffers hold.
    EXPECT_FALSE(
        encoder.encode(raw_frame(Pixel::PIX_FMT_YUV420P, 64, 48, std::string(64 * 48 * 3 / 2 - 1, 'x'))));
    EXPECT_TRUE(log.mentions("frame buffer of 4607 bytes does not fit"));
    EXPECT_FALSE(
        encoder.encode(raw_frame(Pixel::PIX_FMT_YUV420P, 64, 48, std::string(64 * 48 * 4 + 1, 'x'))));
    // The exact size passes on the same encoder, so the refusals before it have left nothing
    // behind that blocks later frames.
    EXPECT_TRUE(encoder.encode(raw_frame(Pixel::PIX_FMT_YUV420P, 64, 48, std::string(64 * 48 * 3 / 2, 'x'))));

    // A message without a Data item goes on unchanged.
    EXPECT_TRUE(encoder.plugin.receive(base_type_message(pbc::BaseType())));

    // A negative quality is refused when the plugin is initialized, before any frame is sent.
    Jpeg_plugin negative("cuda_jpeg_encoder", {{"quality_id", std::int32_t{-1}}});
    EXPECT_FALSE(negative.initialized);
    EXPECT_TRUE(log.mentions("quality -1 is not valid"));
}

// One encoder gets three frames in a row. If buffers or settings of the previous frame were kept,
// the larger picture or the change from 3 to 4 bytes a pixel would come out wrong.
TEST(Cuda_jpeg_encoder, a_frame_of_another_size_or_format_gets_a_new_set_up)
{
    Encoder encoder(0);
    Ffmpeg_frames ffmpeg;
    const std::string small = smooth_rgb(64, 48), large = smooth_rgb(128, 96);
    auto item = encoder.encode(raw_frame(Pixel::PIX_FMT_RGB24, 64, 48, small));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->buffer() == small);
    item = encoder.encode(
        raw_frame(Pixel::PIX_FMT_BGR24, 128, 96, ffmpeg.convert(large, "rgb24", "bgr24", 128, 96)));
    ASSERT_TRUE(item);
    EXPECT_EQ(video_of(*item).width(), 128u);
    EXPECT_TRUE(item->buffer() == large);
    // Same size, another layout of the same kind.
    item = encoder.encode(
        raw_frame(Pixel::PIX_FMT_BGRA, 128, 96, ffmpeg.convert(large, "rgb24", "bgra", 128, 96)));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->buffer() == large);
}

TEST(Cuda_jpeg_encoder, each_failing_step_logs_its_line_and_drops_the_message)
{
    // The quality has to lead to the step that is made to fail: 80 reaches the JPEG encoder, 1 the
    // rotation, 150 the resize and 0 the copy back to the host. The channel swap is reached
    // because the frames are sent as BGR24.
    const struct
    {
        std::int32_t quality;
        std::function<void(gpu::Fault_switches&)> set;
        const char* line;
    } cases[] = {
        {80, [](auto& s) { s.allocation = true; }, "could not allocate buffers:\nout of memory"},
        {80, [](auto& s) { s.encoder_creation = true; }, "could not initiate encoder:\nno error"},
        {80, [](auto& s) { s.copy = true; }, "could not copy buffers:\ninvalid argument"},
        {80, [](auto& s) { s.failing_primitive = "swap_channels_c3_in_place"; },
         "could not transcode image:"},
        {80, [](auto& s) { s.encoding = true; }, "could not encode image:"},
        {1, [](auto& s) { s.failing_primitive = "rotate_c3"; }, "could not rotate or resize image:"},
        {150, [](auto& s) { s.failing_primitive = "resize_c3"; }, "could not rotate or resize image:"},
        {0, [](auto& s) { s.copy_to_host = true; }, "could not retrieve buffer:\ninvalid argument"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        Captured_log log;
        Encoder encoder(c.quality);
        // Set once the encoder exists, so the fault strikes while the frame is handled and not
        // while the plugin starts.
        c.set(gpu::fault_switches());
        const auto item = encoder.encode(raw_frame(Pixel::PIX_FMT_BGR24, 64, 48, smooth_rgb(64, 48)));
        // Resets all switches before the checks, since the last one sends a second frame through
        // the same encoder and expects it to succeed.
        gpu::fault_switches() = gpu::Fault_switches{};
        EXPECT_FALSE(item);
        // The CUDA text, where the step has one, follows in the same record,
        // which the sink writes as one line (its line break escaped).
        EXPECT_TRUE(log.mentions("GPU Jpeg Encoder 'under_test': " + keldo::log::one_line(c.line)))
            << ::testing::PrintToString(log.messages());
        // The failure costs only that message.
        EXPECT_TRUE(encoder.encode(raw_frame(Pixel::PIX_FMT_BGR24, 64, 48, smooth_rgb(64, 48))));
    }
}

} // namespace
} // namespace keldo::test
