// Reader, decoder and writer in the real service, the writer's trigger pacing
// the reader frame by frame, in the service's default (executor) engine.
#include "pgr_fixture.h"
#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

// With a calibration file, the reader and the decoder name it; without, both
// take their default.
std::string loop_pipeline(const std::string& stream, const fs::path& images, const fs::path& calibration = {})
{
    const std::string calibration_value =
        calibration.empty() ? std::string() : property("configuration_path", calibration.string());
    return v2_pipeline(
        component(1, "kick", "keldo::cmp::msg::Timer_component",
                  property("interval_duration", "3600") + property("offset_duration", "0.2") +
                      property("output_message_type_id", "empty")) +
        component(2, "reader", "Pgr_reader",
                  "Properties { Key: \"pgr_path\" Values { StringValue: \"" + stream + "\" } }" +
                      calibration_value) +
        component(3, "decoder", "Pgr_decoder", calibration_value) +
        component(4, "writer", "Pgr_writer",
                  "Properties { Key: \"image_base_path\" Values { StringValue: \"" +
                      (images / "image_").string() + "\" } }") +
        connection(1, "output", 2, "input") + connection(2, "output", 3, "input") +
        connection(3, "output", 4, "input") + connection(4, "output", 2, "input"));
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// "<columns> <rows>" of each image as OpenCV reads it.
std::vector<std::string> image_sizes(const fs::path& folder, int count)
{
    std::string command = "/usr/bin/python3 -c 'import sys, cv2\nfor f in sys.argv[1:]:\n"
                          "    i = cv2.imread(f)\n"
                          "    print(\"none\" if i is None else \"%d %d\" % (i.shape[1], i.shape[0]))'";
    for (int i = 0; i < count; ++i)
        command += " '" + (folder / ("image_" + std::to_string(i) + ".jpg")).string() + "'";
    return command_output_lines(command);
}

TEST(Pgr_loop_service, writes_one_image_per_frame_then_reports_the_end_and_again_after_a_restart)
{
    Temporary_folder folder;
    // The reader and the decoder meet in the default calibration file there.
    Environment_variable tmpdir("TMPDIR", folder.path().string());
    const fs::path images = folder.path() / "images";
    fs::create_directory(images);
    constexpr int frames = 4;
    const auto stream = write_fixture_stream(folder.path(), frames);
    const auto pipeline = folder.path() / "loop.kdp";
    write_pipeline_file(pipeline, loop_pipeline(stream, images));

    Controlled_service service(folder.path());
    {
        // The three initialize again before every start.
        auto process =
            service.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(), "--v2-pipeline",
                           pipeline.string(), "--v2-start-pipeline", "--v2-start-pipeline-delay", "00:00:00",
                           "--v2-reinitialize-component-id", "Pgr_reader", "--v2-reinitialize-component-id",
                           "Pgr_decoder", "--v2-reinitialize-component-id", "Pgr_writer"});
        const std::string end = "Read past last raw PGR image.";
        EXPECT_TRUE(process->wait_for_output(end, std::chrono::seconds(30))) << process->output();
        EXPECT_TRUE(fs::is_regular_file(folder.path() / ("keldo-" + std::to_string(::geteuid())) /
                                        "pgr_configuration.cal"));
        EXPECT_EQ(image_sizes(images, frames), std::vector<std::string>(frames, "640 360"));
        EXPECT_FALSE(fs::exists(images / ("image_" + std::to_string(frames) + ".jpg")));

        // Stopped and started again, the three are initialized once more: the
        // reader reads from the first frame and the writer numbers from 0.
        namespace v1 = pb::controlmessages::v1;
        Checked_control_requests control(service.control(), 20000);
        control.request(v1::STOP_PIPELINE);
        ASSERT_TRUE(control.reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED))
            << process->output();
        fs::remove_all(images);
        fs::create_directory(images);
        control.request(v1::START_PIPELINE);
        EXPECT_TRUE(
            wait_until([&] { return occurrences(process->output(), end) >= 2; }, std::chrono::seconds(30)))
            << process->output();
        EXPECT_EQ(image_sizes(images, frames), std::vector<std::string>(frames, "640 360"));
        EXPECT_FALSE(fs::exists(images / ("image_" + std::to_string(frames) + ".jpg")));
        process->send(SIGTERM);
        EXPECT_EQ(process->wait_for_exit(), 0) << process->output();
    }
}

// With every path given, the private temporary folder is not needed: a
// temporary folder where none can be made (read-only, or no folder at all
// when the test runs as root, whom permissions do not stop) holds up none of
// the three.
TEST(Pgr_loop_service, with_explicit_paths_runs_where_no_private_folder_can_be_made)
{
    Temporary_folder folder;
    const fs::path images = folder.path() / "images";
    fs::create_directory(images);
    constexpr int frames = 3;
    const auto stream = write_fixture_stream(folder.path(), frames);
    const fs::path calibration = folder.path() / "calibration.cal";
    const auto pipeline = folder.path() / "loop.kdp";
    write_pipeline_file(pipeline, loop_pipeline(stream, images, calibration));
    // Where no folder can be made.
    const fs::path temporary = folder.path() / "temporary";
    if (::geteuid() == 0)
        write_text(temporary, "no folder");
    else
    {
        fs::create_directory(temporary);
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_exec);
    }
    Environment_variable tmpdir("TMPDIR", temporary.string());

    Controlled_service service(folder.path());
    auto process = service.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(), "--v2-pipeline",
                                  pipeline.string(), "--v2-start-pipeline", "--v2-start-pipeline-delay",
                                  "00:00:00"});
    EXPECT_TRUE(process->wait_for_output("Read past last raw PGR image.", std::chrono::seconds(30)))
        << process->output();
    EXPECT_EQ(image_sizes(images, frames), std::vector<std::string>(frames, "640 360"));
    EXPECT_TRUE(fs::is_regular_file(calibration));
    process->send(SIGTERM);
    EXPECT_EQ(process->wait_for_exit(), 0) << process->output();
    fs::permissions(temporary, fs::perms::owner_all);
}

} // namespace
} // namespace keldo::test
