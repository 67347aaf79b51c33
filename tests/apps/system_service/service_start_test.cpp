/*
 * Checks the helpers behind the service's start by calling them directly, with no service running:
 * the banner and organisation, the system identifier and the GStreamer plugin folder.
 */
#include "service_start.h"

#include <gtest/gtest.h>

#include <regex>

namespace keldo::app
{
namespace
{

TEST(Service_start, the_banner_names_the_system_generation_and_version)
{
    EXPECT_EQ(make_banner(Sdk_version{22, 2, 11}), "Keldo System V2 (Dusty Delta 22.2.11)");
    EXPECT_EQ(organisation().text, "Keldo Works");
    EXPECT_TRUE(organisation().literal);
}

TEST(Service_start, every_start_has_a_new_version_4_identifier)
{
    // The third group starts with the version, 4, and the fourth with the variant, 8 to b;
    // upper-case digits fail.
    const std::regex canonical("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string first = make_system_identifier();
    const std::string second = make_system_identifier();
    EXPECT_TRUE(std::regex_match(first, canonical)) << first;
    EXPECT_TRUE(std::regex_match(second, canonical)) << second;
    EXPECT_NE(first, second);
}

TEST(Service_start, the_gstreamer_plugin_folder_is_beside_the_program)
{
    // A relative program path is resolved against the current folder.
    const auto here = std::filesystem::current_path();
    EXPECT_EQ(gstreamer_plugin_folder("bin/keldo_system_service"), here / "bin" / "gst_plugins");
    EXPECT_EQ(gstreamer_plugin_folder("/opt/keldo/keldo_system_service"), "/opt/keldo/gst_plugins");
}

} // namespace
} // namespace keldo::app
