// A controlled service that replays a take through a pipeline of the built
// plugins into a recording location, and hands the test the folder of the
// recording it made.
#pragma once

#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

namespace keldo::test
{

class Replayed_stage_test : public Controlled_service_test
{
  protected:
    using Controlled_service_test::Controlled_service_test;

    // Writes the pipeline of the settings to <name>.kdp, starts the service
    // with the built plugins, sets the pipeline, starts it and its
    // recording, and waits up to `wait` until the last of out_root's
    // folders holds a "<stem>.dat" of at least `records` records; then stops
    // the recording and the pipeline and ends the service, which must exit
    // with 0. `directory` is that folder. Call it under
    // ASSERT_NO_FATAL_FAILURE.
    void replay(const std::string& settings, const std::string& name, const std::filesystem::path& out_root,
                const std::string& stem, std::size_t records, std::chrono::seconds wait,
                std::filesystem::path& directory)
    {
        const auto file = folder_.path() / (name + ".kdp");
        ASSERT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), file));
        auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
        ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
            << service->output();
        ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
        EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])"));
        EXPECT_TRUE(contains(client({"request:63:3"})[0], R"("errors": [])"));
        const std::string data = stem + ".dat";
        EXPECT_TRUE(wait_until(
            [&]
            {
                for (const auto& found : subfolders(out_root))
                    directory = found;
                return !directory.empty() && data_records(directory / data).size() >= records;
            },
            wait))
            << service->output();
        client({"request:64:4", "request:53:5"});
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    }
};

} // namespace keldo::test
