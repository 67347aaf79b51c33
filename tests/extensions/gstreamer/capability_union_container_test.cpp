// The capability properties of pad templates: "Capability" with every
// structure's display name, and the caps fields merged over the structures.
#include "capability_union_container.h"

#include "keldo/cmp/property_value_text.h"

#include "support/component/gst_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
namespace core = keldo::ext::gst::core;

// Property id -> its allowed texts ("" when it has none), in container order.
std::vector<std::pair<std::string, std::vector<std::string>>> properties_of(const char* caps_text)
{
    GstCaps* caps = gst_caps_from_string(caps_text);
    keldo::xtn::gstreamer::Capability_union_container container;
    std::vector<core::Caps_structure> structures;
    if (!gst_caps_is_any(caps))
        for (guint i = 0; i < gst_caps_get_size(caps); ++i)
            structures.emplace_back(gst_caps_get_structure(caps, i), gst_caps_get_features(caps, i));
    for (const auto& s : structures)
        container.add(s);
    keldo::cmp::Simple_property_container properties;
    container.add_properties(properties);
    gst_caps_unref(caps);
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const auto& id : properties.get_property_ids())
    {
        const auto property = properties.get_property(id);
        EXPECT_EQ(keldo::cmp::property_value_to_string(property->get_value()), "-- auto --") << id;
        std::vector<std::string> texts;
        if (const auto* list = property->valid_values())
            for (const auto& entry : list->entries())
                texts.push_back(keldo::cmp::property_value_to_string(entry.value));
        result.emplace_back(id, texts);
    }
    return result;
}

using Texts = std::vector<std::string>;
using Properties = std::vector<std::pair<std::string, Texts>>;

TEST(Capability_union_container, merges_the_fields_of_all_structures)
{
    keldo::test::gst_init_once();
    struct Case
    {
        const char* caps;
        Properties expected;
    };
    const std::vector<Case> cases = {
        {"ANY", {{"Capability", {"-- auto --"}}}},
        {"video/x-raw; video/x-raw(memory:NVMM)",
         {{"Capability", {"-- auto --", "video/x-raw", "video/x-raw(memory:NVMM)"}}}},
        // A list of strings and a single string under one key.
        {"video/x-raw, format={ I420, NV12 }; video/x-bayer, format=rggb",
         {{"Capability", {"-- auto --", "video/x-bayer", "video/x-raw"}},
          {"format", {"-- auto --", "I420", "NV12", "rggb"}}}},
        // A Boolean, then a string of the same name: two keys.
        {"video/x-h264, parsed=true; image/jpeg, parsed=(string)yes",
         {{"Capability", {"-- auto --", "image/jpeg", "video/x-h264"}},
          {"image/jpeg/parsed", {"-- auto --", "yes"}},
          {"parsed", {"-- auto --", "False", "True"}}}},
        // Numbers give texts without choices, one per key and kind (a range and
        // an integer of one name are two keys); a fixed fraction gives nothing.
        {"video/x-raw, width=[ 1, 100 ], framerate=[ 0/1, 30/1 ]; video/x-raw, width=4, height=3, "
         "pixel-aspect-ratio=1/1; video/x-bayer, height=5",
         {{"Capability", {"-- auto --", "video/x-bayer", "video/x-raw"}},
          {"framerate", {}},
          {"height", {}},
          {"video/x-raw/width", {}},
          {"width", {}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.caps);
        EXPECT_EQ(properties_of(c.caps), c.expected);
    }
}

} // namespace
