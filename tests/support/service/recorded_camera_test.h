// A controlled service whose pipeline records one camera: the camera
// component (id 1) -> File Writer (stem "frames") -> Recording Location
// into the test's "recordings" folder; and the steps that drive it.
#pragma once

#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/service/controlled_service_test.h"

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
    return camera +
           component(2, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                     property("filename_stem", "frames")) +
           component(3, location_name, "keldo::cmp::plg::diskio::recording_location::Recording_location",
                     property("recording_location_directory", recordings.string()) +
                         property("maximum_disk_usage_fraction", "1")) +
           connection(1, "output", 2, "input") + connection(2, "recording_location_output", 3, "file_writer_input");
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

class Recorded_camera_test : public Controlled_service_test
{
  protected:
    using Controlled_service_test::Controlled_service_test;

    std::filesystem::path recordings() const { return folder_.path() / "recordings"; }

    // Writes the pipeline of the camera component as <name>.kdp and makes
    // the recordings folder; gives the pipeline file.
    std::filesystem::path write_camera_pipeline(const std::string& camera, const std::string& name = "camera",
                                                const std::string& location_name = "location")
    {
        const auto pipeline = folder_.path() / (name + ".kdp");
        EXPECT_TRUE(pb::controlmessages::write_pipeline_file(
            parse_pipeline(v2_pipeline(recorded_camera_settings(camera, recordings(), location_name))), pipeline));
        std::filesystem::create_directories(recordings());
        return pipeline;
    }

    std::filesystem::path data_file() const { return recorded_frames_file(recordings()); }

    std::vector<Data_record> recorded() const { return recorded_frames(recordings()); }

    // Whether the service answers the client's command without errors.
    bool accepted(const std::string& command) const
    {
        return contains(client({command})[0], R"("errors": [])");
    }
};

} // namespace keldo::test
