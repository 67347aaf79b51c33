/*
 * Runs Aravis_component, made by its factory from a pipeline's stored values, and judges it by the
 * messages it sends, its RPC answers and the lines it logs. The first tests need no camera. The
 * others come in pairs: an outer test hands the name of an Aravis_component_inside test to
 * run_in_own_namespace, and that inner test does the work against a Fake_gv_camera. An inner test
 * first waits until the fake is listed, then sets up the log and output captures, and only then
 * creates the running component. Losing the camera is played by killing the fake, its return by
 * making a new one.
 */
#include "aravis_component.h"

#include "keldo/cmp/property_value.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/command_output.h"
#include "support/component/component_rpc.h"
#include "support/component/running_component.h"
#include "support/peers/fake_gv_camera.h"
#include "support/wait.h"

#include <boost/property_tree/json_parser.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace keldo::test
{
namespace
{

using xtn::aravis::Aravis_component;
using xtn::aravis::Aravis_component_factory;
using xtn::aravis::Aravis_options;
namespace proto = pb::controlmessages::v1;

// The factory is asked for the component by exactly this text; for another name it returns null.
const std::string type_name = "keldo::xtn::aravis::Aravis_component";

// Gives the factory settings written as JSON text in a test. Malformed JSON makes read_json throw,
// which fails the test that called this.
std::shared_ptr<Aravis_options> options_from(const std::string& json)
{
    auto options = std::make_shared<Aravis_options>();
    std::istringstream in(json);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    options->set_settings(tree);
    return options;
}

// A pipeline's stored values: the base properties and the entries.
cmp::Property_id_to_value_map stored(const std::vector<std::pair<std::string, std::string>>& entries)
{
    return stored_component_values(entries);
}

// The camera's current value of a feature, read by python3-gi (Aravis's
// own bindings), apart from our code.
std::string python_feature_text(const std::string& feature)
{
    // The camera is kept in a variable: its device goes with it.
    const auto lines = command_output_lines("/usr/bin/python3 -c \"import gi; gi.require_version('Aravis', "
                                            "'0.8'); from gi.repository import Aravis; "
                                            "camera = Aravis.Camera.new('" +
                                            std::string(Fake_gv_camera::device_id) +
                                            "'); print(camera.get_device().get_feature('" + feature +
                                            "').get_value_as_string())\" 2>&1");
    // Only the last line counts. Standard error is merged into the output, so warnings may come
    // before the printed value. If the script fails, the last line is its error text, which then
    // shows up in the failed comparison.
    return lines.empty() ? std::string() : lines.back();
}

// Returns a pointer into the response, so the response has to outlive it. Null means that no
// property has the id, which the tests use to check that a feature is not listed.
const proto::PipelineComponentPropertyDefinition* find_definition(const proto::RPCResponse& response,
                                                                  const std::string& id)
{
    for (const auto& definition : response.properties())
        if (definition.id() == id)
            return &definition;
    return nullptr;
}

// Copies the protobuf list into a vector, so that it can be compared whole, order included.
std::vector<std::string> valid_values(const proto::PipelineComponentPropertyDefinition& definition)
{
    return {definition.validvalues().begin(), definition.validvalues().end()};
}

// Checks the names, pipes, keywords and default values that the component shows before it is given
// stored values.
TEST(Aravis_component, describes_itself_and_its_six_properties)
{
    Aravis_component_factory factory(std::make_shared<Aravis_options>());
    ASSERT_EQ(factory.component_infos().size(), 1u);
    // An unknown type name is answered with null, not with an exception.
    EXPECT_EQ(factory.create_component("keldo::xtn::aravis::Other", nullptr), nullptr);
    const auto component = factory.create_component(type_name, nullptr);
    ASSERT_NE(component, nullptr);

    const auto& info = component->get_component_info();
    EXPECT_EQ(info.type_name(), type_name);
    EXPECT_EQ(info.display_name().str(), "Genicam Component");
    EXPECT_EQ(info.input_pipes().count("input"), 1u);
    EXPECT_EQ(info.output_pipes().count("output"), 1u);
    std::vector<std::string> keywords;
    for (const auto& keyword : info.keywords())
        keywords.push_back(keyword.id());
    // The order of the keywords is compared too, so a reordered list fails.
    EXPECT_EQ(keywords, (std::vector<std::string>{"discovery_only", "genicam", "rpc", "video", "camera"}));

    // Each default is written with its exact type: the stream index is text and not a number, and
    // "branch" is unsigned while the format and the codec are signed.
    const std::vector<std::pair<std::string, cmp::Property_value>> defaults{
        {"hardware_id", std::string()},     {"grabber_mode_policy", std::string("capture")},
        {"stream_index", std::string("1")}, {"branch", std::uint32_t(0)},
        {"pixel_format", std::int32_t(-1)}, {"media_codec", std::int32_t(0)}};
    for (const auto& [id, value] : defaults)
    {
        const auto property = component->properties().find_property(id);
        ASSERT_NE(property, nullptr) << id;
        EXPECT_EQ(property->get_value(), value) << id;
    }
    const auto mode = component->properties().find_property("grabber_mode_policy");
    // The choices are held by pointer, so this has to stop the test before the next line reads
    // their number.
    ASSERT_NE(mode->valid_values(), nullptr);
    EXPECT_EQ(mode->valid_values()->size(), 2u);
}

// Runs each set of stored values through creation and initialize. None of them names a camera that
// exists, so the test needs no fake.
TEST(Aravis_component, stored_values_decide_its_properties_and_what_initialize_requires)
{
    // A map without "pixel_format" leaves that property out: capture mode
    // needs it, control mode does not. A feature name becomes no property.
    // A camera mode outside the choices leaves the mode property out.
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> values;
        bool initialized;
        // A part of a message that has to be in the log, also for the case that initializes.
        const char* logged;
    };
    // The required values differ by mode. Capture without a pixel format fails, while control
    // without one initializes and only logs that "no-such-camera" could not be opened. Without a
    // hardware id, control fails as well. "bad optional access" is the text of the standard
    // library's std::bad_optional_access, so another standard library may word it differently.
    const std::vector<Case> cases{
        {"capture without pixel format",
         {{"hardware_id", "no-such-camera"},
          {"grabber_mode_policy", "capture"},
          {"stream_index", "1"},
          {"media_codec", "0"},
          {"ExposureTime", "10000"}},
         false,
         "bad optional access"},
        {"control without pixel format",
         {{"hardware_id", "no-such-camera"}, {"grabber_mode_policy", "control"}, {"stream_index", "1"}},
         true,
         "no camera could be opened by the hardware id 'no-such-camera'"},
        {"unknown camera mode",
         {{"hardware_id", "no-such-camera"}, {"grabber_mode_policy", "record"}, {"stream_index", "1"}},
         false,
         "Could not create properties for 'class keldo::xtn::aravis::Aravis_component_mode_policy'"},
        {"no hardware id",
         {{"grabber_mode_policy", "control"}, {"stream_index", "1"}},
         false,
         "bad optional access"},
    };
    Aravis_component_factory factory(std::make_shared<Aravis_options>());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto values = stored(c.values);
        // The captures are made before the component, since the messages looked for may come while
        // it is created. They are also destroyed after it, so its last messages are still caught.
        Captured_log log;
        Captured_stdout out;
        Running_component running(factory, type_name, {}, &values);
        // No case stores a pixel format, so the property has to be missing in all four.
        // "ExposureTime" is stored in the first case only, and still must not become a property.
        EXPECT_EQ(running.component->properties().find_property("pixel_format"), nullptr);
        EXPECT_EQ(running.component->properties().find_property("ExposureTime"), nullptr);
        EXPECT_EQ(running.initialized, c.initialized);
        EXPECT_TRUE(log.mentions(c.logged)) << ::testing::PrintToString(log.messages());
    }
}

// The inner test is named by a string, "suite.test", which the compiler does not check: rename
// both together. The same holds for the other pairs below.
TEST(Aravis_component, captures_answers_rpc_calls_and_stops_after_the_camera_died)
{
    run_in_own_namespace("Aravis_component_inside.capture");
}

TEST(Aravis_component_inside, capture)
{
    INSIDE_ONLY();
    Fake_gv_camera fake;
    // The component finds its camera by the id, so the fake has to be visible to discovery before
    // the component is made.
    ASSERT_TRUE(fake_camera_listed());
    // With this setting the features of AcquisitionControl are listed from the start. The checks
    // on hide_category and on "AcquisitionMode" below rest on it.
    Aravis_component_factory factory(
        options_from(R"({"genicam":{"*":{"properties":{"categories":["AcquisitionControl"]}}}})"));
    // The stream index is 4 and not the default 1, so the check on the frame's stream index shows
    // that the stored value was used.
    const auto values = stored({{"hardware_id", Fake_gv_camera::device_id},
                                {"grabber_mode_policy", "capture"},
                                {"stream_index", "4"},
                                {"pixel_format", "-1"},
                                {"media_codec", "0"}});
    Captured_log log;
    Captured_stdout out;
    // The empty property list is spelled out with its type because make_unique cannot deduce one
    // from bare braces.
    auto running = std::make_unique<Running_component>(
        factory, type_name, std::vector<std::pair<std::string, cmp::Property_value>>{}, &values);
    ASSERT_TRUE(running->started);
    auto& component = dynamic_cast<Aravis_component&>(*running->component);
    ASSERT_TRUE(
        wait_until([&] { return running->outputs->on("output").size() >= 3; }, std::chrono::seconds(10)));
    const auto& frame = container_of(running->outputs->on("output").front());
    EXPECT_EQ(frame.sourceid(), "under_test");
    // Has to stop the test on a mismatch, since the next lines read the first data entry.
    ASSERT_EQ(frame.data_size(), 1);
    // The last two numbers are the width and height of the fake's own picture, 512x512: no stored
    // value changes them in this test.
    EXPECT_EQ(frame.data(0).dataid(), "3-14-8-512-512");
    EXPECT_EQ(frame.data(0).streamindices(0), "4");

    // The features of the shown category, then the two methods.
    ASSERT_TRUE(wait_until([&] { return component.device() != nullptr; }, std::chrono::seconds(5)));
    const auto listed = component_rpc(component, "get_capabilities", {});
    // Two category switches come first and the features follow, so three properties mean at least
    // one feature.
    ASSERT_GE(listed.properties_size(), 3);
    const auto& show = listed.properties(0);
    EXPECT_EQ(show.id(), "show_category");
    EXPECT_EQ(show.defaultvalue(), "Root");
    // show_category offers what is still hidden, behind "Root". AcquisitionControl is already
    // shown and is therefore missing here, while ImageFormatControl is offered once.
    const auto hidden = valid_values(show);
    EXPECT_EQ(hidden.front(), "Root");
    EXPECT_EQ(std::count(hidden.begin(), hidden.end(), "AcquisitionControl"), 0);
    EXPECT_EQ(std::count(hidden.begin(), hidden.end(), "ImageFormatControl"), 1);
    const auto& hide = listed.properties(1);
    EXPECT_EQ(hide.id(), "hide_category");
    EXPECT_EQ(hide.defaultvalue(), "AcquisitionControl");
    // The counterpart: hide_category offers just the categories that are shown, at this point the
    // configured one.
    EXPECT_EQ(valid_values(hide), std::vector<std::string>{"AcquisitionControl"});
    // From index 2 on there are only features, and each has the same placeholder text as its
    // default.
    for (int i = 2; i < listed.properties_size(); ++i)
        EXPECT_EQ(listed.properties(i).defaultvalue(), "--auto--") << listed.properties(i).id();
    EXPECT_NE(find_definition(listed, "AcquisitionMode"), nullptr);
    // Width belongs to ImageFormatControl, which is not shown yet. The same search finds it after
    // that category is shown below.
    EXPECT_EQ(find_definition(listed, "Width"), nullptr);
    std::vector<std::string> methods;
    for (const auto& method : listed.methoddescriptions())
        methods.push_back(method.name());
    // Sorted, so that the order in which the methods are described does not matter.
    std::sort(methods.begin(), methods.end());
    EXPECT_EQ(methods, (std::vector<std::string>{"get_capabilities", "set"}));

    // Showing a category lists its features; a name no feature has is "unknown".
    component_rpc(component, "set", {"show_category", "ImageFormatControl"});
    // "req" is the value asked for and "rep" the answer to it. For a name that no feature has, the
    // answer is "unknown".
    EXPECT_TRUE(log.contains("Genicam Component 'under_test': show_category: req: ImageFormatControl  rep: "
                             "ImageFormatControl"))
        << ::testing::PrintToString(log.messages());
    // Asks again, because the first answer is a message of its own that does not follow later
    // changes.
    const auto shown = component_rpc(component, "get_capabilities", {});
    EXPECT_NE(find_definition(shown, "Width"), nullptr);
    // The order is part of the check: the category just shown stands before the configured one.
    EXPECT_EQ(valid_values(*find_definition(shown, "hide_category")),
              (std::vector<std::string>{"ImageFormatControl", "AcquisitionControl"}));
    component_rpc(component, "set", {"NoSuchFeature", "1"});
    EXPECT_TRUE(log.contains("Genicam Component 'under_test': NoSuchFeature: req: 1  rep: unknown"));
    component_rpc(component, "set", {"Width", "abc"});
    // Width is an integer feature, so the text "abc" is refused, and the refusal is logged under
    // the component's name.
    EXPECT_TRUE(
        log.contains("Genicam Component 'under_test': error: Invalid string for an integer feature (abc)"))
        << ::testing::PrintToString(log.messages());
    // A client's text is quoted on one line of the log, its line break escaped.
    component_rpc(component, "set", {"Bogus\nInjected line", "1"});
    const auto lines = log.lines();
    const auto quoted = std::count_if(lines.begin(), lines.end(),
                                      [](const std::string& line)
                                      { return line.find("Injected line") != std::string::npos; });
    // Exactly one line: none would mean that the call was not logged, more than one that its text
    // was repeated.
    EXPECT_EQ(quoted, 1) << ::testing::PrintToString(lines);
    // The doubled backslash in this literal is a real backslash and an "n" in the log, not a line
    // break.
    EXPECT_TRUE(log.contains("Genicam Component 'under_test': Bogus\\nInjected line: req: 1  rep: unknown"))
        << ::testing::PrintToString(lines);
    // A feature value too, which Aravis's error text quotes.
    component_rpc(component, "set", {"Width", "1x\nMARKER"});
    // rfind with position 0 matches only at the start of a line. An unescaped break in the value
    // would put MARKER at the start of a line of its own.
    for (const auto& line : log.lines())
        EXPECT_NE(line.rfind("MARKER", 0), 0u) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.mentions("1x\\nMARKER")) << ::testing::PrintToString(log.lines());

    // The camera goes away mid-run: the stop still ends at once, and RPC
    // calls afterwards answer nothing.
    fake.kill();
    // Lets the component run on for half a second against the dead camera before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(running->component->stop_component());
    // The stop must not wait for answers that can no longer come; 4 s is the upper limit.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    // Stopping lets go of the device, and without one the RPC answer below has neither properties
    // nor methods.
    EXPECT_EQ(component.device(), nullptr);
    const auto after = component_rpc(component, "get_capabilities", {});
    EXPECT_EQ(after.properties_size(), 0);
    EXPECT_EQ(after.methoddescriptions_size(), 0);
}

// The log lines of that severity that hold the text.
std::size_t lines_with(const Captured_log& log, const std::string& severity, const std::string& text)
{
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                  [&](const std::string& line) {
                                                      // The severity is looked for together with its
                                                      // brackets, as "] [Error] ", so a message that
                                                      // merely contains the word Error is not counted.
                                                      return line.find("] [" + severity + "] ") !=
                                                                 std::string::npos &&
                                                             line.find(text) != std::string::npos;
                                                  }));
}

// The five entries for capture mode, followed by the camera features a test adds. With TriggerMode
// and TriggerSource, for example, seven entries are handed on.
cmp::Property_id_to_value_map capture_values(std::vector<std::pair<std::string, std::string>> features = {})
{
    std::vector<std::pair<std::string, std::string>> entries{{"hardware_id", Fake_gv_camera::device_id},
                                                             {"grabber_mode_policy", "capture"},
                                                             {"stream_index", "1"},
                                                             {"pixel_format", "-1"},
                                                             {"media_codec", "0"}};
    entries.insert(entries.end(), features.begin(), features.end());
    return stored(entries);
}

// The pipeline's settings of the camera, far from the fake camera's own
// (Mono8 512x512 at 25 frames a second): RGB8 1024x1024, 4 a second.
const std::vector<std::pair<std::string, std::string>> pipeline_settings{
    {"PixelFormat", "RGB8"}, {"Width", "1024"}, {"Height", "1024"}, {"AcquisitionFrameRate", "4"}};
// Three bytes a pixel make 3145728 bytes. A frame at the fake's own settings has 512 x 512 =
// 262144, so the size alone tells the two apart.
constexpr std::size_t rgb8_1024_bytes = 1024 * 1024 * 3;

// The frames sent since the last call, which are let go: how many, and
// the first that is not the pipeline's RGB8 1024x1024.
struct Taken_frames
{
    // Counts every frame taken, the wrong ones included.
    std::size_t count = 0;
    // Data id and size of the first wrong frame, for the failure message. Empty means that every
    // frame was right.
    std::string other;
};

Taken_frames take_frames(Component_outputs& outputs)
{
    Taken_frames taken;
    // take() hands over the messages collected so far, so frames of 3 MB each do not pile up
    // during a long wait.
    for (const auto& emitted : outputs.take())
    {
        ++taken.count;
        const auto& frame = container_of(emitted.message);
        // A message without exactly one data entry counts as 0 bytes. That differs from the
        // expected size, so the condition below is already met and never reads an entry that is
        // not there.
        const auto bytes = frame.data_size() == 1 ? frame.data(0).buffer().size() : 0;
        if (taken.other.empty() && (bytes != rgb8_1024_bytes || frame.data(0).dataid() != "3-14-2-1024-1024"))
            taken.other = (frame.data_size() == 1 ? frame.data(0).dataid() : std::string("no data")) + ", " +
                          std::to_string(bytes) + " bytes";
    }
    return taken;
}

// Waits until count more frames have come, each the pipeline's RGB8
// 1024x1024; what came otherwise.
::testing::AssertionResult frames_at_pipeline_settings(Component_outputs& outputs, std::size_t count)
{
    // Adds up over all polls, since each poll takes away the frames it has looked at.
    Taken_frames all;
    wait_until(
        [&]
        {
            const auto taken = take_frames(outputs);
            all.count += taken.count;
            // Keeps the first wrong frame; one found in a later poll does not replace it.
            if (all.other.empty())
                all.other = taken.other;
            // A wrong frame ends the wait at once instead of letting it run for the full 30 s.
            return all.count >= count || !all.other.empty();
        },
        std::chrono::seconds(30));
    if (!all.other.empty())
        return ::testing::AssertionFailure() << "a frame of " << all.other << " after " << all.count - 1;
    // The result of the wait is not used: a timeout shows up here as too few frames, for example
    // "2 frames of 3".
    if (all.count < count)
        return ::testing::AssertionFailure() << all.count << " frames of " << count;
    return ::testing::AssertionSuccess();
}

TEST(Aravis_component, reports_a_lost_camera_and_streams_again_when_it_is_back)
{
    run_in_own_namespace("Aravis_component_inside.camera_lost_and_back");
}

// The camera restarts at its power-on settings: every time the component
// opens it again, after the loss and after STOP and START, the pipeline's
// settings are written first, so that every frame is the pipeline's.
TEST(Aravis_component_inside, camera_lost_and_back)
{
    INSIDE_ONLY();
    // Held by pointer, so that the test can replace the camera while the component lives on.
    auto fake = std::make_unique<Fake_gv_camera>();
    ASSERT_TRUE(fake_camera_listed());
    Aravis_component_factory factory(std::make_shared<Aravis_options>());
    const auto values = capture_values(pipeline_settings);
    Captured_log log;
    Captured_stdout out;
    Running_component running(factory, type_name, {}, &values);
    ASSERT_TRUE(running.started);
    ASSERT_TRUE(frames_at_pipeline_settings(*running.outputs, 3));

    // The cable is pulled: the loss is told, as an Error, within 10 s.
    fake->kill();
    const std::string lost =
        "Genicam Component 'under_test': the camera 'Aravis-Fake-GV01' stopped answering";
    EXPECT_TRUE(wait_until([&] { return lines_with(log, "Error", lost) > 0; }, std::chrono::seconds(10)))
        << ::testing::PrintToString(log.lines());
    // The wait above is content with one line or more. This checks that the loss was told only
    // once.
    EXPECT_EQ(lines_with(log, "Error", lost), 1u);

    // Plugged in again, at its defaults: frames come again, with no stop and
    // start in between, at the pipeline's settings.
    fake = std::make_unique<Fake_gv_camera>();
    const std::string back = "Genicam Component 'under_test': the camera 'Aravis-Fake-GV01' answers again";
    EXPECT_TRUE(wait_until([&] { return lines_with(log, "Info", back) > 0; }, std::chrono::seconds(30)))
        << ::testing::PrintToString(log.lines());
    // Frames still queued from before the loss are checked here as well, so each of them has to be
    // at the pipeline's settings too.
    EXPECT_TRUE(frames_at_pipeline_settings(*running.outputs, 3)) << ::testing::PrintToString(log.lines());
    const auto before_stop = std::chrono::steady_clock::now();
    EXPECT_TRUE(running.component->stop_component());
    EXPECT_LT(std::chrono::steady_clock::now() - before_stop, std::chrono::seconds(4));
    // Started again without initialize, it streams as before.
    ASSERT_TRUE(running.component->start_component());
    // Drops the frames left over from before the stop, so that the three awaited next come from
    // the new start.
    take_frames(*running.outputs);
    EXPECT_TRUE(frames_at_pipeline_settings(*running.outputs, 3));
}

TEST(Aravis_component, a_stop_while_it_waits_to_open_a_lost_camera_again_leaves_the_next_start_streaming)
{
    run_in_own_namespace("Aravis_component_inside.stopped_while_reopening");
}

// STOP comes while the component waits to open a lost camera again (the
// engine stops its runnable again until it has ended): the START after it,
// with the camera back, streams.
TEST(Aravis_component_inside, stopped_while_reopening)
{
    INSIDE_ONLY();
    auto fake = std::make_unique<Fake_gv_camera>();
    ASSERT_TRUE(fake_camera_listed());
    Aravis_component_factory factory(std::make_shared<Aravis_options>());
    const auto values = capture_values();
    Captured_log log;
    Captured_stdout out;
    Running_component running(factory, type_name, {}, &values);
    ASSERT_TRUE(running.started);
    ASSERT_TRUE(wait_until([&] { return running.outputs->count() >= 3; }, std::chrono::seconds(10)));

    // The old fake has to end here. The assignment further down constructs the new one before it
    // destroys the old object, so otherwise two would run at once.
    fake->kill();
    ASSERT_TRUE(wait_until([&] { return lines_with(log, "Error", "stopped answering") > 0; },
                           std::chrono::seconds(10)))
        << ::testing::PrintToString(log.lines());
    // The lost camera's release is waited for 2 s at most; the pause before
    // it is opened again follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // The 2.5 s slept are the 2 s limit plus half a second, which puts this stop into the pause.
    EXPECT_TRUE(running.component->stop_component());

    fake = std::make_unique<Fake_gv_camera>();
    ASSERT_TRUE(fake_camera_listed());
    ASSERT_TRUE(running.component->start_component());
    // The frames from before the loss are still counted, so a plain "at least 3" would already be
    // true. With 40 collected so far, the wait below asks for 43.
    const auto started = running.outputs->count();
    EXPECT_TRUE(wait_until([&] { return running.outputs->count() >= started + 3; }, std::chrono::seconds(15)))
        << ::testing::PrintToString(log.lines());
}

TEST(Aravis_component, a_streaming_camera_that_sends_no_frame_is_told_and_so_are_its_frames_again)
{
    run_in_own_namespace("Aravis_component_inside.no_frames");
}

// The camera streams but sends nothing (here it waits for a software
// trigger): the component says so once, and says when frames come again.
TEST(Aravis_component_inside, no_frames)
{
    INSIDE_ONLY();
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    Aravis_component_factory factory(std::make_shared<Aravis_options>());
    // With the trigger on and set to software, the camera waits for a command that the test never
    // sends.
    const auto values = capture_values({{"TriggerMode", "On"}, {"TriggerSource", "Software"}});
    Captured_log log;
    Captured_stdout out;
    Running_component running(factory, type_name, {}, &values);
    ASSERT_TRUE(running.started);
    const std::string silent =
        "Genicam Component 'under_test': the camera 'Aravis-Fake-GV01' streams but has "
        "sent no frame for 10 s";
    // The 20 s leave room for connecting on top of the 10 s of silence that the message names.
    EXPECT_TRUE(wait_until([&] { return lines_with(log, "Warning", silent) > 0; }, std::chrono::seconds(20)))
        << ::testing::PrintToString(log.lines());
    // Shows that the warning was right: not one frame came before it.
    EXPECT_EQ(running.outputs->count(), 0u);

    auto& component = dynamic_cast<Aravis_component&>(*running.component);
    // Switching the trigger off over RPC lets the camera run freely, with no stop and start of the
    // component.
    component_rpc(component, "set", {"TriggerMode", "Off"});
    EXPECT_TRUE(wait_until([&] { return running.outputs->count() >= 3; }, std::chrono::seconds(10)));
    EXPECT_TRUE(wait_until(
        [&] { return lines_with(log, "Info", "the camera 'Aravis-Fake-GV01' sends frames again") == 1; },
        std::chrono::seconds(5)))
        << ::testing::PrintToString(log.lines());
    // Checked at the end, so that a warning repeated after the first one would be counted.
    EXPECT_EQ(lines_with(log, "Warning", silent), 1u);
}

TEST(Aravis_component, a_second_component_on_a_streaming_camera_says_that_it_is_in_use)
{
    run_in_own_namespace("Aravis_component_inside.second_on_one_camera");
}

TEST(Aravis_component_inside, second_on_one_camera)
{
    INSIDE_ONLY();
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    Aravis_component_factory factory(std::make_shared<Aravis_options>());
    const auto values = capture_values();
    Captured_log log;
    Captured_stdout out;
    Running_component first(factory, type_name, {}, &values);
    ASSERT_TRUE(first.started);
    ASSERT_TRUE(wait_until([&] { return first.outputs->count() >= 1; }, std::chrono::seconds(10)));

    // The same stored values name the same camera. Only the instance id differs, which keeps the
    // two components apart.
    Running_component second(factory, type_name, {{"instance_id", std::string("second")}}, &values);
    // Starting succeeds all the same: that the camera is in use is told by an Error in the log and
    // not by a failed start.
    EXPECT_TRUE(second.started);
    EXPECT_TRUE(wait_until([&] { return lines_with(log, "Error", "'Aravis-Fake-GV01' is in use") > 0; },
                           std::chrono::seconds(10)))
        << ::testing::PrintToString(log.lines());
    // The refusal stays: the second sends nothing, the first goes on.
    const auto seen = first.outputs->count();
    EXPECT_TRUE(wait_until([&] { return first.outputs->count() >= seen + 3; }, std::chrono::seconds(10)));
    // Checked after those three frames, which gave the second component time to send something.
    EXPECT_EQ(second.outputs->count(), 0u);
}

TEST(Aravis_component, control_mode_writes_the_stored_values_and_captures_nothing)
{
    run_in_own_namespace("Aravis_component_inside.control");
}

TEST(Aravis_component_inside, control)
{
    INSIDE_ONLY();
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    // The same category setting as in the capture test, so the empty RPC answer at the end cannot
    // come from a missing setting.
    Aravis_component_factory factory(
        options_from(R"({"genicam":{"*":{"properties":{"categories":["AcquisitionControl"]}}}})"));
    // No pixel format and no codec are stored, since control mode does not need them. One feature
    // can be written, while the value for Width is refused.
    const auto values = stored({{"hardware_id", Fake_gv_camera::device_id},
                                {"grabber_mode_policy", "control"},
                                {"stream_index", "1"},
                                {"ExposureTimeAbs", "20000"},
                                // A stored value is a client's text too: the error
                                // that quotes it starts no line.
                                {"Width", "1x\nMARKER"}});
    Captured_log log;
    Captured_stdout out;
    Running_component running(factory, type_name, {}, &values);
    ASSERT_TRUE(running.started);
    // Read with no wait in between: the stored values have to be in the camera by the time the
    // start has returned. On failure, the captured standard output is shown.
    EXPECT_EQ(python_feature_text("ExposureTimeAbs"), "20000") << out.take();
    EXPECT_TRUE(log.mentions("1x\\nMARKER")) << ::testing::PrintToString(log.lines());
    for (const auto& line : log.lines())
        EXPECT_NE(line.rfind("MARKER", 0), 0u) << ::testing::PrintToString(log.lines());
    // At the fake's 25 frames a second, a component that captured would have sent about seven
    // frames in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(running.outputs->count(), 0u);
    auto& component = dynamic_cast<Aravis_component&>(*running.component);
    EXPECT_EQ(component_rpc(component, "get_capabilities", {}).properties_size(), 0);
}

TEST(Aravis_component, a_hardware_id_that_names_no_camera_initializes_with_a_warning_and_sends_nothing)
{
    run_in_own_namespace("Aravis_component_inside.no_camera");
}

TEST(Aravis_component_inside, no_camera)
{
    INSIDE_ONLY();
    // A camera is there and listed, so the failure comes from the id alone and not from a
    // discovery that finds nothing.
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    Aravis_component_factory factory(std::make_shared<Aravis_options>());
    // The id is a client's text: with a line break in it, it starts no line,
    // and Aravis's error (which quotes it) goes to the log, not to standard output.
    const auto values = stored({{"hardware_id", "Aravis-Fake-Missing\nMARKER"},
                                {"grabber_mode_policy", "capture"},
                                {"stream_index", "1"},
                                {"pixel_format", "-1"},
                                {"media_codec", "0"}});
    Captured_log log;
    Captured_stdout out;
    Running_component running(factory, type_name, {}, &values);
    // A camera that cannot be opened does not fail initialize; the log tells of it instead.
    EXPECT_TRUE(running.initialized);
    EXPECT_TRUE(log.mentions("Genicam Component 'under_test': no camera could be opened by the hardware id "
                             "'Aravis-Fake-Missing\\nMARKER'"));
    // Standard output has to stay empty, which shows that the error text of the library was not
    // printed there.
    EXPECT_EQ(out.take(), "");
    for (const auto& line : log.lines())
        EXPECT_NE(line.rfind("MARKER", 0), 0u) << line;
    // Time for frames that must not come, in case the component had opened the other camera.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(running.outputs->count(), 0u);
    auto& component = dynamic_cast<Aravis_component&>(*running.component);
    // Without an opened camera the RPC call is still answered, with no properties.
    EXPECT_EQ(component_rpc(component, "get_capabilities", {}).properties_size(), 0);
}

} // namespace
} // namespace keldo::test
