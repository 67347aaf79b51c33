// The Vimba grabber over the camera interface: its description and
// properties, frames as messages (pixel formats by table, frames that cannot
// be converted), and against Aravis's fake GigE camera its capture, errors,
// settings files, shared context and stops while frames flow.
#include "vimba_extension.h"

#include "keldo/cmp/property_value.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/address_space.h"
#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/running_component.h"
#include "support/file_text.h"
#include "support/peers/fake_gv_camera.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace api = ext::vimba::api;
namespace fs = std::filesystem;
namespace pbc = pb::container::v1;
using xtn::vimba::Vimba_component_factory;
using xtn::vimba::Vimba_grabber;

const std::string type_name = "keldo::xtn::vimba::Vimba_grabber";
constexpr api::Pixel_format mono8 = 0x01080001;
using Values = std::vector<std::pair<std::string, cmp::Property_value>>;

cmp::Property_id_to_value_map stored(const std::vector<std::pair<std::string, std::string>>& entries)
{
    return stored_component_values(entries);
}

TEST(Vimba_grabber, describes_itself_and_its_five_properties)
{
    Vimba_component_factory factory;
    ASSERT_EQ(factory.component_infos().size(), 1u);
    EXPECT_EQ(factory.create_component("keldo::xtn::vimba::Other", nullptr), nullptr);
    const auto component = factory.create_component(type_name, nullptr);
    ASSERT_NE(component, nullptr);
    const auto& info = component->get_component_info();
    EXPECT_EQ(info.type_name(), type_name);
    EXPECT_EQ(info.display_name().str(), "Vimba Grabber");
    ASSERT_EQ(info.input_pipes().count("dummy"), 1u);
    EXPECT_EQ(info.output_pipes().count("output"), 1u);
    std::vector<std::string> keywords;
    for (const auto& keyword : info.keywords())
        keywords.push_back(keyword.id());
    EXPECT_EQ(keywords, (std::vector<std::string>{"discovery_only", "video", "camera"}));

    const Values defaults{{"branch", std::uint32_t(0)},
                          {"stream_index", std::string("1")},
                          {"serial_number", std::string()},
                          {"configuration_file", std::string()},
                          {"frame_queue_size", std::uint32_t(2)}};
    for (const auto& [id, value] : defaults)
    {
        const auto property = component->properties().find_property(id);
        ASSERT_NE(property, nullptr) << id;
        EXPECT_EQ(property->get_value(), value) << id;
    }
}

TEST(Vimba_grabber, logs_a_failing_code_with_its_prefix_and_text)
{
    auto values = stored({});
    values["instance_id"].values = {"cam1"};
    const auto grabber = std::make_shared<Vimba_grabber>(&values);
    Captured_log log;
    EXPECT_TRUE(grabber->check_error(0));
    EXPECT_FALSE(grabber->check_error(-12));
    EXPECT_FALSE(grabber->check_error(-21));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Vimba Grabber 'cam1': Timeout during wait",
                                                        "Vimba Grabber 'cam1': Unknown error"}));
}

TEST(Vimba_grabber, refuses_to_start_without_a_camera_and_needs_every_value)
{
    Vimba_component_factory factory;
    {
        // Not initialized: start is refused without a log line; stop does nothing.
        auto grabber = std::static_pointer_cast<Vimba_grabber>(factory.create_component(type_name, nullptr));
        Captured_log log;
        Connection_table table;
        table.add(grabber);
        EXPECT_FALSE(grabber->start_component());
        EXPECT_TRUE(grabber->stop_component());
        EXPECT_FALSE(log.mentions("Vimba Grabber")) << ::testing::PrintToString(log.messages());
    }
    // A map without "serial_number" gives no such property, and initialize
    // fails on the missing value.
    const auto values = stored({{"branch", "0"}, {"stream_index", "1"}, {"frame_queue_size", "2"}});
    Captured_log log;
    Running_component running(factory, type_name, {}, &values);
    EXPECT_EQ(running.component->properties().find_property("serial_number"), nullptr);
    EXPECT_NE(running.component->properties().find_property("frame_queue_size"), nullptr);
    EXPECT_FALSE(running.initialized);
    EXPECT_TRUE(log.mentions("bad optional access")) << ::testing::PrintToString(log.messages());
}

// A frame as the camera interface delivers it.
api::Frame_ptr filled_frame(api::Pixel_format format, std::uint32_t width, std::uint32_t height)
{
    auto frame = std::make_shared<api::Frame>(64);
    const std::vector<std::uint8_t> bytes(16, 0x11);
    frame->fill(api::frame_status_complete, 123456789, width, height, format, 42, bytes.data(), bytes.size());
    return frame;
}

TEST(Vimba_grabber, makes_one_video_message_of_a_frame_with_its_pixel_format_by_table)
{
    const struct
    {
        api::Pixel_format format;
        std::int32_t pixel_format;
        std::string data_id;
    } cases[] = {
        {mono8, 8, "3-14-8-640-480"},          {0x01100005, 32, "3-14-32-640-480"},
        {0x0110002F, 327, "3-14-327-640-480"}, {0x02100043, 17, "3-14-17-640-480"},
        {0x02200016, 27, "3-14-27-640-480"},   {0x0240004C, 294, "3-14-294-640-480"},
        {0x12345678, -1, "3-14--1-640-480"},
    };
    for (const auto& c : cases)
    {
        const auto message =
            xtn::vimba::frame_to_base_type("1,2,3", "cam1", filled_frame(c.format, 640, 480));
        ASSERT_NE(message, nullptr);
        const auto container = message->read();
        EXPECT_EQ(container->sourceid(), "cam1");
        ASSERT_EQ(container->data_size(), 1);
        const auto& data = container->data(0);
        EXPECT_EQ(data.dataid(), c.data_id) << std::hex << c.format;
        const auto& video = data.metadata().codec().properties().GetExtension(
            pbc::data::MediaCodecProperties::MediaProperties);
        EXPECT_EQ(video.codecid(), 14);
        const auto& props = video.GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
        EXPECT_EQ(static_cast<std::int32_t>(props.pixelformat()), c.pixel_format) << std::hex << c.format;
        EXPECT_EQ(props.width(), 640u);
        EXPECT_EQ(props.height(), 480u);
        EXPECT_TRUE(props.iskeyframe());
    }
    const auto message = xtn::vimba::frame_to_base_type("1,2,3", "cam1", filled_frame(mono8, 8, 2));
    const auto container = message->read();
    const auto& data = container->data(0);
    EXPECT_EQ(data.buffer(), std::string(16, '\x11'));
    ASSERT_EQ(data.streamindices_size(), 1);
    EXPECT_EQ(data.streamindices(0), "1,2,3");
    EXPECT_EQ(data.metadata().timebase().numerator(), 1u);
    EXPECT_EQ(data.metadata().timebase().denominator(), 1000000u);
    ASSERT_EQ(data.coordinates_size(), 3);
    ASSERT_EQ(container->coordinates_size(), 1);
    const auto time = [&](int i)
    { return data.coordinates(i).GetExtension(pbc::coordinates::Time::coordinate); };
    const auto top = container->coordinates(0).GetExtension(pbc::coordinates::Time::coordinate);
    EXPECT_EQ(time(0).stamp(), top.stamp());
    EXPECT_EQ(time(0).source(), pbc::coordinates::Time::Grabber);
    EXPECT_EQ(time(1).stamp(), 123456u);
    EXPECT_EQ(time(1).format(), pbc::coordinates::Time::Pts);
    EXPECT_EQ(time(2).stamp(), 42u);
    EXPECT_EQ(time(2).format(), pbc::coordinates::Time::Count);

    // A width that does not fit a signed number cannot be described.
    EXPECT_THROW(xtn::vimba::frame_to_base_type("1", "cam1", filled_frame(mono8, 0xffffffffu, 480)),
                 Bad_cast_to);
}

std::vector<const pbc::BaseType*> frames_of(const std::vector<cmp::Component::Input_message>& messages)
{
    std::vector<const pbc::BaseType*> frames;
    for (const auto& message : messages)
        frames.push_back(&container_of(message));
    return frames;
}

TEST(Vimba_grabber, captures_the_fake_camera)
{
    run_in_own_namespace("Vimba_grabber_inside.captures");
}

TEST(Vimba_grabber_inside, captures)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    Vimba_component_factory factory;
    {
        // A serial that names no camera: the API's text, initialize false.
        Captured_log log;
        Running_component running(factory, type_name, {{"serial_number", std::string("GV99")}});
        EXPECT_FALSE(running.initialized);
        EXPECT_TRUE(log.contains(
            "Vimba Grabber 'under_test': The designated instance(camera, feature, etc.) cannot be found"))
            << ::testing::PrintToString(log.messages());
    }
    {
        Captured_log log;
        Running_component running(
            factory, type_name,
            {{"serial_number", std::string("GV01")}, {"stream_index", std::string("4,5")}});
        ASSERT_TRUE(running.started);
        ASSERT_TRUE(
            wait_until([&] { return running.outputs->on("output").size() >= 3; }, std::chrono::seconds(10)));
        for (const auto* frame : frames_of(running.outputs->on("output")))
        {
            EXPECT_EQ(frame->sourceid(), "under_test");
            ASSERT_EQ(frame->data_size(), 1);
            EXPECT_EQ(frame->data(0).dataid(), "3-14-8-512-512");
            EXPECT_EQ(frame->data(0).buffer().size(), 262144u);
            EXPECT_EQ(frame->data(0).streamindices(0), "4,5");
            EXPECT_EQ(frame->data(0).metadata().timebase().denominator(), 1000000u);
        }
        // Stopped, the grabber has let the camera go: no start until initialize.
        EXPECT_TRUE(running.component->stop_component());
        EXPECT_EQ(std::static_pointer_cast<Vimba_grabber>(running.component)->camera(), nullptr);
        EXPECT_FALSE(running.component->start_component());
        ASSERT_TRUE(running.component->initialize_component(running.table.context()));
        EXPECT_TRUE(running.component->start_component());
        EXPECT_FALSE(log.mentions("Could not")) << ::testing::PrintToString(log.messages());
    }
    {
        // No buffer: capture starts, and nothing ever arrives.
        Running_component running(
            factory, type_name,
            {{"serial_number", std::string("GV01")}, {"frame_queue_size", std::uint32_t(0)}});
        EXPECT_TRUE(running.started);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(running.outputs->count(), 0u);
    }
}

TEST(Vimba_grabber, refuses_a_frame_queue_it_cannot_hold)
{
    run_in_own_namespace("Vimba_grabber_inside.frame_queue_bounds");
}

TEST(Vimba_grabber_inside, frame_queue_bounds)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    // Were a queue announced as told, the allocation would fail here.
    cap_address_space(std::size_t(3) << 30);
    Vimba_component_factory factory;
    struct Case
    {
        std::uint32_t frames;
        const char* size; // the camera's width and height
        bool initialized;
        const char* refusal;
    };
    const std::vector<Case> cases{
        {0, "512", true, ""},
        {2, "512", true, ""},
        {64, "512", true, ""},
        {1001, "512", false, "frame_queue_size 1001 is more than the 1000 frames a grabber may queue"},
        {100000, "512", false, "frame_queue_size 100000 is more than the 1000 frames a grabber may queue"},
        {300, "2048", false,
         "frame_queue_size 300 frames of 4194304 bytes is more than the 1073741824 bytes a grabber may "
         "queue"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frames);
        command_output_lines(std::string("arv-tool-0.8 -n Aravis-Fake-GV01 control Width=") + c.size +
                             " Height=" + c.size + " 2>&1");
        Captured_log log;
        Running_component running(factory, type_name,
                                  {{"serial_number", std::string("GV01")}, {"frame_queue_size", c.frames}});
        EXPECT_EQ(running.initialized, c.initialized);
        // One Error line names the property and the bound; a queue it can hold, none.
        const auto lines = log.lines();
        const std::string refusal = *c.refusal ? std::string("Vimba Grabber 'under_test': ") + c.refusal
                                               : std::string("frame_queue_size");
        const auto refused = std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& line) {
                                               return line.find("] [Error] ") != std::string::npos &&
                                                      line.find(refusal) != std::string::npos;
                                           });
        EXPECT_EQ(refused, c.initialized ? 0 : 1) << ::testing::PrintToString(lines);
    }
    command_output_lines("arv-tool-0.8 -n Aravis-Fake-GV01 control Width=512 Height=512 2>&1");
}

TEST(Vimba_grabber, refuses_a_settings_file_that_is_no_regular_file_or_too_large_and_captures_on)
{
    run_in_own_namespace("Vimba_grabber_inside.settings_files_refused");
}

TEST(Vimba_grabber_inside, settings_files_refused)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    // A zero device read whole would take all of it.
    cap_address_space(std::size_t(3) << 30);
    Temporary_folder folder;
    const auto zero = folder.path() / "zero.xml";
    const bool zero_made = running_as_root() && ::mknod(zero.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0;
    const auto large = folder.path() / "large.xml";
    write_text(large, "<CameraSettings>" + std::string(api::camera_settings_size_bound, ' ') + "</CameraSettings>");
    const auto fifo = folder.path() / "fifo.xml";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, folder.path() / "link.xml");
    fs::create_directory(folder.path() / "folder.xml");
    Vimba_component_factory factory;
    struct Case
    {
        fs::path file;
        std::string reason;
    };
    const std::vector<Case> cases{
        {zero, "is not a regular file"},
        {large, "is larger than 4194304 bytes"},
        {fifo, "is not a regular file"},
        {folder.path() / "link.xml", "is not a regular file"},
        {folder.path() / "folder.xml", "is not a regular file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file.string());
        if (c.file == zero && !zero_made)
            continue;
        Captured_log log;
        Running_component running(factory, type_name,
                                  {{"serial_number", std::string("GV01")},
                                   {"configuration_file", c.file.string()}});
        EXPECT_TRUE(running.initialized);
        const std::string refusal = "Vimba Grabber 'under_test': configuration_file '" + c.file.string() + "' " +
                                    c.reason + ": the settings are not loaded";
        const auto lines = log.lines();
        const auto refused = std::count_if(lines.begin(), lines.end(),
                                           [&](const std::string& line) {
                                               return line.find("] [Error] ") != std::string::npos &&
                                                      line.find(refusal) != std::string::npos;
                                           });
        EXPECT_EQ(refused, 1) << ::testing::PrintToString(lines);
        ASSERT_TRUE(running.started);
        EXPECT_TRUE(
            wait_until([&] { return running.outputs->on("output").size() >= 3; }, std::chrono::seconds(10)));
    }
}

TEST(Vimba_grabber, a_second_grabber_on_a_capturing_camera_is_refused_with_the_access_error)
{
    run_in_own_namespace("Vimba_grabber_inside.second_on_one_camera");
}

TEST(Vimba_grabber_inside, second_on_one_camera)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    Vimba_component_factory factory;
    Captured_log log;
    Running_component first(factory, type_name, {{"serial_number", std::string("GV01")}});
    ASSERT_TRUE(first.started);
    Running_component second(
        factory, type_name, {{"serial_number", std::string("GV01")}, {"instance_id", std::string("second")}});
    EXPECT_FALSE(second.started);
    EXPECT_TRUE(log.contains("Vimba Grabber 'second': Operation is invalid with the current access mode"))
        << ::testing::PrintToString(log.messages());
    const auto seen = first.outputs->count();
    EXPECT_TRUE(wait_until([&] { return first.outputs->count() >= seen + 3; }, std::chrono::seconds(10)));
}

TEST(Vimba_grabber, logs_a_frame_it_cannot_describe_and_captures_on)
{
    run_in_own_namespace("Vimba_grabber_inside.bad_frame");
}

TEST(Vimba_grabber_inside, bad_frame)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    Vimba_component_factory factory;
    Captured_log log;
    // One buffer only: were it not queued again, capture would stall.
    Running_component running(
        factory, type_name, {{"serial_number", std::string("GV01")}, {"frame_queue_size", std::uint32_t(1)}});
    ASSERT_TRUE(running.started);
    ASSERT_TRUE(wait_until([&] { return running.outputs->count() >= 1; }, std::chrono::seconds(10)));
    const auto grabber = std::static_pointer_cast<Vimba_grabber>(running.component);
    ASSERT_TRUE(wait_until([&]
                           { return grabber->camera()->deliver_test_frame(mono8, 0xffffffffu, 480) == 0; },
                           std::chrono::seconds(10)));
    EXPECT_TRUE(log.mentions("Vimba Grabber 'under_test': Could not convert frame to basetype: "))
        << ::testing::PrintToString(log.messages());
    const auto seen = running.outputs->count();
    EXPECT_TRUE(wait_until([&] { return running.outputs->count() >= seen + 3; }, std::chrono::seconds(10)));
    for (const auto* frame : frames_of(running.outputs->on("output")))
        EXPECT_EQ(frame->data(0).dataid(), "3-14-8-512-512");
}

TEST(Vimba_grabber, shares_one_started_system_and_stops_while_frames_flow)
{
    run_in_own_namespace("Vimba_grabber_inside.shared_system_and_stops");
}

TEST(Vimba_grabber_inside, shared_system_and_stops)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    auto& system = api::Vimba_system::get_instance();
    const int startups = system.startups();
    const int shutdowns = system.shutdowns();
    Vimba_component_factory factory;
    {
        Running_component first(factory, type_name, {{"serial_number", std::string("GV01")}});
        Running_component second(
            factory, type_name,
            {{"serial_number", std::string("GV99")}, {"frame_queue_size", std::uint32_t(4)}});
        ASSERT_TRUE(first.started);
        const auto reports = xtn::vimba::Vimba_discoverer_factory().create_discoverers();
        int found = 0;
        reports.at(0)->discover([&](const res::Discoverer::Device_message&) { ++found; });
        EXPECT_EQ(found, 1);
        EXPECT_EQ(system.startups(), startups + 1);
        EXPECT_EQ(system.shutdowns(), shutdowns);

        // Stopped while frames come in, again and again.
        for (int round = 0; round < 12; ++round)
        {
            ASSERT_TRUE(first.component->stop_component()) << round;
            ASSERT_TRUE(first.component->initialize_component(first.table.context())) << round;
            ASSERT_TRUE(first.component->start_component()) << round;
            const auto seen = first.outputs->count();
            if (round % 4 == 0)
            {
                EXPECT_TRUE(
                    wait_until([&] { return first.outputs->count() > seen; }, std::chrono::seconds(5)))
                    << round;
            }
        }
        // Destroyed while initialized and never stopped: the camera is
        // closed, and the context is let go with the grabber.
        auto unstopped = factory.create_component(type_name, nullptr);
        unstopped->properties().get_property("serial_number")->set_value(std::string("GV01"));
        Connection_table table;
        table.add(unstopped);
        ASSERT_TRUE(unstopped->initialize_component(table.context()));
        unstopped.reset();
    }
    EXPECT_EQ(system.startups(), startups + 1);
    EXPECT_EQ(system.shutdowns(), shutdowns + 1);
}

} // namespace
} // namespace keldo::test
