/*
 * Checks the conversions between the SDK's plain records and the types built on them. The value
 * tables turn small indices into SDK constants and back, and throw for values they do not list.
 * The image types take over pixels that the SDK lends through a raw pointer, and protobuf items
 * are turned into such images or filled from them. The last tests replace the real bus with a text
 * file whose "fail" lines make chosen SDK calls fail, so that the creation and destruction of the
 * SDK context can be followed in a call log.
 */
#include "keldo/contracts/context.h"
#include "keldo/ext/pgr/data_conversion.h"
#include "keldo/ext/pgr/ladybug.h"
#include "keldo/ext/pgr/pgr_error.h"
#include "keldo/ext/pgr/value_tables.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "support/peers/ladybug_bus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{

namespace data = keldo::pb::container::v1::data;
using namespace keldo::ext::pgr;

// Pins both the exception type and its exact text. ADD_FAILURE only records the failure, so the
// caller's remaining lookups still run; an exception of another type is not caught here and fails
// the test.
void expect_out_of_range(const std::function<void()>& lookup, const std::string& what)
{
    try
    {
        lookup();
        ADD_FAILURE() << what << " was found";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key") << what;
    }
}

TEST(Pgr_value_tables, map_the_listed_values_and_refuse_the_others)
{
    // Output images are single bits starting at 0x40: index 0 gives 0x40 and index 9 gives 0x40 <<
    // 9 = 0x8000. Both directions are checked, so an entry changed in only one table shows up.
    for (uint32_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(sdk_output_image(i), 0x40u << i);
        EXPECT_EQ(output_image_from_sdk(0x40u << i), i);
    }
    EXPECT_EQ(sdk_data_format(14), 14u);
    EXPECT_EQ(sdk_resolution(12), 12u);
    EXPECT_EQ(sdk_stippled_format(4), 4u);
    EXPECT_EQ(sdk_color_processing_method(10), 10u);
    // One row of the pixel format table; a container value of -1 marks a format with no
    // counterpart in the container.
    struct Pixel
    {
        uint32_t index, sdk, bytes;
        int32_t container;
    };
    // Indices 4 and 10 both take 3 bytes per pixel but map to container formats 3 and 2, so the
    // size alone cannot pick the container format. Index 16 is listed although its SDK value and
    // its size are both 0.
    for (const Pixel& p :
         {Pixel{0, 0x1, 1, -1}, Pixel{4, 0x10000001, 3, 3}, Pixel{5, 0x10000002, 4, 30},
          Pixel{6, 0x10000004, 6, -1}, Pixel{10, 0x20000001, 3, 2}, Pixel{11, 0x20000002, 4, 28},
          Pixel{12, 0x20000004, 6, -1}, Pixel{15, 0x20000020, 12, -1}, Pixel{16, 0, 0, -1}})
    {
        EXPECT_EQ(sdk_pixel_format(p.index), p.sdk) << p.index;
        EXPECT_EQ(pixel_format_from_sdk(p.sdk), p.index) << p.index;
        EXPECT_EQ(bytes_per_pixel(p.index), p.bytes) << p.index;
        EXPECT_EQ(container_pixel_format(p.index), p.container) << p.index;
    }
    expect_out_of_range([] { sdk_data_format(13); }, "data format 13");
    // Zero is a valid index for output images and pixel formats but not for data formats, so a
    // zeroed field is refused here rather than passed on.
    expect_out_of_range([] { sdk_data_format(0); }, "data format 0");
    expect_out_of_range([] { sdk_resolution(5); }, "resolution 5");
    expect_out_of_range([] { sdk_stippled_format(5); }, "stippled format 5");
    expect_out_of_range([] { sdk_color_processing_method(11); }, "method 11");
    expect_out_of_range([] { sdk_output_image(10); }, "output 10");
    expect_out_of_range([] { sdk_pixel_format(17); }, "pixel format 17");
    expect_out_of_range([] { pixel_format_from_sdk(0x30000000); }, "SDK pixel format 0x30000000");
}

TEST(Pgr_records, an_image_owns_a_copy_of_the_sdk_bytes_and_a_processed_image_of_its_pixels)
{
    unsigned char sdk_bytes[6] = {1, 2, 3, 4, 5, 6};
    LadybugImage record{};
    record.uiCols = 3;
    record.dataFormat = 7;
    record.pData = sdk_bytes;
    record.uiDataSizeBytes = sizeof sdk_bytes;
    auto image = Image::copy_of(record);
    // The copy was taken before this write, so byte 0 must still read 1 in the image.
    sdk_bytes[0] = 99; // the SDK's next grab
    EXPECT_EQ(image->data()[0], 1);
    // The record's pointer has to be moved to the owned copy; if it kept the caller's address,
    // code that reads through the record would see the next grab.
    EXPECT_EQ(image->record().pData, image->data());
    EXPECT_EQ(image->data_format(), 7u);
    EXPECT_THROW(Image().set_data_format(13), std::out_of_range);

    Processed_image processed;
    double parameters[3];
    // The three doubles are read by byte offset, and memcpy does that without depending on
    // alignment or on the field's type.
    std::memcpy(parameters, reinterpret_cast<const unsigned char*>(&processed.record()) + 40,
                sizeof parameters);
    for (double p : parameters)
        EXPECT_EQ(p, -1.7e308);
    std::vector<unsigned char> sdk_pixels(4 * 2 * 3, 7);
    processed.record().uiCols = 4;
    processed.record().uiRows = 2;
    processed.record().pixelFormat = 0x10000001;
    processed.record().pData = sdk_pixels.data();
    EXPECT_EQ(processed.pixel_format(), 4u);
    // The size is worked out from the record: 4 columns * 2 rows * 3 bytes for pixel format index
    // 4 = 24.
    EXPECT_EQ(processed.data_size(), 24u);
    // Until this call the record only borrows the pixels, so it must run while the lent buffer is
    // still valid and unchanged.
    processed.take_pixels();
    sdk_pixels.assign(sdk_pixels.size(), 0); // the SDK's next render
    EXPECT_NE(processed.data(), sdk_pixels.data());
    // Byte 23 is the last of the 24, so a copy that stopped short would fail here.
    EXPECT_EQ(processed.data()[23], 7);
}

// Builds the complete item that the conversion accepts; the tests take a fresh one and change a
// single thing in it.
data::Data ladybug_item()
{
    data::Data item;
    item.set_buffer(std::string("\x01\x02\x03\x04", 4));
    // The conversion looks for a media codec of the video kind that carries the Ladybug extension.
    // MutableExtension creates the extension when it is absent, so the fields below can be set
    // directly.
    auto* codec = item.mutable_metadata()->mutable_codec();
    codec->set_majortype(data::Codec::MEDIA);
    codec->set_mediacodec(data::Codec::VIDEO);
    auto* ladybug =
        codec->mutable_properties()->MutableExtension(data::LadybugCodecProperties::LadybugProperties);
    ladybug->set_stippled(true);
    ladybug->set_dataformat(7);
    ladybug->set_resolution(12);
    ladybug->set_columns(1616);
    ladybug->set_rows(1232);
    ladybug->set_fullcolumns(1620);
    ladybug->set_fullrows(1240);
    ladybug->set_stippledformat(data::LadybugCodecProperties::LADYBUG_GBRG);
    auto* border = ladybug->mutable_border();
    border->set_uitoprows(1);
    border->set_uibottomrows(2);
    border->set_uileftcols(3);
    border->set_uirightcols(4);
    auto* info = ladybug->mutable_imageinfo();
    info->set_ulserialnum(4242);
    info->set_ulgamma(9);
    for (uint32_t i = 0; i < 6; ++i)
        info->add_arulgainadjust(10 + i);
    // The gain list above fills its six SDK entries, while this one is one short. A list of the
    // wrong length is dropped whole instead of being copied in part.
    for (uint32_t i = 0; i < 5; ++i)
        info->add_ulshutter(20 + i); // five: left out
    return item;
}

TEST(Pgr_data_conversion, a_ladybug_item_gives_its_frame_and_other_items_give_nothing)
{
    auto image = image_from_data(ladybug_item());
    ASSERT_TRUE(image);
    const LadybugImage& r = image->record();
    EXPECT_EQ(r.bStippled, 1);
    EXPECT_EQ(r.dataFormat, 7);
    EXPECT_EQ(r.resolution, 12);
    EXPECT_EQ(r.uiCols, 1616u);
    EXPECT_EQ(r.uiRows, 1232u);
    EXPECT_EQ(r.uiFullCols, 1620u);
    EXPECT_EQ(r.uiFullRows, 1240u);
    EXPECT_EQ(r.stippledFormat, LADYBUG_GBRG);
    EXPECT_EQ(r.imageBorder.uiTopRows, 1u);
    EXPECT_EQ(r.imageBorder.uiRightCols, 4u);
    EXPECT_EQ(r.imageInfo.ulSerialNum, 4242u);
    EXPECT_EQ(r.imageInfo.ulGamma, 9u);
    // Entry 5 was added as 10 + 5.
    EXPECT_EQ(r.imageInfo.arulGainAdjust[5], 15u);
    // All entries stay zero, including the five for which the item did carry a value.
    for (uint32_t shutter : r.imageInfo.ulShutter)
        EXPECT_EQ(shutter, 0u);
    EXPECT_EQ(r.uiDataSizeBytes, 4u);
    EXPECT_EQ(r.pData[3], 4);

    // Missing content gives an empty result, not an exception: an item without a buffer, of
    // another media kind or without the extension is simply not a Ladybug frame.
    auto no_buffer = ladybug_item();
    no_buffer.clear_buffer();
    EXPECT_FALSE(image_from_data(no_buffer));
    auto audio = ladybug_item();
    audio.mutable_metadata()->mutable_codec()->set_mediacodec(data::Codec::AUDIO);
    EXPECT_FALSE(image_from_data(audio));
    auto plain = ladybug_item();
    plain.mutable_metadata()->mutable_codec()->clear_properties();
    EXPECT_FALSE(image_from_data(plain));
    auto format_13 = ladybug_item();
    format_13.mutable_metadata()
        ->mutable_codec()
        ->mutable_properties()
        ->MutableExtension(data::LadybugCodecProperties::LadybugProperties)
        ->set_dataformat(13);
    // An item that is a Ladybug frame but names an unlisted data format throws, which keeps it
    // apart from the items that are passed over.
    EXPECT_THROW(image_from_data(format_13), std::out_of_range);
}

TEST(Pgr_data_conversion, a_rendered_bgr_image_is_written_as_raw_video)
{
    std::vector<unsigned char> pixels(5 * 3 * 3, 0x5a);
    Processed_image image;
    image.record().uiCols = 5;
    image.record().uiRows = 3;
    image.record().pixelFormat = 0x10000001; // index 4
    image.record().pData = pixels.data();
    image.take_pixels();
    data::Data item;
    write_processed_image(item, image, "decoder-id");
    EXPECT_EQ(item.dataid(), "decoder-id");
    const auto& codec = item.metadata().codec();
    EXPECT_EQ(codec.majortype(), data::Codec::MEDIA);
    EXPECT_EQ(codec.mediacodec(), data::Codec::VIDEO);
    const auto& media = codec.properties().GetExtension(data::MediaCodecProperties::MediaProperties);
    EXPECT_EQ(media.codecid(), 14);
    const auto& video = media.GetExtension(data::VideoCodecProperties::VideoProperties);
    // Pixel format index 4 has container format 3, as in the table test above.
    EXPECT_EQ(video.pixelformat(), 3);
    EXPECT_TRUE(video.iskeyframe());
    EXPECT_EQ(video.width(), 5u);
    EXPECT_EQ(video.height(), 3u);
    // 5 * 3 * 3 = 45 bytes: the rows follow one another without padding, even at an odd width.
    EXPECT_EQ(item.buffer(), std::string(45, '\x5a'));
}

TEST(Pgr_ladybug, owns_one_sdk_context_and_reports_a_context_that_cannot_be_created)
{
    keldo::test::Ladybug_bus bus;
    {
        // The inner scope ends the object's life before the log is read, so the destroy call is
        // already in it.
        Ladybug ladybug;
        EXPECT_NE(ladybug.context(), nullptr);
    }
    EXPECT_EQ(keldo::test::ladybug_calls(),
              (std::vector<std::string>{"ladybugCreateContext", "ladybugDestroyContext"}));
    // The bus file is rewritten while the bus is in use, and the rule applies to the next
    // creation.
    bus.write("fail ladybugCreateContext\n");
    try
    {
        Ladybug refused;
        ADD_FAILURE() << "a context was created";
    }
    catch (const Pgr_error& e)
    {
        EXPECT_EQ(e.category(), "keldo::ext::pgr");
        EXPECT_EQ(e.message().str(), "Cannot create context.");
        // The error is caught as its base type, so the cast shows that the more specific type was
        // thrown.
        EXPECT_TRUE(dynamic_cast<const Cannot_create_context*>(&e));
    }
}

TEST(Pgr_ladybug, a_resource_context_whose_sdk_context_cannot_be_created_fails_and_tells_its_handlers)
{
    keldo::test::Ladybug_bus bus("fail ladybugCreateContext\n");
    using keldo::contracts::Context_reason;
    using keldo::contracts::Context_state;
    // Wrapping the factory throws nothing yet; the refused SDK context surfaces from start().
    keldo::contracts::Context<Ladybug> context([] { return std::make_unique<Ladybug>(); });
    std::vector<std::pair<bool, Context_state>> told;
    auto connection = context.connect(
        [&](Ladybug* ladybug, Context_state state, Context_reason reason)
        {
            EXPECT_EQ(reason, Context_reason::State_changed);
            told.emplace_back(ladybug != nullptr, state);
        });
    context.request(connection.id);
    EXPECT_THROW(context.start(), Cannot_create_context);
    EXPECT_EQ(context.state(), Context_state::Failed);
    // Exactly one notice is expected, with a null pointer because no Ladybug was ever built. The
    // exception reaches the caller of start() as well as this notice reaching the handler.
    EXPECT_EQ(told, (std::vector<std::pair<bool, Context_state>>{{false, Context_state::Failed}}));
}

} // namespace
