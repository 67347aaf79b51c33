// Every shipped example pipeline, loaded by the real service before any
// discovery has run, as scripts/main loads one: it is written whole (every
// property of every component, as the GUI writes a pipeline), so that loading
// it logs no Warning; and its GStreamer components name the GStreamer
// discoverer that really describes them.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

std::vector<std::string> example_names()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(KELDO_TEST_EXAMPLE_TEXTS))
        if (entry.path().extension() == ".pbtxt")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Example_pipeline : public ::testing::TestWithParam<std::string>
{
};

TEST_P(Example_pipeline, loads_without_a_warning)
{
    const fs::path file = built_program("pipelines") / (GetParam() + ".kdp");
    const auto pipeline = pb::controlmessages::read_pipeline_file(file);
    ASSERT_TRUE(pipeline) << file;
    for (const auto& definition : pipeline->recordingsettings().pipelinecomponents())
    {
        if (definition.has_discovererid())
        {
            EXPECT_EQ(definition.discovererid(), "keldo::xtn::gstreamer::Gst_extension_discoverer")
                << definition.name();
        }
    }

    Temporary_folder folder;
    fs::create_directory(folder.path() / "recordings");
    Controlled_service service(folder.path());
    const auto process = service.start(
        {"--v2-cmp-search-path", built_program("keldo_plugins").string(), "--v2-pipeline", file.string()});
    // Set, or refused for what the example needs at run time (the replay
    // finds no recording here): either way every component has been made.
    ASSERT_TRUE(wait_until(
        [&]
        {
            const std::string output = process->output();
            return output.find("Scheduler engine: Pipeline set.") != std::string::npos ||
                   output.find("Error setting the initial pipeline on attempt 1") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << process->output();
    const std::string output = process->output();
    // What the service's own start logs before the layer runs is no part of the pipeline.
    std::istringstream lines(output.substr(output.find("System_v2_layer: Running.")));
    for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.find("[Warning]"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Shipped, Example_pipeline, ::testing::ValuesIn(example_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace keldo::test
