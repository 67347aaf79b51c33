// The grabber as the service loads it, in this process, on the in-library
// fake camera (serial "1"): its description, the initialisation of bad and
// built-in values, the trigger policies as the camera interface records
// them, frames between start and stop, and the camera interface's test hook
// (an image with a negative width, an image call that fails at once).
#include "keldo/cmp/component.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/flir/spinnaker/api/spinnaker_api.h"
#include "keldo/ext/flir/spinnaker/spinnaker_context.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/Metadata.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/run/runnable.h"

#include "spinnaker_grabber_discoverer.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/component/running_component.h"
#include "support/peers/fake_gv_camera.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;
namespace api = ext::flir::spinnaker::api;
namespace pbc = pb::container::v1;

const std::string fake_serial = "1";
const std::string uninitialized = "Attempted to access the value of an uninitialized optional object.";

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::size_t count_mentions(const Captured_log& log, const std::string& text)
{
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

class Spinnaker_grabber_component : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ext::aravis::Aravis_context::enable_fake_interface();
        api::set_test_hook({});
    }
    void TearDown() override { api::set_test_hook({}); }

    std::shared_ptr<cmp::Component> grabber(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        values_.push_back(std::make_unique<cmp::Property_id_to_value_map>(stored_component_values(entries)));
        return create_plugin("flir_spinnaker", "camera", values_.back().get());
    }
    std::shared_ptr<cmp::Component> fake_grabber(const std::string& mode = "userset",
                                                 const std::string& source = "userset")
    {
        return grabber({{"serial_number", fake_serial},
                        {"stream_index", "1"},
                        {"userset_mode_policy", "default"},
                        {"trigger_mode_policy", mode},
                        {"trigger_source_policy", source}});
    }

    // The camera object that the grabbers of this process share.
    static api::Camera_ptr fake_camera(const api::System_ptr& system)
    {
        auto cameras = system->get_cameras();
        for (std::size_t i = 0; i < cameras.get_size(); ++i)
            if (cameras.get_by_index(i)->tl_device_value("DeviceSerialNumber") == fake_serial)
                return cameras.get_by_index(i);
        return nullptr;
    }

    std::shared_ptr<ext::bst::asio::Io_service_context> pool_ =
        ext::bst::asio::Io_service_context::instance();
    std::vector<std::unique_ptr<cmp::Property_id_to_value_map>> values_;
};

TEST_F(Spinnaker_grabber_component, describes_itself_and_registers_no_properties_of_its_own)
{
    const auto component = fake_grabber();
    const auto& info = component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber");
    EXPECT_EQ(info.display_name().str(), "Spinnaker Grabber");
    EXPECT_EQ(info.description().str(),
              "The Spinnaker Grabber captures video messages from a Spinnaker compatible camera.");
    ASSERT_EQ(info.keywords().size(), 2u);
    EXPECT_EQ(info.keywords()[0].id(), "discovery_only");
    EXPECT_EQ(info.keywords()[1].id(), "video");
    EXPECT_TRUE(info.input_pipes().empty());
    EXPECT_EQ(info.output_pipes().count("output"), 1u);
    const auto ids = component->properties().get_property_ids();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "serial_number"), ids.end());
}

struct Bad_values
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::string logged;
};

TEST_F(Spinnaker_grabber_component, bad_values_fail_initialisation_with_their_error)
{
    const Bad_values cases[] = {
        {{{"stream_index", "1"}}, uninitialized},
        {{{"serial_number", fake_serial},
          {"userset_mode_policy", "default"},
          {"trigger_mode_policy", "userset"},
          {"trigger_source_policy", "userset"}},
         uninitialized},
        {{{"serial_number", fake_serial},
          {"stream_index", "1"},
          {"userset_mode_policy", "default"},
          {"trigger_mode_policy", "sideways"},
          {"trigger_source_policy", "userset"}},
         "invalid unordered_map<K, T> key"},
        {{{"serial_number", fake_serial},
          {"stream_index", "1"},
          {"userset_mode_policy", "userset_9"},
          {"trigger_mode_policy", "userset"},
          {"trigger_source_policy", "userset"}},
         "invalid unordered_map<K, T> key"},
    };
    for (const auto& c : cases)
    {
        const auto component = grabber(c.entries);
        Captured_log log;
        EXPECT_FALSE(component->initialize_component(cmp::Component_context()));
        EXPECT_TRUE(log.mentions(c.logged)) << c.logged;
    }
}

TEST_F(Spinnaker_grabber_component,
       an_unreadable_value_is_logged_by_its_tag_type_and_keeps_the_built_in_value)
{
    auto values = stored_component_values({{"serial_number", fake_serial},
                                           {"stream_index", "1"},
                                           {"userset_mode_policy", "default"},
                                           {"trigger_mode_policy", "off"},
                                           {"trigger_source_policy", "userset"}});
    values["serial_number"].values.clear();
    values["trigger_mode_policy"].values.clear();
    Captured_log log;
    const auto component = create_plugin("flir_spinnaker", "camera", &values);
    EXPECT_TRUE(log.mentions("Could not get property values for 'class keldo::cmp::prop::Serial_number': "));
    EXPECT_TRUE(log.mentions(
        "Could not get property values for 'class keldo::cmp::plg::flir::spinnaker::Trigger_mode_policy': "));
    // The built-in serial number (empty) names no camera.
    EXPECT_FALSE(component->initialize_component(cmp::Component_context()));
}

TEST_F(Spinnaker_grabber_component, an_unknown_serial_fails_initialisation_without_a_line_of_its_own)
{
    const auto component = grabber({{"serial_number", "no such camera"},
                                    {"stream_index", "1"},
                                    {"userset_mode_policy", "default"},
                                    {"trigger_mode_policy", "userset"},
                                    {"trigger_source_policy", "userset"}});
    Captured_log log(log::Severity::Warning);
    EXPECT_FALSE(component->initialize_component(cmp::Component_context()));
    // Only the host's own line.
    for (const auto& line : log.lines())
        EXPECT_NE(line.find("'camera': Unable to initialize."), std::string::npos) << line;
}

const std::string* instance_id_of(void*)
{
    static const std::string id = "camera";
    return &id;
}

// The host never starts a component whose initialize failed; the plugin's
// implementation, made through its export, shows what start, stop and the
// grab loop then do.
TEST_F(Spinnaker_grabber_component, start_stop_and_the_grab_loop_do_nothing_without_an_opened_camera)
{
    const auto library = cmp::man::load_plugin_shared_library(plugin_path("flir_spinnaker"));
    const auto& create = library->get_alias<cmp::plg::Create_implementation_function>(
        "create_plugin_component_implementation");
    cmp::plg::Plugin_callback_data callbacks;
    callbacks.instance_id = &instance_id_of;
    std::unique_ptr<cmp::plg::Plugin_component_implementation> implementation(
        static_cast<cmp::plg::Plugin_component_implementation*>(create(callbacks, nullptr)));
    Captured_log log;
    EXPECT_FALSE(implementation->start());
    EXPECT_TRUE(
        log.mentions("Spinnaker Grabber 'camera': Cannot start: no camera was opened by initialize."));
    EXPECT_TRUE(implementation->stop());
    const auto runnables = implementation->create_blocking_runnables(cmp::Component_context());
    ASSERT_EQ(runnables.size(), 1u);
    std::unique_ptr<run::Runnable> loop(runnables.front());
    const double cpu = process_cpu_seconds();
    std::thread thread([&] { loop->start(); });
    std::this_thread::sleep_for(1500ms);
    loop->stop();
    thread.join();
    EXPECT_LT(process_cpu_seconds() - cpu, 1.0);
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(Spinnaker_grabber_component,
       built_in_policies_give_one_warning_per_collected_error_and_leave_the_trigger)
{
    const auto system = api::System::get_instance();
    const auto camera = fake_camera(system);
    ASSERT_TRUE(camera);
    const auto before = camera->written().size();
    const auto component = fake_grabber();
    Captured_log log;
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    // The fake camera has no user sets (loaded twice) and no chunks.
    EXPECT_EQ(count_mentions(log, "Spinnaker Grabber 'camera': Initialization error: "), 3u);
    EXPECT_EQ(count_mentions(log, "[Warning]"), 3u);
    const auto written = camera->written();
    const std::vector<std::string> after(written.begin() + static_cast<std::ptrdiff_t>(before),
                                         written.end());
    EXPECT_EQ(after,
              (std::vector<std::string>{"UserSetSelector=0", "UserSetSelector=0", "ChunkModeActive=true"}));
}

struct Policy_case
{
    std::string mode;
    std::string source;
    std::vector<std::string> trigger_writes;
};

TEST_F(Spinnaker_grabber_component, trigger_policies_reach_the_camera_in_their_order)
{
    const Policy_case cases[] = {
        {"off", "line1", {"TriggerMode=0", "TriggerSource=2"}},
        {"on", "userset", {"TriggerMode=0", "TriggerMode=1"}},
        {"on", "software", {"TriggerMode=0", "TriggerMode=1", "TriggerSource=0"}},
        {"userset", "line1", {}},
    };
    for (const auto& c : cases)
    {
        const auto system = api::System::get_instance();
        const auto camera = fake_camera(system);
        ASSERT_TRUE(camera);
        const auto before = camera->written().size();
        const auto component = fake_grabber(c.mode, c.source);
        ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
        const auto written = camera->written();
        std::vector<std::string> trigger;
        for (auto i = before; i < written.size(); ++i)
            if (written[i].rfind("Trigger", 0) == 0)
                trigger.push_back(written[i]);
        EXPECT_EQ(trigger, c.trigger_writes) << c.mode << " " << c.source;
    }
}

TEST_F(Spinnaker_grabber_component, a_second_initialize_releases_the_first_camera_before_opening_it_anew)
{
    const auto system = api::System::get_instance();
    const auto camera = fake_camera(system);
    ASSERT_TRUE(camera);
    const auto component = fake_grabber("off", "userset");
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    // Had the first wrapper gone after the second init, its DeInit would have
    // closed the camera under the second.
    EXPECT_TRUE(camera->is_initialized());
    ASSERT_TRUE(component->start_component());
    EXPECT_TRUE(wait_until([&] { return outputs.count() >= 2; }, 20s));
    component->stop_component();
}

TEST_F(Spinnaker_grabber_component, sends_frames_and_again_after_stop_and_start)
{
    api::Test_hook hook;
    hook.extra_enumerations["UserSetSelector"] = {{0, "Default"}, {1, "UserSet0"}, {2, "UserSet1"}};
    hook.extra_commands.insert("UserSetLoad");
    api::set_test_hook(hook);
    const auto component = fake_grabber("off", "userset");
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    for (int round = 0; round < 2; ++round)
    {
        outputs.clear();
        ASSERT_TRUE(component->start_component());
        EXPECT_TRUE(wait_until([&] { return outputs.count() >= 3; }, 20s)) << round;
        component->stop_component();
        const auto sent = outputs.on("output");
        ASSERT_FALSE(sent.empty());
        const auto& container = container_of(sent.front());
        EXPECT_EQ(container.sourceid(), "camera");
        ASSERT_EQ(container.data_size(), 1);
        const auto& data = container.data(0);
        EXPECT_EQ(data.dataid().rfind("3-14-8-", 0), 0u) << data.dataid();
        EXPECT_EQ(data.metadata().timebase().denominator(), 1000000);
        ASSERT_EQ(data.coordinates_size(), 3);
        EXPECT_EQ(data.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).stamp(),
                  container.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).stamp());
        EXPECT_FALSE(data.buffer().empty());
    }
}

TEST_F(Spinnaker_grabber_component, an_image_that_cannot_be_sent_is_logged_and_the_loop_goes_on)
{
    const auto system = api::System::get_instance();
    const auto camera = fake_camera(system);
    ASSERT_TRUE(camera);
    const auto component = fake_grabber();
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    Captured_log log;
    camera->queue_test_image(api::Image::make_test_image(0, -4, 2, std::vector<std::uint8_t>(8), 1, 1000));
    ASSERT_TRUE(component->start_component());
    EXPECT_TRUE(wait_until([&] { return outputs.count() >= 2; }, 20s));
    component->stop_component();
    EXPECT_EQ(
        count_mentions(
            log, "Spinnaker Grabber 'camera': Error grabbing the Spinnaker image: keldo: Cast to failed."),
        1u);
}

TEST_F(Spinnaker_grabber_component, an_image_call_that_fails_at_once_costs_one_attempt_per_second)
{
    api::Test_hook hook;
    hook.failing_images.insert(fake_serial);
    api::set_test_hook(hook);
    const auto component = fake_grabber();
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    Captured_log log;
    const double cpu = process_cpu_seconds();
    ASSERT_TRUE(component->start_component());
    std::this_thread::sleep_for(3s);
    const auto stopping = std::chrono::steady_clock::now();
    component->stop_component();
    const auto stop_took = std::chrono::steady_clock::now() - stopping;
    // A loop without pause would burn the three seconds on one core.
    EXPECT_LT(process_cpu_seconds() - cpu, 1.0);
    EXPECT_LT(stop_took, 5s);
    EXPECT_EQ(outputs.count(), 0u);
    EXPECT_EQ(count_mentions(log, "Error grabbing"), 0u);
}

TEST_F(Spinnaker_grabber_component, two_grabbers_and_a_discovery_share_one_system_released_once)
{
    const int made = api::System::instances_made();
    const int released = api::System::instances_released();
    {
        const auto first = fake_grabber();
        const auto second = fake_grabber();
        ASSERT_TRUE(first->initialize_component(cmp::Component_context()));
        ASSERT_TRUE(second->initialize_component(cmp::Component_context()));
        int reports = 0;
        cmp::plg::flir::spinnaker::Spinnaker_grabber_discoverer().discover(
            [&](const res::Discoverer::Device_message&) { ++reports; });
        EXPECT_GE(reports, 1);
        EXPECT_EQ(api::System::instances_made(), made + 1);
        EXPECT_EQ(api::System::instances_released(), released);
    }
    EXPECT_EQ(api::System::instances_made(), made + 1);
    EXPECT_EQ(api::System::instances_released(), released + 1);
}

// Aravis's fake GigE camera (serial "GV01") beside the in-library one, in a
// network namespace of the test's own.
TEST(Spinnaker_gv_camera, untriggered_sends_nothing_while_a_second_camera_captures_on_one_system)
{
    run_in_own_namespace("Spinnaker_gv_camera.inner");
}

TEST(Spinnaker_gv_camera, inner)
{
    INSIDE_ONLY();
    ext::aravis::Aravis_context::enable_fake_interface();
    api::set_test_hook({});
    const auto pool = ext::bst::asio::Io_service_context::instance();
    Fake_gv_camera gv;
    ASSERT_TRUE(fake_camera_listed()) << gv.output();
    {
        // A discovery alone starts and releases a system of its own.
        std::vector<std::string> found;
        cmp::plg::flir::spinnaker::Spinnaker_grabber_discoverer().discover(
            [&](const res::Discoverer::Device_message& message)
            {
                const auto read = message->read();
                found.push_back(read->events(0).discovereddeviceevent().devices(0).displayinfo());
            });
        EXPECT_NE(std::find(found.begin(), found.end(), "Flir spinnaker: GV01\n"), found.end());
        EXPECT_NE(std::find(found.begin(), found.end(), "Flir spinnaker: 1\n"), found.end());
    }
    const int made = api::System::instances_made();
    const int released = api::System::instances_released();
    const auto stored = [](const std::string& serial, const std::string& mode, const std::string& source)
    {
        return stored_component_values({{"serial_number", serial},
                                        {"stream_index", "1"},
                                        {"userset_mode_policy", "default"},
                                        {"trigger_mode_policy", mode},
                                        {"trigger_source_policy", source}});
    };
    {
        const auto triggered_values = stored("GV01", "on", "software");
        const auto free_values = stored(fake_serial, "off", "userset");
        const auto triggered = create_plugin("flir_spinnaker", "triggered", &triggered_values);
        const auto free_running = create_plugin("flir_spinnaker", "free", &free_values);
        Component_outputs triggered_out(*triggered);
        Component_outputs free_out(*free_running);
        ASSERT_TRUE(triggered->initialize_component(cmp::Component_context()));
        ASSERT_TRUE(free_running->initialize_component(cmp::Component_context()));
        EXPECT_EQ(api::System::instances_made(), made + 1);
        // The camera's own values, read back by Aravis's Python binding.
        const auto values = command_output_lines(
            "/usr/bin/python3 -c \"import gi; gi.require_version('Aravis', '0.8'); "
            "from gi.repository import Aravis; Aravis.update_device_list(); "
            "d = Aravis.Camera.new('Aravis-Fake-GV01').get_device(); "
            "print(d.get_string_feature_value('TriggerMode'), d.get_string_feature_value('TriggerSource'))\" "
            "2>&1");
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), "On Software");
        Captured_log log;
        ASSERT_TRUE(triggered->start_component());
        ASSERT_TRUE(free_running->start_component());
        EXPECT_TRUE(wait_until([&] { return free_out.count() >= 3; }, 20s));
        std::this_thread::sleep_for(2500ms);
        triggered->stop_component();
        free_running->stop_component();
        // Each grab waited its second out: no message and no line.
        EXPECT_EQ(triggered_out.count(), 0u);
        EXPECT_EQ(count_mentions(log, "'triggered'"), 0u);
        EXPECT_EQ(api::System::instances_released(), released);
    }
    EXPECT_EQ(api::System::instances_made(), made + 1);
    EXPECT_EQ(api::System::instances_released(), released + 1);
}

// A namespace without cameras, in a process that never enabled Aravis's
// in-library fake camera.
TEST(Spinnaker_without_cameras, nothing_is_listed_found_or_reported)
{
    run_in_own_namespace("Spinnaker_without_cameras.inner");
}

TEST(Spinnaker_without_cameras, inner)
{
    INSIDE_ONLY();
    const auto context = ext::flir::spinnaker::Spinnaker_context::instance();
    EXPECT_TRUE(context->serial_numbers().empty());
    EXPECT_FALSE(context->camera(fake_serial));
    int reports = 0;
    cmp::plg::flir::spinnaker::Spinnaker_grabber_discoverer().discover(
        [&](const res::Discoverer::Device_message&) { ++reports; });
    EXPECT_EQ(reports, 0);
}

} // namespace
} // namespace keldo::test
