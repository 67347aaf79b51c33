/*
 * Checks how Aravis_options turns extension settings into a sorted list of categories for each
 * device, and how camera modes are stored and shown. The settings are written as JSON and parsed
 * by tree() into the property tree that set_settings takes. The order of calls matters: a device
 * has a list of its own, which can then be changed, only once categories() has found one for it.
 */
#include "aravis_options.h"

#include "keldo/exception.h"

#include <boost/property_tree/json_parser.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace keldo::xtn::aravis
{
namespace
{

// Malformed JSON makes read_json throw, which fails the calling test.
boost::property_tree::ptree tree(const std::string& json)
{
    std::istringstream in(json);
    boost::property_tree::ptree settings;
    boost::property_tree::read_json(in, settings);
    return settings;
}

using Names = std::vector<std::string>;

TEST(Aravis_options, the_star_entry_is_copied_for_each_device_on_first_use)
{
    Aravis_options options;
    EXPECT_EQ(options.categories("cam-1"), Names{});
    options.set_settings(tree(
        R"({"genicam":{"*":{"properties":{"categories":["ImageFormatControl","AcquisitionControl"]}}}})"));
    // Never asked for: no entry of its own, so nothing changes.
    options.show_category("cam-1", "DeviceControl");
    EXPECT_EQ(options.categories("cam-1"), (Names{"AcquisitionControl", "ImageFormatControl"}));
    options.show_category("cam-1", "DeviceControl");
    // Changes cam-1's copy alone: cam-2, asked for afterwards, still gets both categories of the
    // star entry.
    options.hide_category("cam-1", "ImageFormatControl");
    EXPECT_EQ(options.categories("cam-1"), (Names{"AcquisitionControl", "DeviceControl"}));
    EXPECT_EQ(options.categories("cam-2"), (Names{"AcquisitionControl", "ImageFormatControl"}));
}

TEST(Aravis_options, settings_replace_the_keys_they_name_and_keep_the_others)
{
    Aravis_options options;
    options.set_settings(tree(R"({"genicam":{"*":{"properties":{"categories":["A"]}},
                                             "cam-1":{"properties":{"categories":["B"]}}}})"));
    EXPECT_EQ(options.categories("cam-1"), Names{"B"});
    // The new list takes the place of the old one and comes back sorted, C and B as B and C. The
    // star entry is not named here, so cam-9 still gets A.
    options.set_settings(tree(R"({"genicam":{"cam-1":{"properties":{"categories":["C","B"]}}}})"));
    EXPECT_EQ(options.categories("cam-1"), (Names{"B", "C"}));
    EXPECT_EQ(options.categories("cam-9"), Names{"A"});

    // Trees without categories leave devices without them.
    for (const char* json : {R"({"other":1})", R"({"genicam":{"cam-2":{}}})",
                             R"({"genicam":{"cam-3":{"properties":{"categories":[]}}}})",
                             R"({"genicam":{"cam-4":{"properties":{"categories":"Acq"}}}})"})
    {
        // A new object for each tree, so no device's entry is carried over.
        Aravis_options fresh;
        fresh.set_settings(tree(json));
        for (const char* id : {"cam-2", "cam-3", "cam-4"})
            EXPECT_EQ(fresh.categories(id), Names{}) << json << " " << id;
    }
}

TEST(Aravis_options, camera_modes)
{
    const auto& modes = aravis_mode_policy_info();
    EXPECT_EQ(modes.values(), (std::set<std::int32_t>{0, 1}));
    EXPECT_EQ(modes.enum_from_storage_string<Aravis_component_mode_policy>("capture"),
              Aravis_component_mode_policy::capture);
    EXPECT_EQ(modes.display_text(Aravis_component_mode_policy::control).str(), "Control");
    // Storage strings are case-sensitive.
    EXPECT_THROW(modes.value_from_storage_string("Capture"), Bad_enum_storage_string);
    EXPECT_EQ(aravis_component_icon().rfind("<svg", 0), 0u);
}

} // namespace
} // namespace keldo::xtn::aravis
