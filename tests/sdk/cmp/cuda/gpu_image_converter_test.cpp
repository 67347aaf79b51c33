/*
 * Checks the GPU image converter by running frames through it and comparing the RGB result with
 * ffmpeg's or with bytes worked out by hand. A test builds a message with frame(), has make_plan
 * turn it into a plan, and passes that plan with the frame's bytes to Owner::run, which fills in
 * the buffers, uploads, converts and reads back. Raw layouts are compared exactly or by PSNR, and
 * encoded frames against ffmpeg's decoding of the same stream. Refusals show up as an unsupported
 * plan or as the status of the conversion. The fault switches are shared by the whole process, so
 * a test that sets one must put it back.
 */
#include "keldo/cmp/cuda/gpu_image_converter.h"
#include "keldo/ext/cuda/gpu/device_memory.h"
#include "keldo/pb/container/v1/data/Data.pb.h"

#include "support/data/gpu_frames.h"
#include "support/data/jpeg_markers.h"
#include "support/data/raw_video.h"
#include "support/resident_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

namespace pbd = keldo::pb::container::v1::data;
namespace gpu = keldo::ext::cuda::gpu;
using keldo::cmp::cuda::Conversion_plan;
using keldo::cmp::cuda::Gpu_image_converter;
using keldo::cmp::cuda::Image_conversion_kind;
using Pixel = pbd::VideoCodecProperties;
using Codec = pbd::MediaCodecProperties;

// With the defaults the message is raw video with an empty buffer, which is enough where only the
// plan is looked at.
pbd::Data frame(Pixel::PixelFormatType format, unsigned width, unsigned height, const std::string& bytes = {},
                Codec::MediaCodecId codec = Codec::CODEC_ID_RAWVIDEO)
{
    pbd::Data item;
    keldo::test::set_video(item, codec, format, width, height);
    item.set_buffer(bytes);
    return item;
}

// The owner's part: two device buffers, the upload, the conversion and the
// RGB result read back.
struct Owner
{
    Gpu_image_converter converter;
    // Kept as members so that they outlive run: the plan holds bare pointers into them, and a test
    // can look at source after the conversion.
    gpu::Device_buffer destination, source;

    // Fills in the caller's plan in place, so one plan can be run again with other bytes; each run
    // sets its pointers and sizes anew.
    std::int32_t run(Conversion_plan& plan, const std::string& bytes, std::string* rgb = nullptr)
    {
        const std::size_t size = keldo::cmp::cuda::device_buffer_size(plan);
        EXPECT_EQ(destination.allocate(size), 0);
        EXPECT_EQ(source.allocate(size), 0);
        plan.destination = destination.get();
        plan.source = source.get();
        plan.destination_capacity = plan.source_capacity = size;
        // Only the pointer is stored, so bytes must stay alive until convert returns. input_size
        // keeps the true length even where the upload below is cut to the buffer, which lets
        // convert notice a frame that is too long.
        plan.input = reinterpret_cast<const std::uint8_t*>(bytes.data());
        plan.input_size = std::int64_t(bytes.size());
        // A layout that needs a source buffer is uploaded there, and any other raw frame straight
        // into destination. A compressed frame that needs no source buffer is not uploaded;
        // convert reaches it through plan.input.
        if (keldo::cmp::cuda::needs_source_buffer(plan))
            gpu::device_copy(source.get(), bytes.data(), std::min(bytes.size(), size),
                             gpu::Copy_kind::host_to_device);
        else if (!keldo::cmp::cuda::is_compressed(plan))
            gpu::device_copy(destination.get(), bytes.data(), std::min(bytes.size(), size),
                             gpu::Copy_kind::host_to_device);
        const std::int32_t status = converter.convert(plan);
        // The read-back happens whatever the status is, so rgb means something only after the
        // caller has seen 0.
        if (rgb)
        {
            // The result is packed RGB without row padding: a 2 x 1 frame gives 6 bytes.
            rgb->resize(std::size_t(plan.width) * plan.height * 3);
            gpu::device_copy(rgb->data(), destination.get(), rgb->size(), gpu::Copy_kind::device_to_host);
        }
        return status;
    }
};

TEST(Gpu_image_converter, plans_give_the_layout_of_each_frame)
{
    Gpu_image_converter converter;
    const auto yuv = converter.make_plan(frame(Pixel::PIX_FMT_YUV420P, 640, 480));
    EXPECT_EQ(yuv.kind, Image_conversion_kind::yuv);
    EXPECT_EQ(yuv.planes, 3);
    // Luma has one byte per pixel, 640 * 480 = 307200. Each chroma plane is halved both ways, 320
    // * 240 = 76800.
    EXPECT_EQ(yuv.plane_sizes[0], 307200);
    EXPECT_EQ(yuv.plane_sizes[1], 76800);
    // The extra parentheses keep the commas of the template arguments from being read as
    // separators of the macro's arguments.
    EXPECT_EQ((std::array<std::int32_t, 3>{640, 320, 320}), yuv.plane_pitches);
    EXPECT_EQ(yuv.region.width, 640);
    EXPECT_EQ(yuv.region.height, 480);

    EXPECT_EQ(converter.make_plan(frame(Pixel::PIX_FMT_GRAY8, 640, 480)).kind,
              Image_conversion_kind::unsupported);
    EXPECT_EQ(converter.make_plan(frame(Pixel::PIX_FMT_RGB24, 0, 480)).kind,
              Image_conversion_kind::unsupported);
    EXPECT_EQ(converter.make_plan(frame(Pixel::PIX_FMT_RGB24, 640, 0)).kind,
              Image_conversion_kind::unsupported);
    // The codec decides before the pixel format: GRAY8 is refused as raw video above but accepted
    // here as H.264.
    EXPECT_EQ(converter.make_plan(frame(Pixel::PIX_FMT_GRAY8, 64, 48, "", Codec::CODEC_ID_H264)).kind,
              Image_conversion_kind::h264);
    EXPECT_EQ(converter.make_plan(frame(Pixel::PIX_FMT_NV12, 64, 48, "", Codec::CODEC_ID_HEVC)).kind,
              Image_conversion_kind::h265);
    const auto bayer = converter.make_plan(frame(Pixel::PIX_FMT_BAYER_GBRG8, 64, 48));
    EXPECT_EQ(bayer.kind, Image_conversion_kind::bayer);
    // Counted from 0 in the order BGGR, RGGB, GBRG, GRBG, the same order as the cells table
    // further down.
    EXPECT_EQ(bayer.bayer_grid, 2);
    const auto argb = converter.make_plan(frame(Pixel::PIX_FMT_ARGB, 64, 48));
    // ARGB counts as bgr because reversing its four bytes gives blue, green, red, alpha.
    EXPECT_EQ(argb.kind, Image_conversion_kind::bgr);
    EXPECT_EQ(argb.channels, 4);
    EXPECT_TRUE(argb.alpha_first);
    const auto rgba = converter.make_plan(frame(Pixel::PIX_FMT_RGBA, 64, 48));
    EXPECT_EQ((std::array<std::int32_t, 3>{0, 1, 2}), rgba.channel_order);
}

TEST(Gpu_image_converter, argb_is_reversed_then_swapped_to_rgb)
{
    Owner owner;
    auto plan = owner.converter.make_plan(frame(Pixel::PIX_FMT_ARGB, 2, 1));
    // The two pixels have different alpha, ff and 80, yet their colours must come out unchanged:
    // alpha is dropped, not blended.
    const std::string argb("\xff\x10\x20\x30\x80\x40\x50\x60", 8);
    std::string rgb;
    ASSERT_EQ(owner.run(plan, argb, &rgb), 0);
    EXPECT_EQ(rgb, std::string("\x10\x20\x30\x40\x50\x60", 6));
    // After the in-place reversal the uploaded frame reads blue, green, red, alpha.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(owner.source.get()), 4),
              std::string("\x30\x20\x10\xff", 4));
}

struct Layout_case
{
    Pixel::PixelFormatType format;
    double minimum_psnr; // infinity: exact
};

TEST(Gpu_image_converter, raw_layouts_convert_as_ffmpeg_does)
{
    const double exact = std::numeric_limits<double>::infinity();
    // Packed RGB layouts only move bytes, so they must match exactly. YUV involves rounding and
    // shared chroma, and Bayer has to interpolate two colours per pixel, so these get a PSNR floor
    // instead.
    const Layout_case cases[] = {
        {Pixel::PIX_FMT_RGB24, exact},    {Pixel::PIX_FMT_BGR24, exact},    {Pixel::PIX_FMT_ARGB, exact},
        {Pixel::PIX_FMT_0RGB, exact},     {Pixel::PIX_FMT_RGBA, exact},     {Pixel::PIX_FMT_RGB0, exact},
        {Pixel::PIX_FMT_ABGR, exact},     {Pixel::PIX_FMT_0BGR, exact},     {Pixel::PIX_FMT_BGRA, exact},
        {Pixel::PIX_FMT_BGR0, exact},     {Pixel::PIX_FMT_YUV420P, 35},     {Pixel::PIX_FMT_YUYV422, 35},
        {Pixel::PIX_FMT_YUV422P, 35},     {Pixel::PIX_FMT_YUV411P, 35},     {Pixel::PIX_FMT_YUVJ420P, 35},
        {Pixel::PIX_FMT_YUVJ422P, 35},    {Pixel::PIX_FMT_UYVY422, 35},     {Pixel::PIX_FMT_NV12, 35},
        {Pixel::PIX_FMT_YUVJ411P, 35},    {Pixel::PIX_FMT_BAYER_BGGR8, 30}, {Pixel::PIX_FMT_BAYER_RGGB8, 30},
        {Pixel::PIX_FMT_BAYER_GBRG8, 30}, {Pixel::PIX_FMT_BAYER_GRBG8, 30},
    };
    const unsigned width = 64, height = 48;
    const std::string picture = keldo::test::smooth_rgb(width, height);
    keldo::test::Ffmpeg_frames ffmpeg;
    for (const auto& c : cases)
    {
        const std::string name = keldo::test::ffmpeg_pixel_format_name(c.format);
        SCOPED_TRACE(name);
        std::string bytes;
        // Relies on the four Bayer formats being consecutive values, in the order of the table's
        // rows.
        if (c.format >= Pixel::PIX_FMT_BAYER_BGGR8 && c.format <= Pixel::PIX_FMT_BAYER_GRBG8)
        {
            // ffmpeg reads these mosaics but does not write them: sampled here.
            static const int cells[4][4] = {{2, 1, 1, 0}, {0, 1, 1, 2}, {1, 2, 0, 1}, {1, 0, 2, 1}};
            // Entries are channel offsets in an RGB pixel, 0 red, 1 green, 2 blue, indexed by row
            // parity * 2 + column parity. For BGGR, pixel (0, 0) takes entry 0, blue, and pixel
            // (1, 1) takes entry 3, red.
            const int* cell = cells[c.format - Pixel::PIX_FMT_BAYER_BGGR8];
            bytes.resize(std::size_t(width) * height);
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x)
                    bytes[y * width + x] = picture[(y * width + x) * 3 + cell[(y & 1) * 2 + (x & 1)]];
        }
        else
            bytes = ffmpeg.convert(picture, "rgb24", name, width, height);
        // Made from the converted bytes, not from picture, so what the layout itself loses is
        // missing on both sides and only the conversion back is compared.
        const std::string reference = ffmpeg.convert(bytes, name, "rgb24", width, height);
        Owner owner;
        auto plan = owner.converter.make_plan(frame(c.format, width, height, bytes));
        ASSERT_NE(plan.kind, Image_conversion_kind::unsupported);
        std::string rgb;
        ASSERT_EQ(owner.run(plan, bytes, &rgb), 0);
        if (c.minimum_psnr == exact)
            EXPECT_EQ(rgb, reference);
        else
            EXPECT_GE(keldo::test::psnr(rgb, reference), c.minimum_psnr);
    }
}

TEST(Gpu_image_converter, encoded_frames_decode_as_ffmpeg_does)
{
    const unsigned width = 64, height = 48;
    const std::string picture = keldo::test::smooth_rgb(width, height);
    keldo::test::Ffmpeg_frames ffmpeg;
    const struct
    {
        Codec::MediaCodecId codec;
        const char* encoder;
        const char* format;
        const char* options;
    } cases[] = {
        {Codec::CODEC_ID_MJPEG, "mjpeg", "mjpeg", "-q:v 2 -pix_fmt yuvj420p"},
        {Codec::CODEC_ID_H264, "libx264", "h264", "-pix_fmt yuv420p -qp 10 -bf 0"},
        {Codec::CODEC_ID_HEVC, "libx265", "hevc",
         "-pix_fmt yuv420p -x265-params log-level=none:qp=10:bframes=0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.encoder);
        const std::string encoded = ffmpeg.encode(picture, width, height, c.encoder, c.format, c.options);
        // Decoding the same stream keeps the encoder's loss out of the comparison.
        const std::string reference = ffmpeg.decode(encoded, c.format);
        Owner owner;
        auto plan = owner.converter.make_plan(frame(Pixel::PIX_FMT_YUV420P, width, height, encoded, c.codec));
        ASSERT_NE(plan.kind, Image_conversion_kind::unsupported);
        std::string rgb;
        ASSERT_EQ(owner.run(plan, encoded, &rgb), 0);
        EXPECT_GE(keldo::test::psnr(rgb, reference), 35);
        // Not a picture of the codec: the decoder fails.
        auto broken =
            owner.converter.make_plan(frame(Pixel::PIX_FMT_YUV420P, width, height, "junk", c.codec));
        EXPECT_EQ(owner.run(broken, "junk"), keldo::cmp::cuda::decoder_failure);
    }
}

// A JPEG frame decodes at the size its header claims: a header that differs
// from the message's declared size is refused, saying why, before anything
// is decoded (or allocated) for it.
TEST(Gpu_image_converter, refuses_a_jpeg_whose_header_is_not_the_declared_frame_before_decoding_it)
{
    const unsigned width = 16, height = 8;
    keldo::test::Ffmpeg_frames ffmpeg;
    const std::string encoded = ffmpeg.encode(keldo::test::smooth_rgb(width, height), width, height, "mjpeg",
                                              "mjpeg", "-q:v 2 -pix_fmt yuvj420p");
    // The last case has the same 128 pixels as the real frame, so comparing areas would not catch
    // it; width and height must each match.
    const struct
    {
        unsigned width, height;
        std::string reason;
    } cases[] = {
        {20000, 20000, "JPEG header declares 20000 x 20000 pixels, the frame 16 x 8"},
        {11024, 57608, "JPEG header declares 11024 x 57608 pixels, the frame 16 x 8"},
        {8, 16, "JPEG header declares 8 x 16 pixels, the frame 16 x 8"},
    };
    Owner owner;
    // Taken after the Owner exists and before the peak is reset, so that the later difference
    // covers just the refused frames.
    const std::size_t before = keldo::test::resident_bytes();
    keldo::test::reset_peak_resident();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.reason);
        const std::string bomb = keldo::test::with_declared_size(encoded, c.width, c.height);
        auto plan = owner.converter.make_plan(
            frame(Pixel::PIX_FMT_YUVJ420P, width, height, bomb, Codec::CODEC_ID_MJPEG));
        // The plan is still made as for a good JPEG; the refusal comes from the conversion.
        ASSERT_EQ(plan.kind, Image_conversion_kind::jpeg);
        EXPECT_EQ(owner.run(plan, bomb), keldo::cmp::cuda::decoder_failure);
        EXPECT_EQ(owner.converter.failure(), c.reason);
    }
    if (keldo::test::resident_memory_tells)
    {
        // The allowance is 64 MiB, while 20000 x 20000 pixels at 3 bytes each would take 1.2 GB.
        EXPECT_LT(keldo::test::peak_resident_bytes(), before + (64u << 20));
    }
    // The frame as declared decodes.
    auto plan = owner.converter.make_plan(
        frame(Pixel::PIX_FMT_YUVJ420P, width, height, encoded, Codec::CODEC_ID_MJPEG));
    // Uses the converter that has just refused three frames, so a refusal must not spoil later
    // ones.
    EXPECT_EQ(owner.run(plan, encoded), 0) << owner.converter.failure();
}

TEST(Gpu_image_converter, failures_of_decoders_sizes_and_primitives)
{
    Owner owner;
    // The checks up to the reset are EXPECT, not ASSERT: a failing one does not leave the test
    // with the switch still on.
    gpu::fault_switches().decoder_creation = true;
    EXPECT_EQ(
        owner.converter.make_plan(frame(Pixel::PIX_FMT_YUV420P, 64, 48, "x", Codec::CODEC_ID_MJPEG)).kind,
        Image_conversion_kind::unsupported);
    EXPECT_EQ(
        owner.converter.make_plan(frame(Pixel::PIX_FMT_YUV420P, 64, 48, "x", Codec::CODEC_ID_H264)).kind,
        Image_conversion_kind::unsupported);
    gpu::fault_switches().decoder_creation = false;

    // One byte short of its layout, or more than the device buffers hold.
    auto plan = owner.converter.make_plan(frame(Pixel::PIX_FMT_YUV420P, 64, 48));
    // The layout needs 64 * 48 * 3 / 2 = 4608 bytes, so 4607 must fail. The next run passes 12289,
    // and the third shows that the plan still works after both errors.
    EXPECT_EQ(owner.run(plan, std::string(64 * 48 * 3 / 2 - 1, '\x80')), gpu::primitive_size_error);
    EXPECT_EQ(owner.run(plan, std::string(64 * 48 * 4 + 1, '\x80')), gpu::primitive_size_error);
    EXPECT_EQ(owner.run(plan, std::string(64 * 48 * 3 / 2, '\x80')), 0);

    gpu::fault_switches().failing_primitive = "yuv420_to_rgb";
    EXPECT_EQ(owner.run(plan, std::string(64 * 48 * 3 / 2, '\x80')), gpu::primitive_switched_off);
    gpu::fault_switches().failing_primitive.clear();
}

} // namespace
