// The message of one image, over images made by the camera interface's test
// hook: the pixel-format table, the time coordinates and the metadata.
#include "spinnaker_frame_format.h"

#include "keldo/exception.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/Metadata.pb.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace spinnaker = cmp::plg::flir::spinnaker;
namespace api = ext::flir::spinnaker::api;
namespace pbc = pb::container::v1;

api::Image_ptr image(api::Pixel_format format, std::int64_t width = 4, std::int64_t height = 2,
                     std::int64_t timestamp = 5000000, std::int64_t frame_id = 7)
{
    return api::Image::make_test_image(format, width, height, std::vector<std::uint8_t>(8, 0x2a), frame_id,
                                       timestamp);
}

TEST(Spinnaker_pixel_table, maps_every_sdk_value_of_a_row_and_nothing_else)
{
    const std::pair<api::Pixel_format, std::int32_t> cases[] = {
        {0, 8},    {1, 32},   {43, 32},  {45, 32},  {2, 2},     {63, 2},   {3, 324},  {4, 322},  {5, 323},
        {6, 321},  {7, 332},  {52, 332}, {53, 332}, {8, 328},   {55, 328}, {9, 330},  {50, 330}, {10, 326},
        {49, 326}, {16, 7},   {230, 7},  {17, 17},  {232, 17},  {18, 5},   {229, 5},  {27, 3},   {28, 30},
        {56, 28},  {57, 291}, {62, 291}, {65, 41},  {73, 41},   {78, 293}, {83, 293}, {85, 67},  {90, 67},
        {11, -1},  {42, -1},  {58, -1},  {-1, -1},  {1000, -1},
    };
    for (const auto& [sdk, expected] : cases)
        EXPECT_EQ(spinnaker::spinnaker_pixel_format(sdk), expected) << sdk;
}

TEST(Spinnaker_frame_message, carries_the_image_its_times_and_its_video_metadata)
{
    const spinnaker::Spinnaker_frame_format format{"camera", "1,2,3"};
    const auto message = format.make_frame_message(*image(1, 4, 2, 1999, 42));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->sourceid(), "camera");
    ASSERT_EQ(message->data_size(), 1);
    const auto& data = message->data(0);
    EXPECT_EQ(data.buffer(), std::string(8, '\x2a'));
    ASSERT_EQ(data.streamindices_size(), 1);
    EXPECT_EQ(data.streamindices(0), "1,2,3");
    EXPECT_EQ(data.dataid(), "3-14-32-4-2");
    ASSERT_EQ(data.coordinates_size(), 3);
    const auto time = [&](int index)
    { return data.coordinates(index).GetExtension(pbc::coordinates::Time::coordinate); };
    // The grabber stamp is the container's own; 1999 ns is 1 us; the frame id counts.
    ASSERT_EQ(message->coordinates_size(), 1);
    EXPECT_EQ(time(0).stamp(),
              message->coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).stamp());
    EXPECT_EQ(time(0).source(), pbc::coordinates::Time::Grabber);
    EXPECT_EQ(time(1).stamp(), 1u);
    EXPECT_EQ(time(1).source(), pbc::coordinates::Time::Device);
    EXPECT_EQ(time(1).format(), pbc::coordinates::Time::Pts);
    EXPECT_EQ(time(2).stamp(), 42u);
    EXPECT_EQ(time(2).format(), pbc::coordinates::Time::Count);
    const auto& metadata = data.metadata();
    EXPECT_EQ(metadata.timebase().numerator(), 1);
    EXPECT_EQ(metadata.timebase().denominator(), 1000000);
    EXPECT_FALSE(metadata.has_framerate());
}

TEST(Spinnaker_frame_message, an_unlisted_format_gives_minus_one_and_a_bad_size_throws)
{
    const spinnaker::Spinnaker_frame_format format{"camera", "1"};
    EXPECT_EQ(format.make_frame_message(*image(99, 640, 480))->data(0).dataid(), "3-14--1-640-480");
    EXPECT_EQ(format.make_frame_message(*image(7, 16, 8))->data(0).dataid(), "3-14-332-16-8");
    EXPECT_THROW(format.make_frame_message(*image(0, -4, 2)), Bad_cast_to);
    const auto released = image(0);
    released->release();
    EXPECT_FALSE(format.make_frame_message(*released));
}

} // namespace
} // namespace keldo::test
