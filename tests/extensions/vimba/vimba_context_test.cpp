// The texts of the result codes, the one started system of the process, and
// the camera interface over Aravis: listing, opening by serial, the capture
// engine's frames on the delivery thread, test frames, and settings files
// whose values reach the camera (read back with arv-tool-0.8).
#include "vimba_context.h"

#include "support/command_output.h"
#include "support/file_text.h"
#include "support/peers/fake_gv_camera.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace api = ext::vimba::api;

TEST(Vimba_error_text, names_the_listed_codes_and_no_others)
{
    const std::vector<std::pair<api::Error, std::string>> cases{
        {0, "No error"},
        {-7, "One of the parameters is invalid(usually an illegal pointer)"},
        {-12, "Timeout during wait"},
        {-20, "There was an error during read or write with devices(camera or disk)"},
        {-21, "Unknown error"},
        {1, "Unknown error"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(ext::vimba::vimba_error_text(code), text) << code;
}

TEST(Vimba_context, starts_the_system_once_and_shuts_it_down_after_the_last_holder)
{
    auto& system = api::Vimba_system::get_instance();
    const int startups = system.startups();
    const int shutdowns = system.shutdowns();
    {
        const auto first = ext::vimba::Vimba_context::instance();
        const auto second = ext::vimba::Vimba_context::instance();
        EXPECT_EQ(first, second);
        EXPECT_EQ(system.startups(), startups + 1);
        EXPECT_EQ(system.shutdowns(), shutdowns);
    }
    EXPECT_EQ(system.shutdowns(), shutdowns + 1);
    const auto again = ext::vimba::Vimba_context::instance();
    EXPECT_EQ(system.startups(), startups + 2);
}

TEST(Vimba_api, refuses_calls_before_startup)
{
    api::Camera_list cameras;
    if (api::Vimba_system::get_instance().startups() == api::Vimba_system::get_instance().shutdowns())
    {
        EXPECT_EQ(api::Vimba_system::get_instance().get_cameras(cameras), api::errors::api_not_started);
    }
    ext::vimba::Vimba_frame_observer observer(nullptr);
    // Without a connection a frame is ignored.
    observer.frame_received(std::make_shared<api::Frame>(16));
}

TEST(Vimba_api, a_settings_file_gives_its_named_features_or_is_refused)
{
    std::string deep = "<CameraSettings>";
    for (int i = 0; i < 100000; ++i)
        deep += "<Feature>";
    const struct
    {
        std::string text;
        api::Error result;
        api::Camera_settings settings;
    } cases[] = {
        {R"(<?xml version="1.0"?><CameraSettings Serial="1"><Feature Name="Width">256</Feature>)"
         R"(<Feature>unnamed</Feature><Other Name="x">1</Other><Feature Name="Gain">2.5</Feature></CameraSettings>)",
         api::errors::success,
         {{"Width", "256"}, {"Gain", "2.5"}}},
        {"<Settings/>", api::errors::bad_parameter, {}},
        {"<CameraSettings><Feature", api::errors::bad_parameter, {}},
        {deep, api::errors::bad_parameter, {}},
        // A declaration that the property tree's reader ends at its first
        // '>', and a bracket count would end only after the nesting.
        {"<!x [>" + deep, api::errors::bad_parameter, {}},
        {R"(<!DOCTYPE CameraSettings SYSTEM "[">)" + deep, api::errors::bad_parameter, {}},
    };
    for (const auto& c : cases)
    {
        std::istringstream in(c.text);
        api::Camera_settings settings;
        EXPECT_EQ(api::read_camera_settings(in, settings), c.result) << c.text.substr(0, 80);
        EXPECT_EQ(settings, c.settings) << c.text.substr(0, 80);
    }
}

TEST(Vimba_api, lists_opens_captures_and_keeps_settings_of_the_fake_camera)
{
    run_in_own_namespace("Vimba_api_inside.fake_camera");
}

TEST(Vimba_api_inside, fake_camera)
{
    INSIDE_ONLY();
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    const auto context = ext::vimba::Vimba_context::instance();
    auto& system = api::Vimba_system::get_instance();
    api::Camera_list cameras;
    ASSERT_EQ(system.get_cameras(cameras), api::errors::success);
    ASSERT_EQ(cameras.size(), 1u);
    std::string name, serial;
    cameras[0]->get_name(name);
    cameras[0]->get_serial_number(serial);
    EXPECT_EQ(serial, "GV01");
    EXPECT_FALSE(name.empty());

    api::Camera_ptr camera;
    EXPECT_EQ(system.open_camera_by_id("GV99", 1, camera), api::errors::not_found);
    ASSERT_EQ(system.open_camera_by_id("GV01", 1, camera), api::errors::success);
    api::Feature_ptr payload;
    ASSERT_EQ(camera->get_feature_by_name("PayloadSize", payload), api::errors::success);
    std::int64_t size = 0;
    ASSERT_EQ(payload->get_value(size), api::errors::success);
    EXPECT_EQ(size, 262144);
    api::Feature_ptr missing;
    EXPECT_EQ(camera->get_feature_by_name("NoSuchFeature", missing), api::errors::not_found);

    // Frames come back filled on the delivery thread and are queued again.
    auto observer = std::make_shared<ext::vimba::Vimba_frame_observer>(camera);
    std::mutex mutex;
    std::vector<std::string> seen;
    observer->frame_signal.connect(
        [&](api::Frame_ptr frame)
        {
            std::int32_t status = -99;
            std::uint32_t width = 0, height = 0, bytes = 0;
            api::Pixel_format format = 0;
            frame->get_receive_status(status);
            frame->get_width(width);
            frame->get_height(height);
            frame->get_pixel_format(format);
            frame->get_image_size(bytes);
            {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(std::to_string(status) + " " + std::to_string(width) + "x" +
                               std::to_string(height) + " " + std::to_string(format) + " " +
                               std::to_string(bytes));
            }
            camera->queue_frame(frame);
        });
    std::vector<api::Frame_ptr> frames;
    for (int i = 0; i < 3; ++i)
    {
        frames.push_back(std::make_shared<api::Frame>(static_cast<std::uint32_t>(size)));
        ASSERT_EQ(frames.back()->register_observer(observer), api::errors::success);
        ASSERT_EQ(camera->announce_frame(frames.back()), api::errors::success);
    }
    ASSERT_EQ(camera->start_capture(), api::errors::success);
    for (const auto& frame : frames)
        ASSERT_EQ(camera->queue_frame(frame), api::errors::success);
    api::Feature_ptr start, stop;
    ASSERT_EQ(camera->get_feature_by_name("AcquisitionStart", start), api::errors::success);
    ASSERT_EQ(camera->get_feature_by_name("AcquisitionStop", stop), api::errors::success);
    ASSERT_EQ(start->run_command(), api::errors::success);
    EXPECT_TRUE(wait_until(
        [&]
        {
            std::lock_guard<std::mutex> lock(mutex);
            return seen.size() >= 5;
        },
        std::chrono::seconds(10)));
    stop->run_command();
    EXPECT_EQ(camera->end_capture(), api::errors::success);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_FALSE(seen.empty());
        for (const auto& line : seen)
            EXPECT_EQ(line, "0 512x512 " + std::to_string(0x01080001) + " 262144");
        seen.clear();
    }

    // Test frames of any format and size, from the queued ones.
    ASSERT_EQ(camera->start_capture(), api::errors::success);
    camera->queue_frame(frames[0]);
    ASSERT_EQ(camera->deliver_test_frame(0x01100005, 640, 480), api::errors::success);
    EXPECT_EQ(camera->deliver_test_frame(0x01100005, 640, 480), api::errors::success);
    camera->end_capture();
    EXPECT_EQ(camera->deliver_test_frame(0x01100005, 640, 480), api::errors::not_found);
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_GE(seen.size(), 1u);
        EXPECT_EQ(seen[0], "0 640x480 " + std::to_string(0x01100005) + " 64");
    }
    EXPECT_EQ(camera->revoke_all_frames(), api::errors::success);
    EXPECT_EQ(camera->queue_frame(frames[0]), api::errors::invalid_value);

    // Settings: saved, changed in the file, loaded onto the camera.
    Temporary_folder folder;
    const auto file = (folder.path() / "camera.xml").string();
    EXPECT_EQ(camera->save_camera_settings(""), api::errors::bad_parameter);
    EXPECT_EQ(camera->load_camera_settings(""), api::errors::bad_parameter);
    EXPECT_EQ(camera->load_camera_settings((folder.path() / "absent.xml").string()), api::errors::io);
    ASSERT_EQ(camera->save_camera_settings(file), api::errors::success);
    auto text = file_text(file);
    const std::string width = "<Feature Name=\"Width\">512</Feature>";
    const auto at = text.find(width);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("Name=\"SensorWidth\""), std::string::npos) << text;
    text.replace(at, width.size(), "<Feature Name=\"Width\">256</Feature>");
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_EQ(camera->load_camera_settings(file), api::errors::success);
    const auto read = command_output_lines("arv-tool-0.8 -n Aravis-Fake-GV01 control Width 2>&1");
    ASSERT_FALSE(read.empty());
    EXPECT_NE(read.back().find("Width = 256"), std::string::npos) << read.back();
    EXPECT_EQ(camera->close(), api::errors::success);
    EXPECT_EQ(camera->close(), api::errors::device_not_open);
}

} // namespace
} // namespace keldo::test
