// The FlyCapture image as a message: the codec and pixel tables, the camera's
// embedded cycle time, the fields of the plain message and the Ladybug split.
#include "flycapture_frame_message.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/data/item_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace keldo::test
{
namespace
{

namespace api = ext::flir::flycapture::api;
namespace fc = cmp::plg::flir::flycapture;
namespace pbc = pb::container::v1;

// The default fill is cols * rows bytes, one per pixel whatever the format, so the buffer need not
// have the size the format would ask for. The tests that rely on the fill check fields and not
// pixels.
api::Image image_of(std::uint32_t format, std::uint32_t tile, std::uint32_t cols, std::uint32_t rows,
                    std::vector<unsigned char> data = {}, std::uint32_t frame_counter = 0)
{
    // An empty vector stands for no data given, so a caller cannot get an image with an empty
    // buffer from here.
    if (data.empty())
        data.assign(static_cast<std::size_t>(cols) * rows, 0x11);
    api::Image_metadata metadata;
    metadata.embedded_frame_counter = frame_counter;
    return api::Image(format, tile, cols, rows, std::move(data), metadata);
}

TEST(Flycapture_frame_tables, map_pixel_formats_and_bayer_tiles)
{
    struct Case
    {
        std::uint32_t format;
        std::uint32_t tile;
        std::int32_t codec;
        std::int32_t pixel;
    };
    // For 0x400000 and 0x200000 the tile picks the pixel id; a tile without a mapping, 0 or 5
    // here, gives -1 while the codec stays 14. 0x80000 has no pixel id even with tile 4. The last
    // row is an unknown format, where the codec falls to 0 as well.
    const Case cases[] = {
        {0x400000, 1, 14, 322},  {0x400000, 2, 14, 324},  {0x400000, 3, 14, 323}, {0x400000, 4, 14, 321},
        {0x400000, 0, 14, -1},   {0x200000, 1, 14, 328},  {0x200000, 4, 14, 326}, {0x200000, 5, 14, -1},
        {0x80000, 4, 14, -1},    {0x80000000, 0, 14, 8},  {0x100000, 0, 14, 31},  {0x4000000, 0, 14, 31},
        {0x2000001, 0, 14, 67},  {0x2000002, 0, 14, 293}, {0x8000000, 0, 14, 2},  {0x80000008, 0, 14, 3},
        {0x40000002, 0, 14, 28}, {0x40000008, 0, 14, 30}, {0x10000000, 0, 14, 5}, {0x20000000, 0, 14, 17},
        {0x40000000, 0, 14, 7},  {0x40000001, 0, 8, 13},  {0x12345, 0, 0, -1},
    };
    for (const auto& c : cases)
    {
        // The trace prints the format in decimal: 0x400000 shows as 4194304.
        SCOPED_TRACE(c.format);
        const auto image = image_of(c.format, c.tile, 2, 2);
        EXPECT_EQ(fc::flycapture_codec_id(image), c.codec);
        EXPECT_EQ(fc::flycapture_pixel_format(image), c.pixel);
    }
}

TEST(Flycapture_frame_tables, decode_the_embedded_cycle_time)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        std::uint64_t microseconds;
    };
    // The first four bytes are one big-endian word: 7 bits of seconds, 13 bits of cycles of 1/8000
    // s and 12 bits of offset in 1/3072 of a cycle. 04 FA 00 00 gives 2 and 4000, so 2 + 4000 /
    // 8000 = 2.5 s. In the last row all three fields are at their maximum, the fifth byte is
    // ignored and the fraction is cut, which gives 128024041.
    const Case cases[] = {
        {{0x04, 0xFA, 0x00, 0x00}, 2500000}, // 2 s and 4000 cycles
        {{0x04, 0xFA, 0x00}, 0},             // too short
        {{0x00, 0x00, 0x1C, 0x00}, 250},     // one cycle and a full offset: two cycles
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x99},
         static_cast<std::uint64_t>(((8191 + 4095.0 / 3072) / 8000 + 127) * 1e6)},
    };
    for (const auto& c : cases)
    {
        // The image is 1 x 1 but carries three to five bytes, so the decoder has to go by the
        // length of the buffer and not by the dimensions.
        const api::Image image(api::pixel::mono8, 0, 1, 1, c.bytes);
        EXPECT_EQ(fc::flycapture_embedded_time_us(image), c.microseconds) << c.bytes.size();
    }
}

TEST(Flycapture_video_message, carries_the_image_with_its_times_and_codec)
{
    std::vector<unsigned char> bytes(64 * 48, 0x42);
    // The 2.5 s word of the decoding test, written over the first four pixels; the device stamp
    // checked below comes from it.
    bytes[0] = 0x04;
    bytes[1] = 0xFA;
    bytes[2] = 0x00;
    bytes[3] = 0x00;
    const auto image = image_of(api::pixel::raw8, 4, 64, 48, bytes, 77);
    const auto safe = fc::make_flycapture_video_message("5", "cam", 29.5F, image);
    const auto& message = *safe->read();
    EXPECT_EQ(message.sourceid(), "cam");
    ASSERT_EQ(message.coordinates_size(), 2);
    const auto& grabber = message.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate);
    EXPECT_EQ(grabber.source(), pbc::coordinates::Time::Grabber);
    EXPECT_EQ(grabber.format(), pbc::coordinates::Time::UtcEpoch);
    EXPECT_FALSE(message.coordinates(1).has_systemcoordinate());
    const auto& device = message.coordinates(1).GetExtension(pbc::coordinates::Time::coordinate);
    EXPECT_EQ(device.source(), pbc::coordinates::Time::Device);
    EXPECT_EQ(device.format(), pbc::coordinates::Time::Cycle);
    EXPECT_EQ(device.stamp(), 2500000u);
    // The seconds field has 7 bits and starts again after 128 s, which is 128000000 in the
    // microseconds of the stamp.
    EXPECT_EQ(device.cyclelength(), 128000000u);

    ASSERT_EQ(message.data_size(), 1);
    const auto& data = message.data(0);
    // The time word is read but not cut out: the buffer goes on byte for byte, with the four bytes
    // still in front.
    EXPECT_EQ(data.buffer(), std::string(bytes.begin(), bytes.end()));
    // After the leading 3 come codec, pixel id, width and height; raw8 with tile 4 maps to 14 and
    // 321 as in the table test.
    EXPECT_EQ(data.dataid(), "3-14-321-64-48");
    ASSERT_EQ(data.streamindices_size(), 1);
    EXPECT_EQ(data.streamindices(0), "5");
    ASSERT_EQ(data.coordinates_size(), 2);
    const auto& data_time = data.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate);
    // The message and its data must carry the same grabber time. The stamps are compared with each
    // other because the value differs from run to run.
    EXPECT_EQ(data_time.stamp(), grabber.stamp());
    const auto& counter = data.coordinates(1).GetExtension(pbc::coordinates::Time::coordinate);
    EXPECT_EQ(counter.format(), pbc::coordinates::Time::Count);
    EXPECT_EQ(counter.source(), pbc::coordinates::Time::Device);
    EXPECT_EQ(counter.stamp(), 77u);
    EXPECT_FALSE(data.coordinates(1).systemcoordinate());

    EXPECT_EQ(data.metadata().timebase().numerator(), 1);
    EXPECT_EQ(data.metadata().timebase().denominator(), 128000000);
    // 29.5 is exact in float and so survives the widening to double; 29.97F would not compare
    // equal to 29.97.
    EXPECT_DOUBLE_EQ(data.metadata().framerate(), 29.5);
    EXPECT_EQ(data.metadata().codec().majortype(), pbc::data::Codec::MEDIA);
    EXPECT_EQ(data.metadata().codec().mediacodec(), pbc::data::Codec::VIDEO);
    const auto& video = video_of(message);
    EXPECT_EQ(video.pixelformat(), 321);
    EXPECT_EQ(video.width(), 64u);
    EXPECT_EQ(video.height(), 48u);
    EXPECT_TRUE(video.iskeyframe());

    // Without a frame rate there is none in the metadata; an unmapped
    // format keeps -1 in the data id.
    const auto raw12 =
        fc::make_flycapture_video_message("1", "cam", std::nullopt, image_of(0x80000, 0, 4, 2));
    EXPECT_FALSE(raw12->read()->data(0).metadata().has_framerate());
    // The double hyphen is the separator followed by the minus sign of -1, so splitting such an id
    // at hyphens gives one part too many.
    EXPECT_EQ(raw12->read()->data(0).dataid(), "3-14--1-4-2");
}

TEST(Flycapture_multi_image_message, splits_into_six_sub_images)
{
    struct Case
    {
        const char* stream_index;
        std::vector<std::string> indices;
    };
    // Commas and semicolons both separate, also mixed in one list, and an empty part between two
    // of them counts, which gives the last row its six parts. The list of two does not fit six
    // sub-images, so 1 to 6 replace it.
    const Case cases[] = {
        {"1,2,3,4,5,6", {"1", "2", "3", "4", "5", "6"}},
        {"7;8;9;10;11;12", {"7", "8", "9", "10", "11", "12"}},
        {"1,2", {"1", "2", "3", "4", "5", "6"}},
        {"a,,b;c;d;e", {"a", "", "b", "c", "d", "e"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stream_index);
        // 1201 rows do not divide by six: each sub-image gets 1201 / 6 = 200 rows and one row is
        // left over, while the data id keeps 1201.
        const auto safe = fc::make_flycapture_multi_image_message(c.stream_index, "lady", 10.0F,
                                                                  image_of(api::pixel::raw8, 1, 16, 1201));
        ASSERT_TRUE(safe);
        const auto& message = *safe->read();
        const auto& data = message.data(0);
        EXPECT_EQ(std::vector<std::string>(data.streamindices().begin(), data.streamindices().end()),
                  c.indices);
        // Unlike in the plain message, the data has no times of its own here; they stand on the
        // message alone.
        EXPECT_EQ(data.coordinates_size(), 0);
        EXPECT_EQ(message.coordinates_size(), 2);
        EXPECT_EQ(data.dataid(), "3-14-322-16-1201");
        const auto& video = video_of(message);
        ASSERT_EQ(video.multiimage_size(), 6);
        for (int i = 0; i < 6; ++i)
        {
            const auto& sub = video.multiimage(i);
            // This is the position, 1 to 6, and not the given index: for 7;8;9;10;11;12 the first
            // sub-image still says 1.
            EXPECT_EQ(sub.streamindex(), std::to_string(i + 1));
            EXPECT_EQ(sub.width(), 16u);
            EXPECT_EQ(sub.height(), 200u);
            EXPECT_EQ(sub.stride(), 16u);
            // The offset counts sub-images and not bytes: the third has 2, not 2 * 200 * 16 =
            // 6400.
            EXPECT_EQ(sub.offset(), static_cast<std::uint32_t>(i));
        }
    }
}

TEST(Flycapture_multi_image_message, refuses_unmapped_and_yuv_formats_on_the_console)
{
    // The first four formats have a pixel id in the table test and are refused all the same;
    // 0x80000 has none. A mapped format is therefore not enough for the split.
    for (const std::uint32_t format : {0x20000000u, 0x10000000u, 0x40000000u, 0x40000001u, 0x80000u})
    {
        Captured_stdout out;
        keldo::test::Captured_log out_log;
        // Twelve rows divide evenly by six, so the height plays no part in the refusal, which
        // comes back as an empty result.
        EXPECT_FALSE(
            fc::make_flycapture_multi_image_message("1", "lady", std::nullopt, image_of(format, 0, 8, 12)))
            << format;
        EXPECT_EQ(out_log.take(""), "Image Arrays are only supported for raw formats.\n");
    }
}

} // namespace
} // namespace keldo::test
