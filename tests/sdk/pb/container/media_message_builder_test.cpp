#include "keldo/pb/container/media_message_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace
{

using keldo::pb::container::media_data_id;
using keldo::pb::container::Media_message_builder;

TEST(Media_data_id, joins_media_codec_pixel_format_and_size)
{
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
    EXPECT_EQ(&returned.data(), &item);

    returned.data_id(1, 2, 3, 4).data_id(5, 6, 7, 8);
    EXPECT_EQ(item.dataid(), "3-5-6-7-8");
    EXPECT_FALSE(item.has_metadata()) << "only DataId is written";
}

} // namespace
