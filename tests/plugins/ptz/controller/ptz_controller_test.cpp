// The PTZ controller plugin against device scripts on pseudo-terminals: a
// joystick through two controllers to a VISCA camera in a pipeline of the
// synchronous engine, offsets, a Pelco-D and HP ETVC head, RPC "set" and the
// errors of a port that cannot be opened.
#include "handler/ptz_test_support.h"
#include "support/peers/serial_device.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/SerialCommand.pb.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/component_rpc.h"
#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"
#include "support/peers/pty_pair.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace
{

using namespace keldo::test;
using namespace std::chrono_literals;
namespace pbc = keldo::pb::container::v1;

// Runs PTZ controller components against scripted serial devices and checks both directions: bytes
// from a device become command messages on "output", and commands on "input" become bytes in the
// device's log. One test builds a two-controller pipeline in a scheduler engine; the others create
// components directly, set their properties, then initialize and start them. Work on the ports
// goes on beside the test body, so results are mostly awaited with a time limit before they are
// compared. The last tests change properties by RPC and take the device away while a controller
// runs.
const std::string controller_type = "keldo::cmp::plg::ptz::Ptz_controller";

// The PTZ commands of every message a component sent on the pipe, as text.
std::vector<std::string> commands_on(const Component_outputs& outputs, const std::string& pipe)
{
    // The result is flat: commands of one message follow those of the message before, and a
    // message without commands adds no entry.
    std::vector<std::string> commands;
    for (const auto& message : outputs.on(pipe))
    {
        const auto container = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message)
                                   ->get_base_type_safe()
                                   ->read();
        for (const auto& command : container->commands())
            commands.push_back(text_of(command.GetExtension(pbc::commands::PTZ::ptzCommand)));
    }
    return commands;
}

// Builds a container with a single PTZ command from its protobuf text. The type field and the
// extension are set together, as the type names which extension holds the content.
std::shared_ptr<pbc::BaseType> with_ptz(const std::string& command)
{
    auto container = std::make_shared<pbc::BaseType>();
    container->set_sourceid("test");
    auto& added = *container->add_commands();
    added.set_mytype(pbc::commands::Command::PTZ);
    *added.MutableExtension(pbc::commands::PTZ::ptzCommand) = ptz(command);
    return container;
}

// Creates configured controllers for the tests and keeps what they need alive: the shared I/O
// context and the folder for device links and logs. Both outlive the components, which are locals
// of the test bodies.
class Ptz_controller_test : public ::testing::Test
{
  protected:
    // Returns a component with its properties set but neither initialized nor started, so a test
    // can still attach outputs or expect the initialization to fail.
    std::shared_ptr<keldo::cmp::Component>
    controller(const std::string& id, const std::vector<std::pair<std::string, std::string>>& values)
    {
        auto component = create_plugin("ptz_controller", id);
        for (const auto& [key, value] : values)
        {
            const auto property = component->properties().get_property(key);
            // Values come as text and must be stored in the property's own type: baud_rate as a
            // 32-bit unsigned integer, a key containing "offset" as a double, anything else as a
            // string. So "roll_offset" with "20" is stored as 20.0. Text that is no number throws
            // from the conversion and fails the test.
            if (key == "baud_rate")
                property->set_value(
                    keldo::cmp::Property_value(static_cast<std::uint32_t>(std::stoul(value))));
            else if (key.find("offset") != std::string::npos)
                property->set_value(keldo::cmp::Property_value(std::stod(value)));
            else
                property->set_value(keldo::cmp::Property_value(value));
        }
        return component;
    }

    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
    Temporary_folder folder_;
};

TEST_F(Ptz_controller_test, joystick_through_two_controllers_reaches_the_visca_camera)
{
    Serial_device joystick(folder_.path(), "joystick");
    Serial_device camera(folder_.path(), "camera");
    // The camera script runs before the engine starts, so the controller finds its peer already
    // there.
    camera.start("visca_camera.py", "answer:0.02 " + camera.log_path());

    // The pipeline names its components by type, so the plugin that provides the type has to be
    // loaded before the engine is made.
    auto components = keldo::cmp::man::Component_manager::instance();
    components->set_plugin_search(keldo::cmp::man::search_plugin_path);
    components->load_plugins({KELDO_TEST_PLUGIN_DIR});
    // The first controller only decodes Pelco-D from the joystick and the second only encodes
    // VISCA for the camera; the connection between them carries the decoded commands.
    const auto pipeline = parse_pipeline(v2_pipeline(
        component(1, "joystick_side", controller_type,
                  property("protocol_in", "Pelco_d") + property("device_name", joystick.device())) +
        component(2, "camera_side", controller_type,
                  property("protocol_out", "VISCA") + property("device_name", camera.device()) +
                      property("baud_rate", "9600")) +
        connection(1, "output", 2, "input")));
    const auto engine = keldo::sch::make_scheduler_engine(
        pipeline, true, nullptr, keldo::po::Enable_option::off, boost::posix_time::seconds(5), 10, {});
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    keldo::test::Captured_log log;
    // A frame with a bad checksum is dropped, the good ones after it are read.
    joystick.start("joystick.py", "hex ff01000a1f0000ff0100041f0024 3 0.3");
    // A Pelco-D checksum is the sum of the bytes after ff, modulo 256. The good frame has 01 + 00
    // + 04 + 1f + 00 = 24. The frame before it would need 2a but ends in 00, so it is dropped. The
    // good one means pan left, which is 01 03 in the VISCA direction bytes.
    EXPECT_TRUE(camera.logged("81 01 06 01 0a 00 01 03 ff"));
    // Gives later commands and a possible timeout message time to appear before the log is taken.
    std::this_thread::sleep_for(400ms);
    const std::string printed = log.take("");
    engine->stop();
    EXPECT_NE(printed.find("DRIVE::LEFT"), std::string::npos);
    EXPECT_EQ(printed.find("WAIT FOR STATE TIMEOUT"), std::string::npos) << "the completions end the waits";
    // The dropped frame asked for up and right, so it would show here as a line that differs.
    for (const auto& line : camera.log())
        EXPECT_EQ(line, "81 01 06 01 0a 00 01 03 ff");
}

TEST_F(Ptz_controller_test, a_silent_camera_times_out_while_messages_keep_coming)
{
    Serial_device joystick(folder_.path(), "joystick");
    Serial_device camera(folder_.path(), "camera");
    camera.start("visca_camera.py", "silent " + camera.log_path());
    auto from_joystick = controller("a", {{"protocol_in", "Pelco_d"}, {"device_name", joystick.device()}});
    auto to_camera = controller("b", {{"protocol_out", "VISCA"}, {"device_name", camera.device()}});
    Component_outputs outputs(*from_joystick);
    // Atomic, because the output callback may run on another thread than the one that waits for
    // the count.
    std::atomic<int> delivered{0};
    // Joins the two controllers by hand in place of an engine. Only messages that the second one
    // accepts are counted, so reaching ten proves that none was refused while the camera kept
    // silent.
    const auto forward = from_joystick->connect_output(
        "output",
        [&](const keldo::cmp::Component::Input_message& message, const std::string&)
        {
            if (to_camera->receive("input", message, keldo::cmp::Delivery_record{}))
                ++delivered;
        });
    ASSERT_TRUE(from_joystick->initialize_component({}));
    ASSERT_TRUE(to_camera->initialize_component({}));
    ASSERT_TRUE(from_joystick->start_component());
    ASSERT_TRUE(to_camera->start_component());
    keldo::test::Captured_log log;
    // Ten equal frames of seven bytes go out as one piece of 70 bytes, so the commands arrive
    // faster than a camera that never answers lets them be sent on.
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "ff0100041f0024";
    joystick.start("joystick.py", "hex " + ten + " 1 0");
    ASSERT_TRUE(wait_until([&] { return delivered == 10; }));
    // Ten commands were taken while the camera, which never answers, has
    // been sent only the first ones.
    EXPECT_LT(camera.log().size(), 10u);
    // A second entry shows that the wait for the first answer ended by itself and that the queue
    // moved on.
    EXPECT_TRUE(wait_until([&] { return camera.log().size() >= 2; }));
    const std::string printed = log.take("");
    EXPECT_NE(printed.find("WAIT FOR STATE TIMEOUT"), std::string::npos);
    from_joystick->stop_component();
    to_camera->stop_component();
}

TEST_F(Ptz_controller_test, offsets_turn_decoded_angles_in_degrees)
{
    Serial_device joystick(folder_.path(), "joystick");
    // The offsets are chosen to cross the ends of the circle both ways: roll 350 + 20 = 370
    // becomes 10, yaw 10 - 20 = -10 becomes 350. Pitch 1 + 5 = 6 stays within it.
    auto component = controller("ascii", {{"protocol_in", "Ascii"},
                                          {"device_name", joystick.device()},
                                          {"roll_offset", "20"},
                                          {"yaw_offset", "-20"},
                                          {"pitch_offset", "5"}});
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    joystick.start("joystick.py",
                   "text 'UNITS DEGREES\\nROLL 350 YAW 10 PITCH 1\\nUNITS RADIANS PITCH 1\\n' 1 0");
    // One message comes from each of the three input lines, including the first, which sets the
    // unit and holds no angle.
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 3; }));
    const std::string degrees = "Units { UnitValue: Degree } Offset: RELATIVE_OFFSET";
    // The empty text stands for that first line. The last pitch stays 1 although the offset is 5,
    // since offsets are in degrees and are not added to an angle in radians.
    EXPECT_EQ(commands_on(outputs, "output"),
              texts({"",
                     "Orientation { MyOrientation: ROLL Quantity: 10 " + degrees +
                         " } Orientation { MyOrientation: YAW Quantity: 350 " + degrees +
                         " } Orientation { MyOrientation: PITCH Quantity: 6 " + degrees + " }",
                     "Orientation { MyOrientation: PITCH Quantity: 1 Units { UnitValue: Radian } Offset: "
                     "RELATIVE_OFFSET }"}));
    for (const auto& message : outputs.on("output"))
    {
        const auto container = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message)
                                   ->get_base_type_safe()
                                   ->read();
        EXPECT_EQ(container->sourceid(), "ascii");
        EXPECT_EQ(container->commands(0).mytype(), pbc::commands::Command::PTZ);
    }
    component->stop_component();
}

TEST_F(Ptz_controller_test, writes_commands_serial_bytes_and_text_to_a_head_and_reads_its_positions)
{
    Serial_device head(folder_.path(), "head");
    // The head answers every frame with a pan and a tilt position.
    head.start("pelco_head.py", head.log_path() + " ff0100594650f0 ff01005b0bb81f");
    // One device serves both directions here: commands are written to the head and its position
    // answers are read from the same port.
    auto component = controller("head", {{"protocol_in", "HP_ETVC"},
                                         {"protocol_out", "HP_ETVC"},
                                         {"device_name", head.device()},
                                         {"yaw_offset", "10"}});
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());

    // One message carries three things to write: a PTZ command, a raw serial command and a text
    // data item. They are expected at the head in that order, with commands before data.
    auto message = with_ptz("Id: \"7\" Orientation { MyOrientation: LEFT Quantity: 0.5 }");
    auto& serial = *message->add_commands();
    serial.set_mytype(pbc::commands::Command::SERIAL);
    // The length is given because the frame contains zero bytes, at which a plain C string would
    // end.
    serial.MutableExtension(pbc::commands::SerialCommand::command)
        ->set_buffer(std::string("\xff\x02\x00\x00\x00\x00\x02", 7));
    auto& text = *message->add_data();
    text.set_buffer(std::string("\xff\x03\x00\x00\x00\x00\x03", 7));
    text.mutable_metadata()->mutable_codec()->set_majortype(pbc::data::Codec::TEXT);
    // A data item whose codec is MEDIA must not reach the port; the exact comparison of the head's
    // log below would show its bytes.
    auto& media = *message->add_data();
    media.set_buffer("not written");
    media.mutable_metadata()->mutable_codec()->set_majortype(pbc::data::Codec::MEDIA);
    EXPECT_TRUE(component->receive("input", base_type_message(message), keldo::cmp::Delivery_record{}));
    // The second input, "clk", takes commands just as "input" does.
    EXPECT_TRUE(
        component->receive("clk", base_type_message(with_ptz("Stop: true")), keldo::cmp::Delivery_record{}));

    // The Id of the command is replaced by the hardware ID "1".
    ASSERT_TRUE(wait_until([&] { return head.log().size() >= 5; }));
    // 0.5 of the Pelco-D top speed 3f (63) is 31.5 and goes out as 1f (31). The single Stop
    // command accounts for the two equal frames at the end.
    EXPECT_EQ(head.log(), (std::vector<std::string>{"ff 01 00 04 1f 00 24", "ff 02 00 00 00 00 02",
                                                    "ff 03 00 00 00 00 03", "ff 01 00 00 00 00 01",
                                                    "ff 01 00 00 00 00 01"}));
    // The head answers every frame it gets, so five written frames lead to at least five outputs.
    ASSERT_TRUE(wait_until([&] { return outputs.count() >= 5; }));
    const std::string absolute = "Units { UnitValue: Degree } Offset: ABSOLUTE_OFFSET";
    // Positions are sent in hundredths of a degree. The pan value 4650 is 18000, so 180 degrees,
    // and the yaw offset of 10 makes it 190. The tilt value 0bb8 is 3000, so 30 degrees, with no
    // pitch offset set.
    EXPECT_EQ(commands_on(outputs, "output")[0],
              text_of(ptz("Orientation { MyOrientation: YAW Quantity: 190 " + absolute +
                          " } Orientation { MyOrientation: PITCH Quantity: 30 " + absolute + " }")));
    component->stop_component();
}

TEST_F(Ptz_controller_test, without_protocols_there_is_no_port_and_nothing_is_processed)
{
    // The device does not exist, yet initialize and start succeed without a log line: with neither
    // protocol set, the name is not used. Setting a protocol turns the same kind of name into an
    // error, as the next test shows.
    auto component = controller("idle", {{"device_name", "/nonexistent/tty"}});
    keldo::test::Captured_log log;
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    EXPECT_FALSE(component->receive("input", base_type_message(with_ptz("Stop: true")),
                                    keldo::cmp::Delivery_record{}));
    EXPECT_TRUE(log.messages().empty()) << testing::PrintToString(log.messages());
    component->stop_component();
}

TEST_F(Ptz_controller_test, a_port_that_cannot_be_made_fails_the_initialization_with_its_reason)
{
    struct Case
    {
        std::string device;
        std::string message;
    };
    const std::string missing = (folder_.path() / "no-tty").string();
    const std::vector<Case> cases = {
        {"", "Cannot connect 'ptz' because device name is not set."},
        {missing, "Could not connect 'ptz' to device '" + missing + "', error : open"},
    };
    for (const auto& c : cases)
    {
        // A fresh log for each case, opened before the component is made, so a message of the case
        // before cannot satisfy this one.
        keldo::test::Captured_log log;
        auto component = controller("ptz", {{"protocol_out", "Pelco_d"}, {"device_name", c.device}});
        EXPECT_FALSE(component->initialize_component({}));
        bool found = false;
        // Compares the beginning of the message only, because the system's own reason may follow
        // it.
        for (const auto& m : log.messages())
            found = found || m.rfind(c.message, 0) == 0;
        EXPECT_TRUE(found) << c.message << "\n" << testing::PrintToString(log.messages());
    }
}

TEST_F(Ptz_controller_test, rpc_set_reconnects_with_the_new_value_and_refuses_bad_ones)
{
    Serial_device head(folder_.path(), "head");
    head.start("pelco_head.py", head.log_path());
    // Starts with Ascii so that the later change to Pelco_d is visible in the bytes that the head
    // receives.
    auto component = controller("rpc", {{"protocol_out", "Ascii"}, {"device_name", head.device()}});
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());

    // One argument: nothing changes and the answer stays empty.
    auto answer = component_rpc(*component, "set", {"protocol_out"});
    EXPECT_EQ(answer.propertyvalues_size(), 0);
    EXPECT_EQ(answer.errors_size(), 0);

    answer = component_rpc(*component, "set", {"roll_offset", "abc"});
    ASSERT_EQ(answer.errors_size(), 1);
    EXPECT_NE(answer.errors(0).find("Cannot parse property value 'abc'"), std::string::npos)
        << answer.errors(0);
    // The refused text must leave the old value in place, here the default 0.
    answer = component_rpc(*component, "get", {"roll_offset"});
    ASSERT_EQ(answer.propertyvalues_size(), 1);
    EXPECT_EQ(std::stod(answer.propertyvalues(0).values(0).stringvalue()), 0.0);

    // Neither an unknown protocol nor an unsupported baud rate may be accepted. At least one error
    // is required; how many are reported is left open.
    answer = component_rpc(*component, "set", {"protocol_out", "Nope"});
    EXPECT_GE(answer.errors_size(), 1);
    answer = component_rpc(*component, "set", {"baud_rate", "300"});
    EXPECT_GE(answer.errors_size(), 1);

    // A successful set answers with the new value. The command sent next arrives as a Pelco-D
    // frame without a new initialize or start, so the change took effect in the running component.
    answer = component_rpc(*component, "set", {"protocol_out", "Pelco_d"});
    EXPECT_EQ(answer.errors_size(), 0);
    ASSERT_EQ(answer.propertyvalues_size(), 1);
    EXPECT_EQ(answer.propertyvalues(0).values(0).stringvalue(), "Pelco_d");
    EXPECT_TRUE(component->receive(
        "input", base_type_message(with_ptz("Orientation { MyOrientation: LEFT Quantity: 0.5 }")),
        keldo::cmp::Delivery_record{}));
    EXPECT_TRUE(head.logged("ff 01 00 04 1f 00 24"));

    // The hardware ID goes into every command.
    answer = component_rpc(*component, "set", {"1", "3"});
    EXPECT_EQ(answer.propertyvalues(0).values(0).stringvalue(), "3");
    EXPECT_TRUE(component->receive(
        "input", base_type_message(with_ptz("Orientation { MyOrientation: LEFT Quantity: 0.5 }")),
        keldo::cmp::Delivery_record{}));
    EXPECT_TRUE(head.logged("ff 03 00 04 1f 00 26"));
    component->stop_component();
}

// A device name that cannot be opened is answered with the error, and the
// controller goes on with the port it had; so does a key that cannot be set.
TEST_F(Ptz_controller_test, rpc_set_of_a_device_that_cannot_be_opened_answers_the_error_and_keeps_the_port)
{
    Serial_device head(folder_.path(), "head");
    head.start("pelco_head.py", head.log_path());
    auto component = controller("rpc", {{"protocol_out", "Pelco_d"}, {"device_name", head.device()}});
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    // A regular file and a FIFO, like /dev/zero, exist and have a path that can be opened, but
    // they are not terminals. They test that a port needs more than an existing name.
    const auto text_file = folder_.path() / "text.txt";
    std::ofstream(text_file) << "no device\n";
    const auto fifo = folder_.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"device_name", "/dev/zero"}, "Could not connect 'rpc' to device '/dev/zero', error : "},
        {{"device_name", text_file.string()}, "Could not connect 'rpc' to device '" + text_file.string()},
        {{"device_name", fifo.string()}, "Could not connect 'rpc' to device '" + fifo.string()},
        {{"device_name", ""}, "Cannot connect 'rpc' because device name is not set."},
        {{"no_such_key", "1"}, "No property with key 'no_such_key' can be set."},
    };
    // The number of frames the head should have logged so far. Each case sends one, so a lost
    // frame or a second one makes the wait below fail.
    std::size_t written = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const auto answer = component_rpc(*component, "set", c.arguments);
        ASSERT_EQ(answer.errors_size(), 1);
        EXPECT_NE(answer.errors(0).find(c.error), std::string::npos) << answer.errors(0);
        // The refused name must not remain in the property: it reads as the device whose port is
        // still in use.
        EXPECT_EQ(component_rpc(*component, "get", {"device_name"}).propertyvalues(0).values(0).stringvalue(),
                  head.device());
        EXPECT_TRUE(component->receive(
            "input", base_type_message(with_ptz("Orientation { MyOrientation: LEFT Quantity: 0.5 }")),
            keldo::cmp::Delivery_record{}));
        ++written;
        EXPECT_TRUE(wait_until([&] { return head.log().size() == written; })) << "the old port still writes";
    }
    component->stop_component();
}

// A set while the controller is stopped opens the port again but leaves it
// unread: what the device sends meanwhile is read once the controller starts.
TEST_F(Ptz_controller_test, rpc_set_while_stopped_does_not_start_the_port)
{
    // The controller gets one end of the pseudo-terminal pair and the test writes to the other, so
    // the test decides exactly when bytes arrive.
    Pty_pair pair(folder_.path());
    const Pty_end end(pair.b());
    auto component = controller("stopped", {{"protocol_in", "Pelco_d"}, {"device_name", pair.a()}});
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    // Started once and stopped again, so the set below meets a controller that has already run its
    // port.
    ASSERT_TRUE(component->stop_component());
    EXPECT_EQ(component_rpc(*component, "set", {"baud_rate", "9600"}).errors_size(), 0);
    // A complete frame with a valid checksum, sent while the controller is stopped. It then waits
    // in the terminal until the start.
    end.write({0xff, 0x01, 0x00, 0x04, 0x1f, 0x00, 0x24});
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(component->start_component());
    // One frame must give exactly one message, neither lost by the reopening nor read twice.
    EXPECT_TRUE(wait_until([&] { return outputs.count() == 1; }));
    component->stop_component();
}

// Every command to a camera that vanished fails its write: one Error line
// tells the first, the others are counted.
TEST_F(Ptz_controller_test, writes_to_a_vanished_device_are_counted_not_logged_one_by_one)
{
    struct Case
    {
        std::string protocol;
        std::string error;
        int lines; // with the closing line of the stop
    };
    // For Pelco_d the same error text appears twice, in the line for the first failure and in the
    // closing count at the stop. For VISCA it appears once.
    for (const auto& c :
         std::vector<Case>{{"Pelco_d", "could not be written to", 2}, {"VISCA", "VISCA: writing to", 1}})
    {
        SCOPED_TRACE(c.protocol);
        Captured_log log;
        // Held by pointer so that the pair can be destroyed in the middle of the test, which makes
        // the device vanish under the running controller.
        auto pair = std::make_unique<Pty_pair>(folder_.path());
        auto component = controller("gone", {{"protocol_out", c.protocol}, {"device_name", pair->a()}});
        ASSERT_TRUE(component->initialize_component({}));
        ASSERT_TRUE(component->start_component());
        pair.reset();
        // The read side notices the loss first. Waiting for its message makes sure that the
        // commands below are all sent after the device is gone.
        ASSERT_TRUE(wait_until([&] { return log.mentions("failed while reading"); }));
        for (int i = 0; i < 200; ++i)
            component->receive(
                "input", base_type_message(with_ptz("Orientation { MyOrientation: LEFT Quantity: 0.5 }")),
                keldo::cmp::Delivery_record{});
        // Lets the queued writes run and fail before the stop, which then writes the closing line.
        std::this_thread::sleep_for(300ms);
        component->stop_component();
        int errors = 0;
        // A line counts when it is marked as an error and contains the text of the case; the
        // comparison yields 0 or 1, which is added up. This runs after the stop so that the
        // closing line is included.
        for (const auto& line : log.lines())
            errors += line.find("[Error]") != std::string::npos && line.find(c.error) != std::string::npos;
        EXPECT_EQ(errors, c.lines) << testing::PrintToString(log.messages());
    }
}

} // namespace
