// The URL group: its properties with and without interface addresses, where
// the host comes from (interface, override, choice), the port's automatic
// support check and the URL text.
#include "keldo/cmp/prop/url_property_group.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/simple_property_container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using keldo::cmp::Property_value;
using keldo::cmp::Simple_property_container;
using keldo::cmp::prop::Url_property_group;
using Interface = Url_property_group::Network_interface;

Interface interface(const std::string& name, const std::vector<std::pair<std::string, bool>>& addresses)
{
    Interface i;
    i.set_display_name(name);
    for (const auto& [ip4, active] : addresses)
    {
        auto& a = *i.add_addresses();
        a.set_ip4(ip4);
        a.set_is_active(active);
    }
    return i;
}

const std::vector<Interface> machine{interface("lo", {{"127.0.0.1", true}}),
                                     interface("eth0", {{"10.1.0.5", true}, {"10.1.0.6", false}}),
                                     interface("wlan0", {{"192.168.7.2", false}})};

TEST(Url_property_group, declares_its_properties_in_order_with_the_machines_addresses)
{
    Url_property_group url(machine);
    Simple_property_container owner;
    url.create_properties(owner);
    EXPECT_EQ(owner.get_property_ids(),
              (std::vector<std::string>{"network_interface", "host", "host_override", "port", "path"}));
    EXPECT_EQ(owner.get_property("host")->get_value(), Property_value(std::string("127.0.0.1")));
    const auto& hosts = owner.get_property("host")->valid_values()->entries();
    ASSERT_EQ(hosts.size(), 2u); // the active addresses
    EXPECT_EQ(hosts[1].value, Property_value(std::string("10.1.0.5")));
    EXPECT_EQ(owner.get_property("host_override")->display_name().str(), "Host Override");
    EXPECT_EQ(owner.get_property("port")->get_value(), Property_value(std::uint32_t{5000}));
    const auto& interfaces = owner.get_property("network_interface")->valid_values()->entries();
    ASSERT_EQ(interfaces.size(), 4u);
    EXPECT_EQ(interfaces[0].value, Property_value(std::string("select")));
    EXPECT_EQ(interfaces[2].value, Property_value(std::string("eth0")));
    EXPECT_EQ(interfaces[2].description.str(), "eth0/10.1.0.6");

    Url_property_group bare({});
    Simple_property_container alone;
    bare.create_properties(alone);
    EXPECT_EQ(alone.get_property_ids(),
              (std::vector<std::string>{"network_interface", "host_override", "port", "path"}));
    EXPECT_EQ(alone.get_property("host_override")->display_name().str(), "Host");
}

TEST(Url_property_group, reads_the_host_from_interface_override_or_choice)
{
    struct Case
    {
        const char* what;
        std::string selected;
        std::string override_text;
        std::string chosen;
        std::string host;
    };
    const Case cases[] = {
        {"the choice", "select", "", "10.1.0.5", "10.1.0.5"},
        {"the override wins", "select", "example.org", "10.1.0.5", "example.org"},
        {"the interface wins, its last address", "eth0", "example.org", "127.0.0.1", "10.1.0.6"},
        {"an inactive interface's address", "wlan0", "", "127.0.0.1", "192.168.7.2"},
    };
    for (const auto& c : cases)
    {
        Url_property_group url(machine);
        Simple_property_container owner;
        url.create_properties(owner);
        owner.get_property("network_interface")->set_value(c.selected);
        owner.get_property("host_override")->set_value(c.override_text);
        owner.get_property("host")->set_value(c.chosen);
        owner.get_property("port")->set_value(std::uint32_t{8080});
        owner.get_property("path")->set_value(std::string("onvif/device_service"));
        url.read(owner);
        EXPECT_EQ(url.host(), c.host) << c.what;
        EXPECT_EQ(url.url_text(), c.host + ":8080/onvif/device_service") << c.what;
    }
}

TEST(Url_property_group, a_port_without_the_groups_automatic_support_is_refused)
{
    Url_property_group plain(machine);
    Simple_property_container owner;
    plain.create_properties(owner);
    Url_property_group automatic(machine);
    automatic.set_port_automatic_support(true);
    EXPECT_THROW(automatic.read(owner), keldo::cmp::prop::Automatic_support_mismatch);
    owner.get_property("port")->set_value(std::uint32_t{0});
    plain.read(owner);
    EXPECT_EQ(plain.url_text(), "127.0.0.1");
}

} // namespace
