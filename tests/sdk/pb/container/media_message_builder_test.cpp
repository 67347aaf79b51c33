/*
 * Checks media_data_id, which joins its numbers into an id string, and Media_message_builder,
 * which writes into a Data item owned by the caller. Builders refer to that item, so chained calls
 * and a second builder on the same item add to what is already there. The last test follows a
 * video description down through the codec, its properties and two nested extensions, then
 * describes the item again to see which fields change and which stay.
 */
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Metadata.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace
{

using keldo::pb::container::media_data_id;
using keldo::pb::container::Media_message_builder;

TEST(Media_data_id, joins_media_codec_pixel_format_and_size)
{
    // The smallest value has no positive counterpart in 32 bits, so formatting it by negating
    // first would overflow; it has to come out as -2147483648.
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const struct
    {
        std::int32_t codec, pixel, width, height;
        const char* expected;
    } cases[] = {
        {14, 8, 1280, 1024, "3-14-8-1280-1024"},
        // An unknown pixel format and size keep their minus signs.
        {131072, -1, -1, -1, "3-131072--1--1--1"},
        {0, 0, 0, 0, "3-0-0-0-0"},
        {max, min, max, min, "3-2147483647--2147483648-2147483647--2147483648"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media_data_id(c.codec, c.pixel, c.width, c.height), c.expected) << c.expected;
}

TEST(Media_message_builder, sets_the_data_id_of_its_item_and_chains)
{
    keldo::pb::container::v1::data::Data item;
    item.set_dataid("old");
    Media_message_builder builder(item);
    Media_message_builder returned = builder.data_id(28, 0, 640, 480);
    EXPECT_EQ(item.dataid(), "3-28-0-640-480");
    // The returned builder refers to the same item, not to a copy, so the item has to outlive
    // every builder made from it.
    EXPECT_EQ(&returned.data(), &item);

    returned.data_id(1, 2, 3, 4).data_id(5, 6, 7, 8);
    EXPECT_EQ(item.dataid(), "3-5-6-7-8");
    EXPECT_FALSE(item.has_metadata()) << "only DataId is written";
}

TEST(Media_message_builder, describes_a_video_frame_with_its_time_base)
{
    namespace data = keldo::pb::container::v1::data;
    data::Data item;
    data::Rational time_base;
    time_base.set_numerator(1);
    time_base.set_denominator(25);
    // Codec and pixel format go in as plain numbers: 8 is expected back as CODEC_ID_MJPEG and 12
    // as PIX_FMT_YUVJ420P.
    Media_message_builder(item).time_base(time_base).video().codec_id(8).key_frame(true).pixel_format(12);
    ASSERT_TRUE(item.has_metadata());
    EXPECT_EQ(item.metadata().timebase().numerator(), 1u);
    EXPECT_EQ(item.metadata().timebase().denominator(), 25u);
    const auto& codec = item.metadata().codec();
    EXPECT_EQ(codec.majortype(), data::Codec::MEDIA);
    EXPECT_EQ(codec.mediacodec(), data::Codec::VIDEO);
    EXPECT_EQ(codec.properties().mytype(), data::CodecProperties::MEDIA);
    // This reference and the video one below point into item. They are read again after the second
    // description, which works because the builder changes the existing messages in place.
    const auto& media = codec.properties().GetExtension(data::MediaCodecProperties::MediaProperties);
    EXPECT_EQ(media.codecid(), data::MediaCodecProperties::CODEC_ID_MJPEG);
    const auto& video = media.GetExtension(data::VideoCodecProperties::VideoProperties);
    EXPECT_TRUE(video.iskeyframe());
    EXPECT_EQ(video.pixelformat(), data::VideoCodecProperties::PIX_FMT_YUVJ420P);
    EXPECT_FALSE(video.has_width() || video.has_height() || item.has_dataid());

    // A second description adds to the first; values the schema lacks are left out.
    Media_message_builder(item).time_base(1, 1000000).video().width(640).height(480).pixel_format(100000);
    // The time base is replaced by 1/1000000, while the codec id stays because the second
    // description does not name one. Pixel format 100000 is not declared, so the earlier format
    // stays instead of being cleared.
    EXPECT_EQ(item.metadata().timebase().denominator(), 1000000u);
    EXPECT_EQ(media.codecid(), data::MediaCodecProperties::CODEC_ID_MJPEG);
    EXPECT_EQ(video.pixelformat(), data::VideoCodecProperties::PIX_FMT_YUVJ420P);
    EXPECT_EQ(video.width(), 640u);
    EXPECT_EQ(video.height(), 480u);
}

} // namespace
