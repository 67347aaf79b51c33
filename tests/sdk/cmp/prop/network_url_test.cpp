/*
 * Checks a group of host, port and protocol that is turned into three properties of a container
 * and read back from them. One test creates the properties, changes them through the container and
 * reads them into a second group, whose text form joins the three values. The other narrows the
 * allowed protocols and looks at what becomes of the protocol already chosen. The allowed
 * protocols are set before the properties are created, because they become the choices of the
 * protocol property.
 */
#include "keldo/cmp/prop/network_url.h"

#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{

using keldo::cmp::Network_protocol;
using keldo::cmp::Property_value;
using keldo::cmp::prop::Network_url;

// The group's properties as another component would read them back.
TEST(Network_url, creates_host_port_and_protocol_and_reads_them_into_one_endpoint_text)
{
    Network_url url;
    url.host = "127.0.0.1";
    url.port = 7000;
    // The order in the braces does not matter, since a std::set sorts its members: udp is written
    // first, yet tcp is the first choice below.
    url.set_allowed_protocols({Network_protocol::udp, Network_protocol::tcp});
    keldo::cmp::Simple_property_container owner;
    url.create_properties(owner);
    EXPECT_EQ(owner.get_property_ids(), (std::vector<std::string>{"host", "port", "protocol"}));
    EXPECT_EQ(owner.get_property("host")->get_value(), Property_value(std::string("127.0.0.1")));
    EXPECT_EQ(owner.get_property("port")->get_value(), Property_value(std::uint32_t{7000}));
    EXPECT_EQ(owner.get_property("protocol")->get_value(), Property_value(std::string("tcp")));
    EXPECT_EQ(owner.get_property("host")->description().str(),
              "The host name or IP address that will be transmitting.");
    const auto& choices = owner.get_property("protocol")->valid_values()->entries();
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].value, Property_value(std::string("tcp")));
    EXPECT_EQ(choices[1].value, Property_value(std::string("udp")));
    EXPECT_EQ(choices[1].name.str(), "UDP");
    // ws is not allowed, so the property refuses it.
    EXPECT_THROW(owner.get_property("protocol")->set_value(std::string("ws")),
                 keldo::cmp::Bad_property_value);

    owner.get_property("protocol")->set_value(std::string("udp"));
    // Port 0 is written out like any other number, not dropped from the text.
    owner.get_property("port")->set_value(std::uint32_t{0});
    Network_url read;
    read.read(owner);
    EXPECT_EQ(read.url(), "udp://127.0.0.1:0");

    owner.get_property("host")->set_value(std::string("h"));
    owner.get_property("port")->set_value(std::uint32_t{5000});
    owner.get_property("protocol")->set_value(std::string("tcp"));
    // The same object is read into again, so the second read has to replace all three values of
    // the first.
    read.read(owner);
    EXPECT_EQ(read.url(), "tcp://h:5000");
}

TEST(Network_url, allowed_protocols_keep_or_replace_the_current_one)
{
    struct Case
    {
        Network_protocol current;
        std::set<Network_protocol> allowed;
        Network_protocol expected;
    };
    // A current protocol that is still allowed stays, as in the second row. Otherwise one of the
    // allowed set takes its place; the third row expects udp although ws is written first.
    const std::vector<Case> cases = {
        {Network_protocol::ws, {Network_protocol::tcp, Network_protocol::udp}, Network_protocol::tcp},
        {Network_protocol::udp, {Network_protocol::udp}, Network_protocol::udp},
        {Network_protocol::tcp, {Network_protocol::ws, Network_protocol::udp}, Network_protocol::udp},
    };
    for (const auto& c : cases)
    {
        Network_url url;
        url.protocol = c.current;
        url.set_allowed_protocols(c.allowed);
        EXPECT_EQ(url.protocol, c.expected);
        EXPECT_EQ(url.allowed_protocols, c.allowed);
    }

    Network_url none;
    // The setter accepts an empty set. The failure comes when the properties are created, as the
    // protocol property then has no choices.
    none.set_allowed_protocols({});
    keldo::cmp::Simple_property_container owner;
    EXPECT_THROW(none.create_properties(owner), keldo::cmp::Bad_property_value_list);
}

} // namespace
