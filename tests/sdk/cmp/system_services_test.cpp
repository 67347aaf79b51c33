#include "keldo/cmp/system_services.h"

#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Service.pb.h"

#include <boost/asio/ip/host_name.hpp>

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

namespace pbc = keldo::pb::controlmessages::v1;
using System = pbc::discovery::DiscoveredSystemMessage;

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(Make_discovered_system, AnnouncesControlAndEvents)
{
    const System system = keldo::cmp::make_discovered_system("tcp://*:7000", 2, "");
    EXPECT_EQ(system.system(), System::SystemV2);
    ASSERT_TRUE(system.has_system_version());
    EXPECT_EQ(system.system_version(), 1u);
    EXPECT_EQ(system.hostname(), boost::asio::ip::host_name());
    EXPECT_FALSE(system.has_guid());
    EXPECT_FALSE(system.has_name());
    EXPECT_EQ(system.svg_icon(), keldo::cmp::system_icon(2));
    ASSERT_EQ(system.services_size(), 2);
    EXPECT_EQ(system.services(0).urn(), "keldo:service/control");
    EXPECT_EQ(system.services(0).url(), "tcp://*:7000");
    EXPECT_EQ(system.services(0).protocol(), pbc::Service::P_ZMQ_REP);
    EXPECT_EQ(system.services(1).urn(), "keldo:service/events");
    EXPECT_EQ(system.services(1).url(), "tcp://*:7001");
    EXPECT_EQ(system.services(1).protocol(), pbc::Service::P_ZMQ_PUB);
}

TEST(Make_discovered_system, VersionsMapToTypeVersionAndIcon)
{
    const struct
    {
        int version;
        System::SystemType type;
        int system_version; // -1: absent
    } cases[] = {
        {0, System::SystemV2, -1}, {1, System::SystemV1, -1}, {2, System::SystemV2, 1},
        {3, System::SystemV2, 2},  {4, System::SystemV2, 0},  {9, System::SystemV2, -1},
    };
    for (const auto& c : cases)
    {
        const System system = keldo::cmp::make_discovered_system("tcp://10.0.0.2:7000", c.version, "g-1");
        EXPECT_EQ(system.system(), c.type) << c.version;
        EXPECT_EQ(system.has_system_version(), c.system_version >= 0) << c.version;
        if (c.system_version >= 0)
        {
            EXPECT_EQ(system.system_version(), static_cast<unsigned>(c.system_version)) << c.version;
        }
        EXPECT_EQ(system.hostname(), "10.0.0.2");
        EXPECT_EQ(system.guid(), "g-1");
    }
    EXPECT_EQ(keldo::cmp::system_icon(4), keldo::cmp::system_icon(3));
    EXPECT_TRUE(keldo::cmp::system_icon(0).empty());
    EXPECT_TRUE(keldo::cmp::system_icon(5).empty());
}

TEST(System_icon, OneDrawingPerGeneration)
{
    const struct
    {
        int version;
        const char* title;
        std::size_t length, lines, paths, polygons;
        const char* size;
        const char* colour;
    } cases[] = {
        {1, "Brisk_Beacon", 8170, 27, 15, 1,
         "width=\"48.087\" height=\"53.6914\" viewBox=\"0 0 48.087 53.6914\"", "#7caa50"},
        {2, "Calm_Cedar", 3622, 20, 7, 2, "width=\"47.4635\" height=\"53\" viewBox=\"0 0 47.4635 53\"",
         "#bf5656"},
        {3, "Dusty_Delta", 4002, 17, 8, 2,
         "width=\"255.8122\" height=\"287.3264\" viewBox=\"0 0 255.8122 287.3264\"", "#fedc0b"},
    };
    for (const auto& c : cases)
    {
        const std::string& icon = keldo::cmp::system_icon(c.version);
        EXPECT_EQ(icon.size(), c.length) << c.title;
        EXPECT_EQ(count(icon, "\n"), c.lines) << c.title;
        EXPECT_EQ(count(icon, "<path "), c.paths) << c.title;
        EXPECT_EQ(count(icon, "<polygon "), c.polygons) << c.title;
        EXPECT_EQ(count(icon, std::string("<title>") + c.title + "</title>"), 1u) << c.title;
        EXPECT_NE(icon.find(c.size), std::string::npos) << c.title;
        EXPECT_NE(icon.find(c.colour), std::string::npos) << c.title;
    }
}

TEST(Events_url, PortPlusOneOrEmpty)
{
    EXPECT_EQ(keldo::cmp::events_url("tcp://127.0.0.1:5556"), "tcp://127.0.0.1:5557");
    keldo::test::Captured_log stdout_log_1;
    EXPECT_EQ(keldo::cmp::events_url("tcp://127.0.0.1"), "");
    EXPECT_FALSE(stdout_log_1.take("").empty());
}

TEST(Service_entries, SecureShellNeedsTheExactScheme)
{
    pbc::Service ssh;
    keldo::cmp::set_ssh_service(ssh, "ssh://*:22");
    EXPECT_EQ(ssh.urn(), "keldo:service/ssh");
    EXPECT_EQ(ssh.url(), "ssh://*:22");
    EXPECT_EQ(ssh.protocol(), pbc::Service::P_SSH);

    pbc::Service untouched;
    keldo::cmp::set_ssh_service(untouched, "SSH://*:22");
    EXPECT_EQ(untouched.ByteSizeLong(), 0u);
}

TEST(Service_entries, WebBuilderWithEditPage)
{
    const std::string host = boost::asio::ip::host_name();
    for (const bool replace : {true, false})
    {
        System system;
        keldo::cmp::add_webbuilder_services(system, "http://*:8080", replace);
        ASSERT_EQ(system.services_size(), 1);
        const pbc::Service& webbuilder = system.services(0);
        const std::string url = replace ? "http://" + host + ":8080" : "http://*:8080";
        EXPECT_EQ(webbuilder.urn(), "keldo:service/webbuilder");
        EXPECT_EQ(webbuilder.protocol(), pbc::Service::P_HTTP_GET);
        EXPECT_EQ(webbuilder.url(), url);
        ASSERT_EQ(webbuilder.services_size(), 1);
        EXPECT_EQ(webbuilder.services(0).urn(), "keldo:service/webbuilder/edit");
        EXPECT_EQ(webbuilder.services(0).protocol(), pbc::Service::P_HTTP_GET);
        EXPECT_EQ(webbuilder.services(0).url(), url + "?action=edit&id={id}&type={type}");
    }
    System https;
    keldo::cmp::add_webbuilder_services(https, "https://*:8443", true);
    EXPECT_EQ(https.services_size(), 0);
}

} // namespace
