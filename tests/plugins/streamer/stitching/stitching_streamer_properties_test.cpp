// What the Tarsier and Pangolin streamers declare, as the service loads
// them: their descriptions, every property key in order with its display
// name and default, the choices that differ between them, and refusal of
// stored values.
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property.h"
#include "keldo/exception.h"

#include "support/component/plugin_components.h"
#include "support/component/probe_component.h"
#include "support/component/property_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

// Collects the stored value of each choice a property offers, in the order declared, so that a
// plain vector comparison checks content and order at once. The key must name a property with a
// list of choices, since both pointers are dereferenced unchecked, and each choice must hold a
// string: std::get throws std::bad_variant_access for another type.
std::vector<std::string> choices_of(const cmp::Component& component, const std::string& key)
{
    std::vector<std::string> values;
    for (const auto& entry : component.properties().get_property(key)->valid_values()->entries())
        values.push_back(std::get<std::string>(entry.value));
    return values;
}

// Gives the six keys of one stream's encoder settings in declared order. The gop_size key takes
// the suffix without an underscore: "1" gives "encoding_type_1" but "gop_size1", and "Stream 1"
// gives "encoding_type_Stream 1" but "gop_sizeStream 1".
std::vector<std::string> encoding_keys(const std::string& suffix)
{
    return {"encoding_type_" + suffix,      "rate_control_type_" + suffix,          "bitrate_value_" + suffix,
            "peak_bitrate_value_" + suffix, "constant_quality_parameter_" + suffix, "gop_size" + suffix};
}

// Flattens the parts in the order given, so a case can mix literal keys with the result of
// encoding_keys. For Tarsier that makes 11 + 6 + 1 + 6 + 1 = 25 keys.
std::vector<std::string> joined(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(Stitching_streamers, describe_themselves_and_declare_their_properties_in_order)
{
    struct Case
    {
        std::string plugin;
        std::string type_name;
        std::string display_name;
        std::vector<std::string> keys;
        // The ending of the first stream's keys, which also ends its display names: "Stream 1"
        // leads to the key "resolutionStream 1" and the name "Resolution Stream 1".
        std::string suffix;
        std::vector<std::string> encodings;
        std::vector<std::string> data_formats;
        double frame_rate;
    };
    const Case cases[] = {
        {"streamer_tarsier",
         "keldo::cmp::plg::rtsp::streamer::Tarsier_streamer",
         "Tarsier Streamer",
         joined({{"stream_index", "jpeg_data_fomat", "source", "frame_rate", "pgr_read_file_location",
                  "stitching_radius", "pgr_write_file_location", "flip_image", "nadir_file_location",
                  "number_of_streams", "resolution1"},
                 encoding_keys("1"),
                 {"resolution2"},
                 encoding_keys("2"),
                 {"branch"}}),
         "1",
         {"H264", "HEVC"},
         {"Color_sep_jpeg8", "Color_sep_half_height_jpeg8", "Color_sep_jpeg12",
          "Color_sep_half_height_jpeg12"},
         20.0},
        {"streamer_pangolin",
         "keldo::cmp::plg::rtsp::streamer::Pangolin_streamer",
         "Pangolin streamer",
         joined({{"frame_rate", "number_of_streams", "jpeg_data_fomat", "stream_index", "resolutionStream 1"},
                 encoding_keys("Stream 1"),
                 {"resolutionStream 2"},
                 encoding_keys("Stream 2"),
                 {"branch"}}),
         "Stream 1",
         {"H264", "HEVC", "MJPEG"},
         {"Color_sep_jpeg8", "Color_sep_half_height_jpeg8"},
         25.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.plugin);
        const auto component = create_plugin(c.plugin, "s");
        const auto& info = component->get_component_info();
        EXPECT_EQ(info.type_name(), c.type_name);
        EXPECT_EQ(info.display_name().str(), c.display_name);
        EXPECT_EQ(info.processing_policy(), 2);
        EXPECT_TRUE(info.input_pipes().empty());
        // This check is fatal and leaves the whole test, so a wrong pipe count in the first case
        // also keeps the second from running. The lookup by name that follows throws if "out2" is
        // absent.
        ASSERT_EQ(info.output_pipes().size(), 2u);
        EXPECT_EQ(info.output_pipes().at("out2").description().str(), "Video messages.");
        // Whole vectors are compared, so a missing, extra or moved key fails here. A property
        // added to a streamer has to be entered at its exact place in the case.
        EXPECT_EQ(keys_of(*component), c.keys);
        const auto& props = component->properties();
        EXPECT_EQ(choices_of(*component, "encoding_type_" + c.suffix), c.encodings);
        EXPECT_EQ(choices_of(*component, "jpeg_data_fomat"), c.data_formats);
        // Comparing doubles exactly is sound here because 20.0 and 25.0 have exact binary forms.
        EXPECT_EQ(cmp::prop::value_as_double(*props.get_property("frame_rate")), c.frame_rate);
        // The space at the end of the name is part of the declared text, and the comparison is
        // exact.
        EXPECT_EQ(props.get_property("number_of_streams")->display_name().str(), "Number of Streams ");
        const auto resolution = props.get_property("resolution" + c.suffix);
        EXPECT_EQ(resolution->display_name().str(), "Resolution " + c.suffix);
        EXPECT_EQ(cmp::prop::value_as_string(*resolution), "640x360");
        EXPECT_EQ(resolution->valid_values()->size(), 23u);
        EXPECT_EQ(props.get_property("gop_size" + c.suffix)->display_name().str(), "GOV Length " + c.suffix);
        EXPECT_EQ(cmp::prop::value_as_string(*props.get_property("rate_control_type_" + c.suffix)), "CBR");
        EXPECT_EQ(cmp::prop::value_as_int(*props.get_property("bitrate_value_" + c.suffix)), 20);
        EXPECT_EQ(cmp::prop::value_as_int(*props.get_property("constant_quality_parameter_" + c.suffix)), 18);
        EXPECT_EQ(cmp::prop::value_as_int(*props.get_property("gop_size" + c.suffix)), -1);
        EXPECT_EQ(cmp::prop::value_as_string(*props.get_property("stream_index")), "1");
        EXPECT_EQ(cmp::prop::value_as_unsigned(*props.get_property("branch")), 0u);
    }
    // The count follows from the Pangolin key list: 5 + 6 + 1 + 6 + 1 = 19.
    EXPECT_EQ(keys_of(*create_plugin("streamer_pangolin", "p")).size(), 19u);
    const auto tarsier = create_plugin("streamer_tarsier", "t");
    EXPECT_EQ(choices_of(*tarsier, "source"), (std::vector<std::string>{"Camera", "Pgr_file"}));
    EXPECT_EQ(cmp::prop::value_as_double(*tarsier->properties().get_property("stitching_radius")), 20.0);
}

TEST(Stitching_streamers, refuse_construction_from_stored_values)
{
    const auto values = base_values("s");
    // Each text holds the streamer's display name and component ID, so a change of either must be
    // made here too. It is looked for as a part of the message, which leaves room for words around
    // it.
    for (const auto& [plugin, text] :
         {std::pair<std::string, std::string>{
              "streamer_tarsier", "Component 'Tarsier Streamer' with ID "
                                  "'10b6917b-d861-49a8-af16-d3bc0529cabd' does not support construction "
                                  "from properties."},
          {"streamer_pangolin",
           "Component 'Pangolin streamer' with ID '16050580-705a-4535-8234-affaf83f61a1' does "
           "not support construction from properties."}})
    {
        try
        {
            // Passing stored values is what selects the refused way of construction; the test
            // above creates the same plugins without them. If this call returns, the next line
            // records a failure that is not fatal, and the loop goes on to the other plugin.
            create_plugin(plugin, "s", &values);
            ADD_FAILURE() << plugin;
        }
        catch (const std::exception& error)
        {
            EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace keldo::test
