// A controlled service that runs one pipeline of the built plugins into a
// recording location and hands the test the data file it wrote.
#pragma once

#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/client_requests.h"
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

class Recording_pipeline_test : public Controlled_service_test
{
  protected:
    using Controlled_service_test::Controlled_service_test;

    // Writes the pipeline of the settings to <name>.kdp, starts the service
    // with the built plugins, sets the pipeline, starts recording and the
    // pipeline, and waits up to `wait` for an "out.dat" in one of out_root's
    // folders with at least `records` records; then stops recording and the
    // pipeline and ends the service, which must exit with 0. Gives the data
    // file, or an empty path once the failure is reported.
    std::filesystem::path record(const std::string& settings, const std::string& name,
                                 const std::filesystem::path& out_root, std::size_t records,
                                 std::chrono::seconds wait)
    {
        namespace fs = std::filesystem;
        const fs::path pipeline = folder_.path() / (name + ".kdp");
        if (!pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), pipeline))
        {
            ADD_FAILURE() << "cannot write " << pipeline;
            return {};
        }
        auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
        const auto set = client({"set_pipeline:1:" + pipeline.string()});
        if (!contains(set[0], R"("errors": [])") || !reaches(R"("State": "RUNNINGSTATE_INITIALIZED")"))
        {
            ADD_FAILURE() << set[0] << service->output();
            return {};
        }
        const auto recording = client({request(63, 2)});
        if (!contains(recording[0], R"("errors": [])"))
        {
            ADD_FAILURE() << recording[0];
            return {};
        }
        const auto started = start_once_settled([this](const auto& c) { return client(c); }, 3);
        if (!started.settled || !contains(started.text, R"("errors": [])"))
        {
            ADD_FAILURE() << started.text << service->output();
            return {};
        }

        fs::path written;
        const bool recorded = wait_until(
            [&]
            {
                for (const auto& directory : subfolders(out_root))
                    if (fs::exists(directory / "out.dat") && data_records(directory / "out.dat").size() >= records)
                    {
                        written = directory / "out.dat";
                        return true;
                    }
                return false;
            },
            wait);
        if (!recorded)
            ADD_FAILURE() << "no recording of " << records << " records in " << out_root << "\n"
                          << service->output();
        client({request(64, 4), request(53, 5)});
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
        return written;
    }
};

} // namespace keldo::test
