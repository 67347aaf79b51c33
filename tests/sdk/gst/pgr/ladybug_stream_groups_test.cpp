// The property groups of the Ladybug stitching streams: keys, display names,
// defaults and choices as a component shows them, reading values back, the
// element's data-format texts and both caps forms.
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/resolution_presets.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/gst/pgr/data_format_property.h"
#include "keldo/gst/pgr/encode_properties_group.h"
#include "keldo/gst/pgr/ladybug_stream_tables.h"
#include "keldo/gst/pgr/stream_encoding_settings.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace pgr = keldo::gst::pgr;
using cmp::Property_value;

// Drives the property groups through a Simple_property_container: a group writes its properties
// there, the test changes them, and read() brings the values back for the getters and the caps
// functions. Allowed choices have to be set before the properties are created, because an empty
// list is refused. The enum tables link the numbers, the stored texts and the shown names that
// these groups use. The last two tests build caps from plain settings and from a resolution group
// joined with an encoding group. The suffixes are named arrays because a string literal cannot be
// a template argument.
inline constexpr char suffix_1[] = "1";
inline constexpr char stream_2[] = "Stream 2";

// Returns the stored texts of the choices in list order, so a comparison checks the order too. The
// property must have a choice list, and each entry must hold a string, or std::get throws
// std::bad_variant_access.
std::vector<std::string> choice_values(const cmp::Property& property)
{
    std::vector<std::string> values;
    for (const auto& entry : property.valid_values()->entries())
        values.push_back(std::get<std::string>(entry.value));
    return values;
}

// Each row is checked from number to texts and from the stored text back to the number, so a text
// that is changed on one side only fails here.
TEST(Ladybug_stream_tables, hold_the_entries_of_the_camera_kit)
{
    struct Case
    {
        const Enum_info* table;
        std::int32_t value;
        std::string storage;
        std::string display;
        std::string description;
    };
    // The three texts are independent of each other: value 2 of the rate control table is stored
    // as CONSTQP but shown as "Constant quality", and data format 5 has an empty description.
    const Case cases[] = {
        {&pgr::encoding_type_enum_info(), 0, "H264", "H264", "Using the h264 encoding strategy"},
        {&pgr::encoding_type_enum_info(), 2, "MJPEG", "MJPEG", "Using mjpeg encoding"},
        {&pgr::rate_control_type_enum_info(), 2, "CONSTQP", "Constant quality", "Constant quality parameter"},
        {&pgr::ladybug_data_format_enum_info(), 5, "Half_height_raw8", "Half height raw", ""},
        {&pgr::ladybug_data_format_enum_info(), 6, "Color_sep_half_height_jpeg8", "Color separated half height jpegs",
         "Color separated half height jpegs images"},
        {&pgr::ladybug_data_format_enum_info(), 14, "Any", "Any", "Any format"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.table->storage_text(c.value), c.storage);
        EXPECT_EQ(c.table->display_text(c.value).str(), c.display);
        EXPECT_EQ(c.table->description(c.value).str(), c.description);
        EXPECT_EQ(c.table->value_from_storage_string(c.storage), c.value);
    }
    EXPECT_EQ(pgr::ladybug_data_format_enum_info().values().size(), 13u);
    // The numbers have a gap: 14 is an entry and 13 is not. The count of 13 is therefore no upper
    // bound for the values, and a position in the list cannot stand in for a value.
    EXPECT_FALSE(pgr::ladybug_data_format_enum_info().contains(13));
}

// The ids are compared as an ordered list, so moving a property within the group fails as well as
// renaming one. The suffix follows an underscore in five keys but joins gop_size directly, giving
// "gop_size1".
TEST(Encode_properties_group, creates_six_suffixed_properties_with_their_defaults_in_order)
{
    pgr::Encode_properties_group<suffix_1> group;
    group.set_allowed_encodings({pgr::Encoding_type::h264, pgr::Encoding_type::hevc});
    cmp::Simple_property_container container;
    group.create_properties(container);
    EXPECT_EQ(container.get_property_ids(),
              (std::vector<std::string>{"encoding_type_1", "rate_control_type_1", "bitrate_value_1",
                                        "peak_bitrate_value_1", "constant_quality_parameter_1", "gop_size1"}));
    struct Case
    {
        std::string key;
        std::string display_name;
        Property_value value;
    };
    // The numbers are written as std::int32_t because variants that hold different alternatives
    // compare unequal, even when the numbers match.
    const Case cases[] = {
        {"encoding_type_1", "Encoding Type 1", std::string("H264")},
        {"rate_control_type_1", "Rate Control Type 1", std::string("CBR")},
        {"bitrate_value_1", "Bitrate 1", std::int32_t{20}},
        {"peak_bitrate_value_1", "Peak Bitrate 1", std::int32_t{20}},
        {"constant_quality_parameter_1", "Constant Quality Parameter 1", std::int32_t{18}},
        {"gop_size1", "GOV Length 1", std::int32_t{-1}},
    };
    for (const auto& c : cases)
    {
        const auto property = container.get_property(c.key);
        EXPECT_EQ(property->display_name().str(), c.display_name) << c.key;
        EXPECT_EQ(property->get_value(), c.value) << c.key;
    }
    // The encoding choices are the list given to set_allowed_encodings, in its order. The rate
    // control choices need no such call and come out as all three.
    EXPECT_EQ(choice_values(*container.get_property("encoding_type_1")), (std::vector<std::string>{"H264", "HEVC"}));
    EXPECT_EQ(choice_values(*container.get_property("rate_control_type_1")),
              (std::vector<std::string>{"CBR", "VBR", "CONSTQP"}));
    EXPECT_EQ(container.get_property("rate_control_type_1")->valid_values()->entries()[2].name.str(),
              "Constant quality");
    // MJPEG is no choice of this group.
    EXPECT_ANY_THROW(container.get_property("encoding_type_1")->set_value(Property_value(std::string("MJPEG"))));
}

// The suffix goes in unchanged, blank included: "encoding_type_" and "Stream 2" make
// "encoding_type_Stream 2". Code that looks a key up must use the same suffix text, without
// trimming it or replacing the blank.
TEST(Encode_properties_group, fills_a_suffix_with_blanks_into_keys_and_names)
{
    pgr::Encode_properties_group<stream_2> group;
    group.set_allowed_encodings({pgr::Encoding_type::h264, pgr::Encoding_type::hevc, pgr::Encoding_type::mjpeg});
    cmp::Simple_property_container container;
    group.create_properties(container);
    EXPECT_EQ(container.get_property("gop_sizeStream 2")->display_name().str(), "GOV Length Stream 2");
    EXPECT_EQ(container.get_property("encoding_type_Stream 2")->display_name().str(), "Encoding Type Stream 2");
    EXPECT_EQ(choice_values(*container.get_property("encoding_type_Stream 2")),
              (std::vector<std::string>{"H264", "HEVC", "MJPEG"}));
}

// A new group allows no encodings until it is told which. The empty container after the throw
// shows that the list is checked before the first property is added, so a refused group leaves no
// half-filled container behind.
TEST(Encode_properties_group, refuses_an_empty_encoding_list_before_adding_anything)
{
    pgr::Encode_properties_group<suffix_1> group;
    cmp::Simple_property_container container;
    EXPECT_THROW(group.create_properties(container), cmp::Bad_property_value_list);
    EXPECT_TRUE(container.get_property_ids().empty());
}

TEST(Encode_properties_group, reads_values_back_and_refuses_texts_outside_the_tables)
{
    pgr::Encode_properties_group<suffix_1> group;
    group.set_allowed_encodings({pgr::Encoding_type::h264, pgr::Encoding_type::hevc});
    cmp::Simple_property_container container;
    group.create_properties(container);
    // Five of the six values are moved away from their defaults, so a getter that still returned
    // its default would be noticed.
    container.get_property("encoding_type_1")->set_value(Property_value(std::string("HEVC")));
    container.get_property("rate_control_type_1")->set_value(Property_value(std::string("VBR")));
    container.get_property("bitrate_value_1")->set_value(Property_value(std::int32_t{10}));
    container.get_property("peak_bitrate_value_1")->set_value(Property_value(std::int32_t{15}));
    container.get_property("gop_size1")->set_value(Property_value(std::int32_t{30}));
    // The edits above were made on the container's properties; read() is the step that carries
    // them into the group, so the getters are asked after it.
    group.read(container);
    EXPECT_EQ(group.encoding_type(), pgr::Encoding_type::hevc);
    EXPECT_EQ(group.rate_control(), pgr::Rate_control_type::vbr);
    EXPECT_EQ(group.bitrate(), 10);
    EXPECT_EQ(group.peak_bitrate(), 15);
    // This property was left alone, so its default of 18 has to survive the round trip.
    EXPECT_EQ(group.constant_quality(), 18);
    EXPECT_EQ(group.gop_size(), 30);

    // A stored text that names no entry (the choices no longer hold it).
    container.set_property("rate_control_type_1",
                           cmp::prop::make_text_property("Rate Control Type 1", "", "SOMETIMES"));
    // A try block is used instead of EXPECT_THROW because the message matters too: it has to name
    // the refused text. An exception of another type leaves the handler unused and fails the test.
    try
    {
        group.read(container);
        ADD_FAILURE() << "no exception";
    }
    catch (const Bad_enum_storage_string& error)
    {
        EXPECT_NE(std::string(error.what()).find("SOMETIMES"), std::string::npos) << error.what();
    }
    // A valid rate control goes back in first, so that the next failure can only come from
    // gop_size1.
    container.set_property("rate_control_type_1", cmp::prop::make_text_property("Rate Control Type 1", "", "CBR"));
    // The text "30" looks like a number but is held as a string. read() does not convert it, and
    // the wrong variant alternative raises std::bad_variant_access.
    container.set_property("gop_size1", cmp::prop::make_text_property("GOV Length 1", "", "30"));
    EXPECT_THROW(group.read(container), std::bad_variant_access);
}

// No allowed formats are set here, so the four choices are the property's own starting list, much
// shorter than the 13 entries of the data format table.
TEST(Data_format_property, offers_its_allowed_formats_and_maps_them_to_element_texts)
{
    pgr::Data_format_property format;
    cmp::Simple_property_container container;
    format.create_properties(container);
    const auto property = container.get_property("jpeg_data_fomat");
    EXPECT_EQ(property->display_name().str(), "Input Image Type");
    EXPECT_EQ(property->description().str(), "The type of images that are received.");
    EXPECT_EQ(property->get_value(), Property_value(std::string("Color_sep_jpeg8")));
    EXPECT_EQ(choice_values(*property), (std::vector<std::string>{"Color_sep_jpeg8", "Color_sep_half_height_jpeg8",
                                                                  "Color_sep_jpeg12", "Color_sep_half_height_jpeg12"}));

    struct Case
    {
        pgr::Ladybug_data_format format;
        std::string text;
        bool error_line;
    };
    // The last format is in the enum but not among the four choices. set_value() still takes it,
    // and only element_format_text() turns it into "unsupported" and logs an error.
    const Case cases[] = {
        {pgr::Ladybug_data_format::color_sep_jpeg8, "jpeg8", false},
        {pgr::Ladybug_data_format::color_sep_half_height_jpeg8, "jpeg_half_height8", false},
        {pgr::Ladybug_data_format::color_sep_jpeg12, "jpeg12", false},
        {pgr::Ladybug_data_format::color_sep_half_height_jpeg12, "jpeg_half_height12", false},
        {pgr::Ladybug_data_format::color_sep_raw8, "unsupported", true},
    };
    for (const auto& c : cases)
    {
        // The log is made anew in each round and before the call that may write to it, so each
        // expectation looks at its own case.
        Captured_log log;
        format.set_value(c.format);
        EXPECT_EQ(format.element_format_text(), c.text);
        // Comparing with error_line checks both directions: the four supported formats must not
        // log the line, and the fifth must.
        EXPECT_EQ(log.contains("Unsupported jpeg data format for gstreamer Ladybug component"), c.error_line)
            << c.text;
    }

    // The loop left the group at color_sep_raw8, so finding jpeg12 afterwards proves that read()
    // replaced the value.
    property->set_value(Property_value(std::string("Color_sep_jpeg12")));
    format.read(container);
    EXPECT_EQ(format.value(), pgr::Ladybug_data_format::color_sep_jpeg12);

    pgr::Data_format_property empty;
    // An empty list replaces the starting choices, and creating the property then fails with the
    // same exception as an encoding group without encodings.
    empty.set_allowed_formats({});
    cmp::Simple_property_container none;
    EXPECT_THROW(empty.create_properties(none), cmp::Bad_property_value_list);
}

// The rate control decides which rate fields appear. CBR writes the bitrate as rate-value, VBR
// adds the peak as rate-max, and CONSTQP puts the quality into rate-value, so the third case shows
// 25 and not its bitrate of 20. The unlisted rate control 7 drops the rate fields but keeps
// gop-size.
TEST(Stream_caps, write_each_encoding_and_rate_control_in_both_forms)
{
    struct Case
    {
        pgr::Stream_encoding_settings settings;
        std::string tarsier;
        // Differs from the other form only for encoding 2, where it is image/jpeg with just the
        // size, while the other has no media type but keeps the rate and gop-size fields.
        std::string pangolin;
    };
    // encoding, width, height, rate control, bitrate, peak, quality, GOV
    const Case cases[] = {
        {{0, 1920, 1080, 0, 20, 20, 18, -1},
         "video/x-h264,width=1920,height=1080,rate-control=CBR,rate-value=20,gop-size=-1",
         "video/x-h264,width=1920,height=1080,rate-control=CBR,rate-value=20,gop-size=-1"},
        {{1, 1920, 960, 1, 10, 15, 18, 30},
         "video/x-h265,width=1920,height=960,rate-control=VBR,rate-value=10,rate-max=15,gop-size=30",
         "video/x-h265,width=1920,height=960,rate-control=VBR,rate-value=10,rate-max=15,gop-size=30"},
        {{0, 640, 360, 2, 20, 20, 25, -1}, "video/x-h264,width=640,height=360,rate-control=CONSTQP,rate-value=25,gop-size=-1",
         "video/x-h264,width=640,height=360,rate-control=CONSTQP,rate-value=25,gop-size=-1"},
        {{2, 800, 600, 1, 10, 15, 18, 5}, "width=800,height=600,rate-control=VBR,rate-value=10,rate-max=15,gop-size=5",
         "image/jpeg,width=800,height=600"},
        {{0, 640, 360, 7, 20, 20, 18, -1}, "video/x-h264,width=640,height=360,gop-size=-1",
         "video/x-h264,width=640,height=360,gop-size=-1"},
    };
    // GStreamer has to be initialised before caps objects are made, as happens after the loop.
    gst_init(nullptr, nullptr);
    for (const auto& c : cases)
    {
        EXPECT_EQ(pgr::stream_caps_text(c.settings), c.tarsier);
        EXPECT_EQ(pgr::pangolin_stream_caps_text(c.settings), c.pangolin);
    }
    // The caller owns the returned caps and releases them with the unref at the end.
    GstCaps* caps = pgr::make_pangolin_stream_caps(cases[1].settings);
    // Stops the test on null, since the calls below need real caps.
    ASSERT_NE(caps, nullptr);
    // The structure belongs to the caps, so it must not be used after they are released.
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    EXPECT_STREQ(gst_structure_get_name(s), "video/x-h265");
    gint value = 0;
    // This getter succeeds only if the field is stored as an int, so the type is checked along
    // with the number. The value 15 is the peak of the second case; its bitrate is 10.
    EXPECT_TRUE(gst_structure_get_int(s, "rate-max", &value));
    EXPECT_EQ(value, 15);
    gst_caps_unref(caps);
}

TEST(Stream_encoding_settings, take_the_size_of_the_resolution_group_and_the_encoder_settings)
{
    // The group starts at 800x600, yet the property shows 640x360 once the presets are its
    // choices. The starting size therefore does not decide what the property holds at first.
    cmp::prop::Repeatable_resolution resolution(cmp::prop::Resolution_property_group::suffixed_keys("1"),
                                                {"Resolution 1", "Width 1", "Height 1"},
                                                cmp::prop::Resolution_property_group::Value{800, 600});
    resolution.set_allowed_resolutions(cmp::prop::resolution_presets().choices());
    cmp::Simple_property_container container;
    resolution.add_definitions(container);
    const auto property = container.get_property("resolution1");
    EXPECT_EQ(property->get_value(), Property_value(std::string("640x360")));
    EXPECT_EQ(property->valid_values()->size(), 23u);
    EXPECT_EQ(property->valid_values()->entries().back().description.str(), "8K_2:1");
    // Only the combined resolution property is looked for in the container; the width has a
    // display name above but no property of its own here.
    EXPECT_FALSE(container.find_property("resolution_width1"));
    property->set_value(Property_value(std::string("1920x1080")));
    // Without this read the group would not take up the 1920x1080 chosen in the container.
    resolution.read(container);

    // This group never meets a container, so the settings take its built-in defaults: H264, CBR,
    // 20 and -1, as the expected caps show.
    pgr::Encode_properties_group<suffix_1> encoding;
    const auto settings = pgr::make_stream_encoding_settings(resolution, encoding);
    EXPECT_EQ(pgr::stream_caps_text(settings),
              "video/x-h264,width=1920,height=1080,rate-control=CBR,rate-value=20,gop-size=-1");

    // With no allowed resolution left the group has no size to give, and building the settings
    // throws instead of falling back to the last one.
    resolution.set_allowed_resolutions({});
    EXPECT_THROW(pgr::make_stream_encoding_settings(resolution, encoding), std::bad_optional_access);
}

} // namespace
} // namespace keldo::test
