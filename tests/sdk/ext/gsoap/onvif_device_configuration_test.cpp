// The ONVIF device configuration of a server: service addresses and
// versions, scopes, the MAC rule, and the entities made of linked cameras.
#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/server/device_configuration.h"
#include "keldo/ext/gsoap/onvif/service/impl/device_binding_service.h"

#include "support/captured_log.h"
#include "support/peers/onvif/onvif_test_server.h"

#include <gtest/gtest.h>

namespace
{

namespace onvif_server = keldo::ext::gsoap::onvif::server;
namespace tt = keldo::ext::gsoap::onvif::data::tt;
namespace pb = keldo::pb::controlmessages::v1;
using keldo::ext::gsoap::onvif::service::impl::make_onvif_scopes;

TEST(Onvif_device_configuration, service_addresses_and_versions)
{
    auto settings = keldo::test::test_device_settings(8080);
    // The interface name and MAC are handed in as a pair, so the result does not depend on the
    // network interfaces of the machine that runs the test.
    const auto configuration = onvif_server::make_onvif_server_configuration(settings, {"lo", "00:11:22:33:44:55"});
    struct Row
    {
        const char* name_space;
        const char* address;
        int major;
        int minor;
    };
    // Rows and services are compared by index, so this pins the order of the services as well as
    // their addresses. The port 8080 from the settings has to turn up in each address.
    const Row rows[] = {
        {"http://www.onvif.org/ver10/device/wsdl", "http://127.0.0.1:8080/onvif/Device", 18, 12},
        {"http://www.onvif.org/ver10/events/wsdl", "http://127.0.0.1:8080/onvif/Events", 18, 6},
        {"http://www.onvif.org/ver10/media/wsdl", "http://127.0.0.1:8080/onvif/Media", 17, 6},
        {"http://www.onvif.org/ver20/ptz/wsdl", "http://127.0.0.1:8080/onvif/PTZ", 17, 6},
        {"http://www.onvif.org/ver10/deviceIO/wsdl", "http://127.0.0.1:8080/onvif/DeviceIO", 17, 12},
    };
    const auto& services = configuration.device.services;
    // Stops the test if the count differs, since the loop below indexes five entries.
    ASSERT_EQ(services.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(services[i].name_space, rows[i].name_space);
        EXPECT_EQ(services[i].x_addr, rows[i].address);
        EXPECT_EQ(services[i].version.major, rows[i].major);
        EXPECT_EQ(services[i].version.minor, rows[i].minor);
        EXPECT_EQ(services[i].x_addr.find("device_service"), std::string::npos);
    }
    EXPECT_EQ(configuration.events_address, "http://127.0.0.1:8080/onvif/Events");
    // Two cameras, two relay outputs (the server's and the first camera's), one input.
    EXPECT_EQ(configuration.device_io.capabilities.video_sources, 2);
    EXPECT_EQ(configuration.device_io.capabilities.relay_outputs, 2);
    EXPECT_EQ(configuration.device_io.capabilities.digital_inputs, 1);
    EXPECT_TRUE(configuration.device_io.capabilities.digital_input_options);
    // Relay outputs are offered by the device service and by the device I/O service, so both have
    // to hold the same ones.
    EXPECT_EQ(configuration.device.relay_outputs_and_options, configuration.device_io.relay_outputs_and_options);
    EXPECT_TRUE(configuration.device.capabilities->ptz);

    // The first camera is the only one with a PTZ id. Without it no camera can move, and the
    // capability of the whole device has to turn false.
    settings.cameras[0].ptz_id.reset();
    EXPECT_FALSE(onvif_server::make_onvif_server_configuration(settings, {"lo", "x"}).device.capabilities->ptz);
}

TEST(Onvif_device_configuration, scopes)
{
    const std::string p = "onvif://www.onvif.org/";
    // The arguments are the PTZ flag, manufacturer, name and location. Blanks are percent-encoded,
    // and an empty location still gives its scope, which then ends after the slash.
    const auto without = make_onvif_scopes(false, "Keldo Works", "My cam", "");
    const std::vector<std::string> expected{
        p + "type/network_video_transmitter", p + "type/video_encoder", p + "manufacturer/Keldo%20Works",
        p + "Profile/Streaming", p + "Profile/S", p + "hardware/IPCamera", p + "name/My%20cam", p + "location/"};
    EXPECT_EQ(without, expected);
    const auto with = make_onvif_scopes(true, "a", "b", "c d");
    // PTZ adds one scope to the eight above. It goes in at index 2, so the location moves from
    // index 7 to 8.
    ASSERT_EQ(with.size(), 9u);
    EXPECT_EQ(with[2], p + "type/ptz");
    EXPECT_EQ(with[8], p + "location/c%20d");
}

// Builds an interface with a single address entry. An empty ip leaves the IPv4 address unset, and
// each int of mac is appended as one byte of the MAC.
pb::NetworkInterface interface(const std::string& name, const std::string& ip, std::vector<int> mac)
{
    pb::NetworkInterface i;
    i.set_display_name(name);
    auto* a = i.add_addresses();
    if (!ip.empty())
        a->set_ip4(ip);
    for (int b : mac)
        a->add_mac(b);
    return i;
}

TEST(Onvif_device_configuration, mac_rule)
{
    keldo::test::Captured_log log;
    const std::vector<pb::NetworkInterface> interfaces{
        interface("lo", "127.0.0.1", {0, 0, 0, 0, 0, 0}),
        interface("eth0", "192.168.1.5", {0, 1, 2, 10, 11, 255}),
    };
    // Each byte is written as two lower-case hex digits, so 10 becomes 0a and 255 becomes ff.
    EXPECT_EQ(onvif_server::find_network_interface_and_mac("192.168.1.5", interfaces),
              std::make_pair(std::string("eth0"), std::string("00:01:02:0a:0b:ff")));
    // Loopback's all-zero MAC is replaced; the name stays.
    EXPECT_EQ(onvif_server::find_network_interface_and_mac("127.0.0.1", interfaces),
              std::make_pair(std::string("lo"), std::string("00:01:02:0a:0b:ff")));
    EXPECT_TRUE(log.contains("ONVIF Server: Using MAC address 00:01:02:0a:0b:ff on network interface lo."));
    // No interface with the host, no valid MAC anywhere.
    const auto none = onvif_server::find_network_interface_and_mac("10.0.0.1", {interfaces[0]});
    EXPECT_EQ(none.first, "unknown");
    EXPECT_EQ(none.second, onvif_server::fallback_mac_address);
    EXPECT_TRUE(log.contains("ONVIF Server: Could not find network interface."));
    EXPECT_TRUE(log.contains("ONVIF Server: Could not find any valid MAC address."));
}

TEST(Onvif_linked_cameras, frame_rates_encoders_and_profiles)
{
    // Halves go up, so 12.5 gives 13 and not the even 12, and -0.4 gives 0. 3e9 is above
    // 2,147,483,647, the largest 32-bit int, and has to throw instead of wrapping round.
    EXPECT_EQ(onvif_server::rounded_framerate(29.97), 30);
    EXPECT_EQ(onvif_server::rounded_framerate(12.5), 13);
    EXPECT_EQ(onvif_server::rounded_framerate(-0.4), 0);
    EXPECT_THROW(onvif_server::rounded_framerate(3e9), keldo::Bad_cast_to);

    const auto settings = keldo::test::test_device_settings(8080);
    const auto encoder = onvif_server::make_video_encoder_configuration(settings.cameras[0]);
    EXPECT_EQ(encoder->encoding, tt::Video_encoding::h264);
    EXPECT_EQ(encoder->rate_control->frame_rate_limit, 30);
    ASSERT_TRUE(encoder->h264);
    EXPECT_EQ(encoder->h264->gov_length, 30);
    EXPECT_EQ(encoder->h264->profile, tt::H264_profile::high);
    EXPECT_FALSE(encoder->mpeg4);

    // Frame-rate limits up to the grabber's rate; GOV length and profile fixed.
    const auto options = onvif_server::make_video_encoder_configuration_options(settings.cameras[0]);
    ASSERT_TRUE(options->h264);
    EXPECT_FALSE(options->jpeg || options->mpeg4);
    // The upper end is the camera's own rate of 30. The GOV length and the encoding interval are
    // ranges of one value, so a client is offered no choice there.
    EXPECT_EQ(options->h264->frame_rate_range, tt::Int_interval::closed(1, 30));
    EXPECT_EQ(options->h264->gov_length_range, tt::Int_interval::closed(30, 30));
    EXPECT_EQ(options->h264->encoding_interval_range, tt::Int_interval::closed(1, 1));

    const auto entities = onvif_server::make_profiles_and_configuration_entities(settings.cameras);
    ASSERT_EQ(entities->profiles.size(), 2u);
    const auto& cam1 = entities->profiles.at("cam1");
    // The bounds start at 1, not at 0, in both directions.
    EXPECT_EQ(cam1->video_source_configuration()->bounds.x, 1);
    EXPECT_EQ(cam1->video_source_configuration()->bounds.y, 1);
    EXPECT_EQ(cam1->video_encoder_configuration()->use_count, 1);
    EXPECT_TRUE(cam1->ptz_configuration());
    EXPECT_FALSE(entities->profiles.at("cam2")->ptz_configuration());
    EXPECT_TRUE(entities->ptz_configuration_options);
    EXPECT_EQ(onvif_server::make_stream_uris(settings.cameras).at("cam1").uri, "rtsp://127.0.0.1:8554/cam1");

    auto shared = settings.cameras;
    // Source ids have to be unique among the cameras. A duplicate must end in an exception, not in
    // one camera quietly taking the place of the other.
    shared[1].video_source_id = shared[0].video_source_id;
    try
    {
        onvif_server::make_profiles_and_configuration_entities(shared);
        // Reached only if the call above returned without throwing.
        ADD_FAILURE() << "two cameras sharing a grabber";
    }
    catch (const keldo::Exception& e)
    {
        EXPECT_NE(std::string(e.what()).find("Map insertion failed."), std::string::npos);
    }
    auto no_ptz = settings.cameras;
    no_ptz[0].ptz_id.reset();
    // With no PTZ camera left the options are absent and the node list is empty, instead of
    // describing a head that no camera has.
    EXPECT_FALSE(onvif_server::make_profiles_and_configuration_entities(no_ptz)->ptz_configuration_options);
    EXPECT_TRUE(onvif_server::make_ptz_nodes(no_ptz).empty());
}

} // namespace
