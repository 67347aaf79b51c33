// The recording fixture configured for one camera: the camera component
// (id 1) -> File Writer (stem "frames") -> Recording Location into the
// test's "recordings" folder; the test drives the service through the steps.
#pragma once

#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/recording_service_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace keldo::test
{

// A grabber (id 1) of the type that aborts the pipeline's start when it
// cannot start, without user data, with the further properties.
inline std::string grabber_component(const std::string& name, const std::string& type,
                                     const std::string& properties)
{
    return component(1, name, type,
                     property("component_start_failure_handling", "Abort_starting_pipeline") +
                         property("user_data", "") + properties);
}

// The settings of the camera component (id 1, pipe "output") recording into
// the folder through a location of that name.
inline std::string recorded_camera_settings(const std::string& camera, const std::filesystem::path& recordings,
                                            const std::string& location_name = "location")
{
    const auto recorded = recorded_pipe(1, "output", 2, "frames", location_name, recordings);
    return camera + recorded.components + recorded.connections;
}

// The first "<stem>.dat" below the folder, or an empty path while there is none.
inline std::filesystem::path recorded_frames_file(const std::filesystem::path& recordings,
                                                  const std::string& stem = "frames")
{
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(recordings, error))
        if (entry.path().filename() == stem + ".dat")
            return entry.path();
    return {};
}

// Its complete records; none while there is none.
inline std::vector<Data_record> recorded_frames(const std::filesystem::path& recordings,
                                                const std::string& stem = "frames")
{
    const auto file = recorded_frames_file(recordings, stem);
    return file.empty() ? std::vector<Data_record>() : data_records(file);
}

class Recorded_camera_test : public Recording_service_test
{
  protected:
    using Recording_service_test::Recording_service_test;

    std::filesystem::path recordings() const { return folder_.path() / "recordings"; }

    // Writes the pipeline of the camera component as <name>.kdp and makes
    // the recordings folder; gives the pipeline file.
    std::filesystem::path write_camera_pipeline(const std::string& camera, const std::string& name = "camera",
                                                const std::string& location_name = "location")
    {
        const auto pipeline = write_pipeline(recorded_camera_settings(camera, recordings(), location_name), name);
        std::filesystem::create_directories(recordings());
        return pipeline;
    }

    std::filesystem::path data_file() const { return recorded_frames_file(recordings()); }

    std::vector<Data_record> recorded() const { return recorded_frames(recordings()); }
};

} // namespace keldo::test
