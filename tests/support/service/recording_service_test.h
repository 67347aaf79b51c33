// A controlled service that runs a pipeline of the built plugins into a
// recording location and hands the test what it wrote. The fixtures of
// recording_pipeline_test.h, recorded_camera_test.h and replayed_stage_test.h
// are configurations of this one.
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
#include <cstddef>
#include <filesystem>
#include <string>

namespace keldo::test
{

// The settings' tail that records a pipe: a File Writer (the id, the stem)
// fed by the pipe, writing through the Recording Location of the next id
// (the name) into the folder. Components and connections are kept apart
// so that each can go after those of the rest of the pipeline.
struct Recorded_pipe
{
    std::string components;
    std::string connections;
};

inline Recorded_pipe recorded_pipe(int from, const std::string& from_pipe, int writer, const std::string& stem,
                                   const std::string& location_name, const std::filesystem::path& folder)
{
    return {component(writer, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                      property("filename_stem", stem)) +
                component(writer + 1, location_name,
                          "keldo::cmp::plg::diskio::recording_location::Recording_location",
                          property("recording_location_directory", folder.string()) +
                              property("maximum_disk_usage_fraction", "1")),
            connection(from, from_pipe, writer, "input") +
                connection(writer, "recording_location_output", writer + 1, "file_writer_input")};
}

class Recording_service_test : public Controlled_service_test
{
  protected:
    using Controlled_service_test::Controlled_service_test;

    // Writes the pipeline of the settings to <name>.kdp in the test's
    // folder; gives that file, or an empty path once the failure is reported.
    std::filesystem::path write_pipeline(const std::string& settings, const std::string& name)
    {
        const auto pipeline = folder_.path() / (name + ".kdp");
        if (!pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), pipeline))
        {
            ADD_FAILURE() << "cannot write " << pipeline;
            return {};
        }
        return pipeline;
    }

    // Whether the service answers the client's command without errors.
    bool accepted(const std::string& command) const
    {
        return contains(client({command})[0], R"("errors": [])");
    }

    // Writes the pipeline of the settings to <name>.kdp, starts the service
    // with the built plugins, sets the pipeline, starts recording and the
    // pipeline, and waits up to `wait` for a "<stem>.dat" in one of
    // out_root's folders with at least `records` records; then stops
    // recording and the pipeline and ends the service, which must exit with
    // 0. Gives the data file, or an empty path once the failure is reported.
    std::filesystem::path record_into(const std::string& settings, const std::string& name,
                                      const std::filesystem::path& out_root, const std::string& stem,
                                      std::size_t records, std::chrono::seconds wait)
    {
        namespace fs = std::filesystem;
        const fs::path pipeline = write_pipeline(settings, name);
        if (pipeline.empty())
            return {};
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

        const std::string data = stem + ".dat";
        fs::path written;
        const bool recorded = wait_until(
            [&]
            {
                for (const auto& directory : subfolders(out_root))
                    if (fs::exists(directory / data) && data_records(directory / data).size() >= records)
                    {
                        written = directory / data;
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
