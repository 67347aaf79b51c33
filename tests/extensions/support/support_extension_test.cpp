// The Support marker: listed as discovery-only without pipes, made for its
// own type id alone, and a component whose life cycle always succeeds.
#include "support/component/connection_table.h"
#include "support/component/extension_factory.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

// Checks one extension from two sides: what its component factory lists, and what the factory
// makes for a given type name. Both tests load it from the same folder and compare with the id
// below, so the listed name and the name accepted for creation are held to be one string.
const std::string support_type = "keldo::xtn::support::Support_component";

TEST(Support_extension, lists_one_discovery_only_component_without_pipes)
{
    EXPECT_EQ(loaded_extension(KELDO_TEST_EXTENSION_DIR).name(), "keldo::xtn::support::Support_extension");
    const auto infos = extension_component_factory(KELDO_TEST_EXTENSION_DIR).component_infos();
    ASSERT_EQ(infos.size(), 1u);
    const auto& info = infos[0];
    EXPECT_EQ(info.type_name(), support_type);
    EXPECT_EQ(info.display_name().str(), "Support");
    EXPECT_EQ(info.description().str(),
              "The Support component indicates a support agreement with Keldo Works.");
    EXPECT_EQ(info.processing_policy(), 2);
    EXPECT_TRUE(info.input_pipes().empty());
    EXPECT_TRUE(info.output_pipes().empty());
    ASSERT_EQ(info.keywords().size(), 1u);
    EXPECT_EQ(info.keywords()[0].id(), "discovery_only");
    EXPECT_EQ(info.keywords()[0].display_name().str(), "Discovery Only");
    EXPECT_NE(info.icon().find("fill-rule=\"evenodd\""), std::string::npos);
}

TEST(Support_extension, makes_its_component_alone_which_runs_without_effect)
{
    auto& factory = extension_component_factory(KELDO_TEST_EXTENSION_DIR);
    // The three names are near misses of different kinds: the full id of another component, the
    // display name, and the right id with a lower-case "support_component". Creation has to match
    // the whole id, case included.
    for (const std::string& other : {std::string("keldo::cmp::plg::code::Code_block"), std::string("Support"),
                                     std::string("keldo::xtn::support::support_component")})
        EXPECT_FALSE(factory.create_component(other, nullptr)) << other;
    const auto support = factory.create_component(support_type, nullptr);
    ASSERT_TRUE(support);
    const auto ids = support->properties().get_property_ids();
    // The vector comparison fixes the order of the ids as well as their number.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"instance_id", "component_start_failure_handling", "user_data"}));
    Connection_table table;
    table.add(support);
    // The second round shows that a stopped component can be initialised and started again with
    // the same context.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_TRUE(support->initialize_component(table.context()));
        EXPECT_TRUE(support->start_component());
        EXPECT_TRUE(support->stop_component());
    }
}

} // namespace
} // namespace keldo::test
