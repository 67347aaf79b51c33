// What a component shows of itself, checked as tables: its properties' names,
// descriptions and defaults, and its refusal to be made from stored values.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/property_value.h"
#include "keldo/exception.h"

#include "support/component/plugin_components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test
{

struct Property_row
{
    const char* key;
    const char* name;
    cmp::Property_value value;
    const char* description;
};

enum class Description_match
{
    whole,
    start, // the row gives how the description begins
};

inline void expect_property_rows(cmp::Component& component, const std::vector<Property_row>& rows,
                                 Description_match match = Description_match::whole)
{
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.key);
        const auto property = component.properties().get_property(row.key);
        ASSERT_TRUE(property);
        EXPECT_EQ(property->display_name().str(), row.name);
        if (match == Description_match::whole)
            EXPECT_EQ(property->description().str(), row.description);
        else
            EXPECT_EQ(property->description().str().rfind(row.description, 0), 0u)
                << property->description().str();
        EXPECT_TRUE(property->get_value() == row.value);
    }
}

// The build's plugin of that name refuses a pipeline's stored values with
// exactly this message.
inline void expect_refuses_stored_values(const std::string& plugin, const std::string& message)
{
    cmp::Property_id_to_value_map values;
    values["instance_id"].values = {"x"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    try
    {
        create_plugin(plugin, "refused", &values);
        ADD_FAILURE() << "initial values accepted";
    }
    catch (const cmp::Component_construction_from_properties_not_supported& e)
    {
        EXPECT_EQ(e.what(), message);
    }
}

} // namespace keldo::test
