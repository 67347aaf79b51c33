// A built example pipeline copied into a test's folder, with some property
// values replaced. Every Recording Location of the copy may fill the disk:
// the examples keep 1% of it free, which would make their tests fail on a
// test machine whose disk is fuller than that.
#pragma once

#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include "support/service/service_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace keldo::test
{

struct Property_replacement
{
    std::string component; // the component's name in the pipeline
    std::string key;
    std::string example_value; // the value the example has
    std::string value;
};

// The property of the component definition, or nullptr.
inline pb::controlmessages::v1::Property*
property_of(pb::controlmessages::v1::PipelineComponentDefinition& definition, const std::string& key)
{
    for (auto& property : *definition.mutable_properties())
        if (property.key() == key)
            return &property;
    return nullptr;
}

// The copy of the example `file_name` (in the build's pipelines folder) in
// `folder`, with the replacements made; each must find its property.
inline std::filesystem::path example_pipeline_copy(const std::string& file_name,
                                                   const std::filesystem::path& folder,
                                                   const std::vector<Property_replacement>& replacements = {})
{
    const auto pipeline = pb::controlmessages::read_pipeline_file(built_program("pipelines") / file_name);
    EXPECT_TRUE(pipeline) << file_name;
    if (!pipeline)
        return {};
    auto& definitions = *pipeline->mutable_recordingsettings()->mutable_pipelinecomponents();
    for (auto& definition : definitions)
    {
        if (definition.componenttype() != "keldo::cmp::plg::diskio::recording_location::Recording_location")
            continue;
        auto* fraction = property_of(definition, "maximum_disk_usage_fraction");
        if (!fraction)
        {
            fraction = definition.add_properties();
            fraction->set_key("maximum_disk_usage_fraction");
        }
        fraction->clear_values();
        fraction->add_values()->set_stringvalue("1");
    }
    for (const auto& replacement : replacements)
    {
        bool replaced = false;
        for (auto& definition : definitions)
        {
            auto* property = definition.name() == replacement.component
                                 ? property_of(definition, replacement.key)
                                 : nullptr;
            if (!property || property->values_size() != 1)
                continue;
            EXPECT_EQ(property->values(0).stringvalue(), replacement.example_value) << replacement.key;
            property->mutable_values(0)->set_stringvalue(replacement.value);
            replaced = true;
        }
        EXPECT_TRUE(replaced) << file_name << ": " << replacement.component << " " << replacement.key;
    }
    const std::filesystem::path copy = folder / file_name;
    EXPECT_TRUE(pb::controlmessages::write_pipeline_file(*pipeline, copy));
    return copy;
}

} // namespace keldo::test
