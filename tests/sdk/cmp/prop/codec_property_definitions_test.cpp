#include "keldo/cmp/prop/codec_property_definitions.h"

#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace keldo::cmp::prop
{
namespace
{

TEST(Codec_property_definitions, offer_the_given_values_by_name_in_order)
{
    const auto pixel =
        pixel_format_property_definition("Pixel format", "What the frames declare.", 8, {8, 32});
    EXPECT_EQ(pixel.id(), "pixel_format");
    ASSERT_EQ(pixel.choices().size(), 2u);
    EXPECT_EQ(pixel.choices()[0].value, 8);
    EXPECT_EQ(pixel.choices()[0].display_text.str(), "GRAY8");
    EXPECT_EQ(pixel.choices()[1].display_text.str(), "GRAY16LE");
    EXPECT_EQ(pixel.choices()[1].description.str(), "");

    Simple_property_container owner;
    owner.add_property(pixel.id(), pixel.create_property());
    EXPECT_EQ(owner.get_property("pixel_format")->get_value(), Property_value(std::int32_t{8}));
    EXPECT_THROW(owner.get_property("pixel_format")->set_value(std::int32_t{2}), Bad_property_value);

    // A default of -1 (no pixel format) stays an integer value.
    const auto none =
        pixel_format_property_definition("Pixel format", "", -1, {-1, 2}, Message_text("More.", true));
    EXPECT_EQ(none.create_property()->get_value(), Property_value(std::int32_t{-1}));
    EXPECT_EQ(none.full_description().str(), "\n\nMore.");

    const auto codec = media_codec_property_definition("Codec", "", 14, {14});
    EXPECT_EQ(codec.id(), "media_codec");
    ASSERT_EQ(codec.choices().size(), 1u);
    EXPECT_EQ(codec.choices()[0].display_text.str(), "RAWVIDEO");
    EXPECT_TRUE(media_codec_choices({}).empty());
    EXPECT_EQ(pixel_format_choices({8, 8}).size(), 2u);
}

TEST(Codec_property_definitions, refuse_values_outside_the_enumeration)
{
    for (const auto& make : {pixel_format_choices, media_codec_choices})
    {
        try
        {
            make({8, 9999});
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), "invalid map<K, T> key");
        }
    }
}

} // namespace
} // namespace keldo::cmp::prop
