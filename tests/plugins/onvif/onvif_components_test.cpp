// The ONVIF Camera hub and the ONVIF Server as the service loads them, wired
// by hand through a connection table: the hub's forwarding table, the server's
// links to cameras, grabbers and streamers with the pipe checks' texts, its
// construction and its digital-input messages.
#include "digital_input_state.h"

#include "keldo/ext/gsoap/onvif/server/onvif_server_settings.h"
#include "keldo/pb/container/v1/commands/Command.pb.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_outputs.h"
#include "support/component/connection_table.h"
#include "support/component/plugin_components.h"
#include "support/peers/silent_server.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
namespace onvif_server = keldo::ext::gsoap::onvif::server;

// Values as a stored component would bring them. The tests pass them to create_plugin() to show
// that the hub and the server both refuse to be constructed from them.
cmp::Property_id_to_value_map stored_values()
{
    cmp::Property_id_to_value_map values;
    values["instance_id"].values = {"stored"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    return values;
}

// Builds a container with the given numbers of sensors and empty commands; two zeros give an empty
// container. The commands need no content, since the hub test only looks at which pipe the message
// leaves by.
std::shared_ptr<const cmp::Message> message_with(int sensors, int commands)
{
    auto m = std::make_shared<pbc::BaseType>();
    for (int i = 0; i < sensors; ++i)
        m->add_sensors()->set_name("s");
    for (int i = 0; i < commands; ++i)
        m->add_commands();
    return base_type_message(m);
}

TEST(Onvif_camera_hub, forwards_sensors_to_relay_output_and_commands_to_ptz)
{
    auto hub = create_plugin("onvif_camera", "cam1");
    // Attached before the hub starts, so that the totals below count from the first message.
    Component_outputs outputs(*hub);
    Connection_table table;
    table.add(hub);
    ASSERT_TRUE(hub->initialize_component(table.context()));
    ASSERT_TRUE(hub->start_component());
    struct Case
    {
        int sensors;
        int commands;
        std::size_t relay;
        std::size_t ptz;
    };
    // Each row gives the sensors and commands put in, then the messages expected on "relay_output"
    // and "ptz". A container with both kinds leaves by both pipes, and an empty one by neither.
    const Case cases[] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}};
    std::size_t relay = 0;
    std::size_t ptz = 0;
    for (const auto& c : cases)
    {
        const auto message = message_with(c.sensors, c.commands);
        // The empty container of the last row is accepted too, although nothing is forwarded for
        // it.
        EXPECT_TRUE(hub->receive("onvif_server", message, cmp::Delivery_record{"onvif1"}));
        // The outputs are never cleared, so the expected counts are running totals: 1, 1, 2, 2 for
        // the relay pipe and 0, 1, 2, 2 for the PTZ pipe.
        relay += c.relay;
        ptz += c.ptz;
        EXPECT_EQ(outputs.on("relay_output").size(), relay) << c.sensors << c.commands;
        EXPECT_EQ(outputs.on("ptz").size(), ptz) << c.sensors << c.commands;
    }
    // The same message object goes on.
    EXPECT_EQ(outputs.on("ptz").back().get(), outputs.on("relay_output").back().get());
    hub->stop_component();

    const auto values = stored_values();
    // The exception is caught by hand because its text is checked. ADD_FAILURE() covers the case
    // that construction succeeds.
    try
    {
        create_plugin("onvif_camera", "cam2", &values);
        ADD_FAILURE() << "construction from stored values";
    }
    catch (const std::exception& e)
    {
        EXPECT_NE(std::string(e.what()).find("Component 'ONVIF Camera' with ID"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("does not support construction from properties."), std::string::npos);
    }
}

// The smallest complete wiring: one server, one camera hub, one grabber and one streamer. Nothing
// is initialized or started, so a test can still change properties and links before it does so.
struct Camera_pipeline
{
    Camera_pipeline()
    {
        server = create_plugin("onvif_server", "onvif1");
        server->properties().get_property("host_override")->set_value(std::string("127.0.0.1"));
        camera = create_plugin("onvif_camera", "cam1");
        grabber = create_plugin("video_proxy", "grabber1");
        // A fractional rate, so that the settings test sees how it becomes a whole number.
        grabber->properties().get_property("framerate")->set_value(29.97);
        grabber->properties().get_property("resolution_width")->set_value(std::uint32_t(1280));
        grabber->properties().get_property("resolution_height")->set_value(std::uint32_t(720));
        streamer = create_plugin("video_proxy", "streamer1");
        streamer->properties().get_property("rtsp_uri")->set_value(std::string("rtsp://h:8554/cam"));
        // The hub is the source side of both video links, of "video_in" as well: the grabber and
        // the streamer are each reached at their "input" pipe. The pipe checks therefore count
        // them as components on output pipes of the hub.
        table.add(server);
        table.connect(server, "onvif_camera", camera, "onvif_server");
        table.connect(camera, "video_in", grabber, "input");
        table.connect(camera, "video_out", streamer, "input");
    }

    // Members are destroyed in reverse order, so the table goes before these handles to the
    // components it was given.
    std::shared_ptr<cmp::Component> server, camera, grabber, streamer;
    Connection_table table;
};

TEST(Onvif_server_links, reads_the_camera_its_grabber_and_its_streamer)
{
    Camera_pipeline p;
    // The settings come from the properties and the table alone; the server has been neither
    // initialized nor started here.
    const auto settings = onvif_server::Onvif_server_settings::read_component(*p.server, p.table);
    ASSERT_TRUE(settings);
    ASSERT_EQ(settings->device.cameras.size(), 1u);
    const auto& camera = settings->device.cameras[0];
    EXPECT_EQ(camera.camera_id, "cam1");
    // The video source takes its ID from the grabber, not from the hub. Two cameras on one grabber
    // therefore get the same ID, which the last block of the next test relies on.
    EXPECT_EQ(camera.video_source_id, "grabber1");
    EXPECT_EQ(camera.width, 1280);
    EXPECT_EQ(camera.height, 720);
    // 29.97 is rounded to the nearest whole number; cutting off the fraction would give 29.
    EXPECT_EQ(camera.framerate, 30);
    EXPECT_EQ(camera.stream_uri, "rtsp://h:8554/cam");
    // Camera_pipeline connects nothing to the hub's "ptz" pipe, so there is no PTZ component to
    // name.
    EXPECT_FALSE(camera.ptz_id);
    EXPECT_EQ(settings->device.host, "127.0.0.1");
    // Neither the port nor the username token is set by Camera_pipeline, so these are the values
    // the server has without configuration.
    EXPECT_EQ(settings->device.port, 8080);
    EXPECT_EQ(settings->device.serial_number.size(), 36u);
    EXPECT_TRUE(settings->device.username_token);
}

TEST(Onvif_server_links, refuses_missing_and_surplus_links_with_the_checks_texts)
{
    // One log collects the texts of all the blocks below. Each block has its own scope, so its
    // components and table are gone before the next one uses the same IDs.
    Captured_log log;
    {
        auto server = create_plugin("onvif_server", "onvif1");
        Connection_table table;
        table.add(server);
        // The same missing link makes both the reading of the settings and the initialization
        // fail. The upper limit in the text, 18446744073709551615, is the largest 64-bit unsigned
        // number, so in practice only the lower limit of 1 applies.
        EXPECT_FALSE(onvif_server::Onvif_server_settings::read_component(*server, table));
        EXPECT_FALSE(server->initialize_component(table.context()));
        EXPECT_TRUE(log.contains("ONVIF Server 'onvif1': 0 component(s) connected to output pipe 'ONVIF Camera'. "
                                 "Should be 1-18446744073709551615."));
    }
    {
        Camera_pipeline p;
        auto second = create_plugin("video_proxy", "streamer2");
        second->properties().get_property("rtsp_uri")->set_value(std::string("rtsp://h:8554/other"));
        // The hub now has streamer1 and streamer2 on "video_out", where exactly one is allowed.
        // The fault lies one link beyond the server, yet reading the server's settings fails, and
        // the text names the hub.
        p.table.connect(p.camera, "video_out", second, "input");
        EXPECT_FALSE(onvif_server::Onvif_server_settings::read_component(*p.server, p.table));
        EXPECT_TRUE(log.contains("ONVIF Camera 'cam1': 2 component(s) connected to output pipe 'Video Out'. "
                                 "Should be 1-1."));
    }
    {
        // Two cameras on one grabber: the configuration cannot be built.
        Camera_pipeline p;
        auto camera2 = create_plugin("onvif_camera", "cam2");
        p.table.connect(p.server, "onvif_camera", camera2, "onvif_server");
        p.table.connect(camera2, "video_in", p.grabber, "input");
        p.table.connect(camera2, "video_out", p.streamer, "input");
        // Reading succeeds, because each hub taken by itself has one grabber and one streamer. The
        // clash of the shared grabber appears only when the configuration of the whole device is
        // built.
        const auto settings = onvif_server::Onvif_server_settings::read_component(*p.server, p.table);
        ASSERT_TRUE(settings);
        try
        {
            onvif_server::make_onvif_server_configuration(settings->device, {"lo", "x"});
            ADD_FAILURE() << "two cameras on one grabber";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE(std::string(e.what()).find("Map insertion failed."), std::string::npos) << e.what();
        }
    }
}

TEST(Onvif_components, icons_are_well_formed_svg_in_their_frames)
{
    struct Case
    {
        const char* plugin;
        const char* frame;
    };
    for (const auto& c : {Case{"onvif_server", "viewBox=\"0 0 366 383\""},
                          Case{"onvif_camera", "viewBox=\"0 0 126.4333 114.9394\""}})
    {
        const auto component = create_plugin(c.plugin, "icon");
        // A reference into the component's info, so the component is held in a local variable
        // while the icon is in use.
        const std::string& icon = component->get_component_info().icon();
        EXPECT_NE(icon.find(c.frame), std::string::npos) << c.plugin;
        Temporary_folder folder;
        const auto file = folder.path() / "icon.svg";
        // The temporary stream is closed at the end of this statement, so the whole icon is on
        // disk before xmllint reads it.
        std::ofstream(file) << icon;
        // Diagnostics and the exit status arrive as lines of one list. The comparison with the
        // single line "exit 0" thus fails on an error status and also on a mere warning.
        EXPECT_EQ(command_output_lines("xmllint --noout '" + file.string() + "' 2>&1; echo exit $?"),
                  std::vector<std::string>{"exit 0"})
            << c.plugin;
    }
}

// A sensor of the data type whose list of that type (or of the other type
// given) holds the value.
pbc::sensors::Sensor sensor_of(pbc::sensors::Sensor::DataType type, double value,
                               std::optional<pbc::sensors::Sensor::DataType> list = std::nullopt)
{
    using Sensor = pbc::sensors::Sensor;
    Sensor s;
    // For UNKNOWN_DATATYPE the field stays unset, so the sensor states no type at all.
    if (type != Sensor::UNKNOWN_DATATYPE)
        s.set_data(type);
    // The list may differ from the stated type: DOUBLE with the list INTEGER gives a sensor that
    // says DOUBLE but has no double value. The value must fit the type of the list, as a
    // conversion out of range is undefined; 5e9 is therefore used with LONG only.
    switch (list.value_or(type))
    {
    case Sensor::INTEGER: s.add_intvalue(static_cast<std::int32_t>(value)); break;
    case Sensor::DOUBLE: s.add_doublevalue(value); break;
    case Sensor::FLOAT: s.add_floatvalue(static_cast<float>(value)); break;
    case Sensor::LONG: s.add_longvalue(static_cast<std::int64_t>(value)); break;
    case Sensor::UNSIGNED_INTEGER: s.add_unsignedintvalue(static_cast<std::uint32_t>(value)); break;
    case Sensor::UNSIGNED_LONG: s.add_unsignedlongvalue(static_cast<std::uint64_t>(value)); break;
    default: s.add_strvalue(std::to_string(value)); break;
    }
    return s;
}

TEST(Onvif_server_component, digital_input_state_of_each_sensor_data_type)
{
    using Sensor = pbc::sensors::Sensor;
    struct Case
    {
        Sensor sensor;
        std::optional<bool> state;
    };
    // Holds the integers 0 and 1. The expected state is false, which would be true if a later
    // value counted.
    auto first_of_two = sensor_of(Sensor::INTEGER, 0);
    first_of_two.add_intvalue(1);
    // A value above zero means true, and zero or a negative value means false. The comparison must
    // keep fractions, since 0.5 cut to an integer would be 0 and give false. There is no state
    // when the stated type is not numeric or its own list is empty.
    const Case cases[] = {
        {sensor_of(Sensor::INTEGER, 1), true},
        {sensor_of(Sensor::INTEGER, 0), false},
        {sensor_of(Sensor::INTEGER, -3), false},
        {sensor_of(Sensor::DOUBLE, 0.5), true},
        {sensor_of(Sensor::DOUBLE, -0.5), false},
        {sensor_of(Sensor::FLOAT, 0.1), true},
        {sensor_of(Sensor::FLOAT, 0), false},
        {sensor_of(Sensor::LONG, 5e9), true},
        {sensor_of(Sensor::LONG, -1), false},
        {sensor_of(Sensor::UNSIGNED_INTEGER, 2), true},
        {sensor_of(Sensor::UNSIGNED_INTEGER, 0), false},
        {sensor_of(Sensor::UNSIGNED_LONG, 1), true},
        {sensor_of(Sensor::UNSIGNED_LONG, 0), false},
        // Only the first value of the sensor's own type counts.
        {first_of_two, false},
        {sensor_of(Sensor::DOUBLE, 1, Sensor::INTEGER), std::nullopt},
        {sensor_of(Sensor::STRING, 1), std::nullopt},
        {sensor_of(Sensor::UNKNOWN_DATATYPE, 1, Sensor::DOUBLE), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cmp::plg::onvif::server::digital_input_state(c.sensor), c.state) << c.sensor.ShortDebugString();
}

TEST(Onvif_server_component, digital_input_messages_without_usable_sensor_are_refused)
{
    Captured_log log;
    Camera_pipeline p;
    // The host's port is held by another socket, so it never serves: its
    // thread would otherwise be serving by the time of a slow test's second
    // message.
    const Silent_server holder;
    // Must be set before the server starts. The holder gives its port as text, while the property
    // takes an unsigned number.
    p.server->properties().get_property("port")->set_value(static_cast<std::uint32_t>(std::stoul(holder.port())));
    auto input = create_plugin("video_proxy", "input1");
    p.table.connect(input, "output", p.server, "digital_input");
    // Initialization and start succeed although the port is taken, so a host that cannot serve
    // does not keep the component from running.
    ASSERT_TRUE(p.server->initialize_component(p.table.context()));
    ASSERT_TRUE(p.server->start_component());
    auto message = std::make_shared<pbc::BaseType>();
    auto* text = message->add_sensors();
    // A STRING sensor has no digital state, as the table of the previous test shows, so the
    // message is refused whatever its text says.
    text->set_data(pbc::sensors::Sensor::STRING);
    text->add_strvalue("on");
    EXPECT_FALSE(p.server->receive("digital_input", base_type_message(message), cmp::Delivery_record{"input1"}));
    EXPECT_TRUE(log.mentions("Input pipe 'digital_input': Message from 'input1' contains no usable sensor data."));
    // A usable sensor while the service host is not serving: nothing to set.
    auto usable = std::make_shared<pbc::BaseType>();
    auto* number = usable->add_sensors();
    number->set_data(pbc::sensors::Sensor::DOUBLE);
    // 0.5 would give the state true, so this refusal comes from the host that is not serving and
    // not from the sensor.
    number->add_doublevalue(0.5);
    EXPECT_FALSE(p.server->receive("digital_input", base_type_message(usable), cmp::Delivery_record{"input1"}));
    p.server->stop_component();

    const auto values = stored_values();
    EXPECT_THROW(create_plugin("onvif_server", "onvif2", &values), std::exception);
}

} // namespace
} // namespace keldo::test
