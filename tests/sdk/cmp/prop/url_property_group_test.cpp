// The URL group: its properties with and without interface addresses, where
// the host comes from (interface, override, choice, stored values), the
// port's automatic support check and value attributes, and the URL text.
#include "keldo/cmp/prop/url_property_group.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{

using keldo::cmp::Property_attributes;
using keldo::cmp::Property_id_to_value_map;
using keldo::cmp::Property_value;
using keldo::cmp::Simple_property_container;
using keldo::cmp::prop::Url_property_group;
using Interface = Url_property_group::Network_interface;

// Builds one interface message with its addresses in the given order. The order matters, because
// selecting an interface takes its last address.
Interface interface(const std::string& name, const std::vector<std::pair<std::string, bool>>& addresses)
{
    Interface i;
    i.set_display_name(name);
    for (const auto& [ip4, active] : addresses)
    {
        // add_addresses appends an entry and returns a pointer to it, so binding a reference fills
        // the entry inside the message. A plain auto would fill a copy and leave the entry blank.
        auto& a = *i.add_addresses();
        a.set_ip4(ip4);
        a.set_is_active(active);
    }
    return i;
}

// The expected values in this file rest on this layout. Two addresses are active, one each for lo
// and eth0, and become the host choices. The last address of eth0 and the only one of wlan0 are
// inactive, which shows that selecting an interface does not look at the active flag.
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
    // The first active address becomes the default host, here that of lo.
    EXPECT_EQ(owner.get_property("host")->get_value(), Property_value(std::string("127.0.0.1")));
    const auto& hosts = owner.get_property("host")->valid_values()->entries();
    ASSERT_EQ(hosts.size(), 2u); // the active addresses
    EXPECT_EQ(hosts[1].value, Property_value(std::string("10.1.0.5")));
    EXPECT_EQ(owner.get_property("host_override")->display_name().str(), "Host Override");
    EXPECT_EQ(owner.get_property("port")->get_value(), Property_value(std::uint32_t{5000}));
    const auto& interfaces = owner.get_property("network_interface")->valid_values()->entries();
    // Three interfaces plus the leading "select" entry, which stands for no interface chosen. That
    // shifts the interfaces by one, so eth0, second on the machine, sits at index 2.
    ASSERT_EQ(interfaces.size(), 4u);
    EXPECT_EQ(interfaces[0].value, Property_value(std::string("select")));
    EXPECT_EQ(interfaces[2].value, Property_value(std::string("eth0")));
    EXPECT_EQ(interfaces[2].description.str(), "eth0/10.1.0.6");

    // Without interfaces there is no address to offer, so "host" is not declared at all. The
    // override is then the only place to type a host, and it is shown under the plain name "Host".
    Url_property_group bare({});
    Simple_property_container alone;
    bare.create_properties(alone);
    EXPECT_EQ(alone.get_property_ids(),
              (std::vector<std::string>{"network_interface", "host_override", "port", "path"}));
    EXPECT_EQ(alone.get_property("host_override")->display_name().str(), "Host");
}

TEST(Url_property_group, reads_the_host_from_interface_override_or_choice)
{
    // One row sets all three sources of the host. The selected interface beats the override, and
    // the override beats the choice; an empty override counts as not given.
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
        // The properties are changed after they are created and before the read, because the group
        // takes its values from the container only when read is called.
        owner.get_property("network_interface")->set_value(c.selected);
        owner.get_property("host_override")->set_value(c.override_text);
        owner.get_property("host")->set_value(c.chosen);
        owner.get_property("port")->set_value(std::uint32_t{8080});
        owner.get_property("path")->set_value(std::string("onvif/device_service"));
        url.read(owner);
        EXPECT_EQ(url.host(), c.host) << c.what;
        // The text is host, colon, port, slash and path. The slash comes from the group, as the
        // stored path has none in front.
        EXPECT_EQ(url.url_text(), c.host + ":8080/onvif/device_service") << c.what;
    }
}

TEST(Url_property_group, a_port_without_the_groups_automatic_support_is_refused)
{
    Url_property_group plain(machine);
    Simple_property_container owner;
    plain.create_properties(owner);
    // The port in the container was declared by a group without automatic support. A group with
    // support switched on refuses it instead of treating it as a port chosen by the user, so the
    // setting must be the same for declaring and reading.
    Url_property_group automatic(machine);
    automatic.set_port_automatic_support(true);
    EXPECT_THROW(automatic.read(owner), keldo::cmp::prop::Automatic_support_mismatch);
    // A port of zero is left out together with its colon, and the empty path without its slash, so
    // only the host remains in the text.
    owner.get_property("port")->set_value(std::uint32_t{0});
    plain.read(owner);
    EXPECT_EQ(plain.url_text(), "127.0.0.1");
}

TEST(Url_property_group, reads_host_and_port_from_stored_values)
{
    struct Case
    {
        const char* what;
        Property_id_to_value_map stored;
        std::string host;
        std::uint32_t port;
        // When set, the read has to throw, and the host and port of the row are not looked at.
        bool refused;
    };
    // The port must be a number as a whole: "+80" gives 80, but "8a0" is refused rather than cut
    // down to 8. A negative number and an entry without any text are refused too. A missing port
    // entry is no error and leaves 5000.
    const Case cases[] = {
        {"host alone", {{"host", {{"10.1.0.5"}, {}}}}, "10.1.0.5", 5000, false},
        {"an empty override leaves the host",
         {{"host", {{"10.1.0.5"}, {}}}, {"host_override", {{""}, {}}}},
         "10.1.0.5",
         5000,
         false},
        {"an override wins",
         {{"host", {{"10.1.0.5"}, {}}}, {"host_override", {{"camera.local"}, {}}}},
         "camera.local",
         5000,
         false},
        {"a plus sign", {{"port", {{"+80"}, {}}}}, "preset", 80, false},
        {"path and interface are no stored values",
         {{"path", {{"video.mjpg"}, {}}}, {"network_interface", {{"eth0"}, {}}}},
         "preset",
         5000,
         false},
        {"a letter among the digits", {{"port", {{"8a0"}, {}}}}, "", 0, true},
        {"a negative port", {{"port", {{"-1"}, {}}}}, "", 0, true},
        {"no text", {{"port", {{}, {}}}}, "", 0, true},
    };
    for (const auto& c : cases)
    {
        Url_property_group url(machine);
        // A host of its own makes it visible when a read left the host alone: rows without a
        // stored host or override must still show "preset".
        url.set_host("preset");
        if (c.refused)
        {
            EXPECT_THROW(url.read_initial_values(c.stored), keldo::cmp::Bad_property_value_storage_string)
                << c.what;
            continue;
        }
        url.read_initial_values(c.stored);
        EXPECT_EQ(url.host(), c.host) << c.what;
        EXPECT_EQ(url.port(), c.port) << c.what;
        // The path stays empty even in the row that stores "video.mjpg", since this read takes
        // neither the path nor the interface.
        EXPECT_EQ(url.path(), "") << c.what;
    }
}

TEST(Url_property_group, port_value_attributes_count_automatic_only_with_automatic_support)
{
    // The attributes sit next to the port's stored text. "automatic" counts by being there, with
    // no values needed, while "configurator" carries names, of which the first is taken: "url" and
    // "other" give "url". Without any name there is no configurator.
    struct Case
    {
        const char* what;
        bool support;
        Property_attributes value_attributes;
        bool automatic;
        std::optional<std::string> configurator;
    };
    const Case cases[] = {
        {"automatic, set by a configurator",
         true,
         {{"automatic", {}}, {"configurator", {"url", "other"}}},
         true,
         std::string("url")},
        {"chosen by the user", true, {}, false, std::nullopt},
        {"a configurator without a name", true, {{"configurator", {}}}, false, std::nullopt},
        {"no support: automatic is ignored", false, {{"configurator", {"url"}}}, true, std::string("url")},
    };
    for (const auto& c : cases)
    {
        // From the stored values ...
        Url_property_group stored(machine);
        stored.set_port_automatic_support(c.support);
        // With support, the flag starts as the opposite of what is expected, so the read must
        // really change it. Without support it starts as true and has to stay true although the
        // attributes lack "automatic", which proves that they were not used.
        stored.set_port_automatic(c.support ? !c.automatic : true);
        stored.read_initial_values({{"port", {{"8080"}, c.value_attributes}}});
        EXPECT_EQ(stored.port_automatic(), c.automatic) << c.what;
        EXPECT_EQ(stored.port_configurator(), c.configurator) << c.what;

        // ... and written back as "automatic" alone, only when it counts.
        Simple_property_container owner;
        stored.create_properties(owner);
        const auto port = owner.get_property("port");
        const Property_attributes written = port->get_value_attributes();
        // The flag alone is not enough: in the row without support it is true, yet nothing is
        // written. The configurator's name is not written back in any row.
        EXPECT_EQ(keldo::cmp::is_automatic(written), c.support && c.automatic) << c.what;
        EXPECT_EQ(written.count("configurator"), 0u) << c.what;
        EXPECT_EQ(keldo::cmp::has_automatic_support(port->attributes()), c.support) << c.what;
        EXPECT_EQ(port->attributes().at("configuration_type"), std::vector<std::string>{"port"}) << c.what;

        // From the live values.
        port->set_value_attributes(c.value_attributes);
        // The row's own attributes were put on the port just before, which brings the configurator
        // back for this read. The new group must use the same support setting as the one that
        // declared the port, or a read with support could be refused.
        Url_property_group live(machine);
        live.set_port_automatic_support(c.support);
        live.set_port_automatic(c.support ? !c.automatic : true);
        live.read(owner);
        EXPECT_EQ(live.port_automatic(), c.automatic) << c.what;
        EXPECT_EQ(live.port_configurator(), c.configurator) << c.what;
    }
}

TEST(Url_property_group, owners_replace_the_display_names_and_descriptions)
{
    Url_property_group url(machine);
    // These accessors return references, so assigning changes the group itself. It has to happen
    // before create_properties, which copies the texts into the properties.
    url.host_texts() = {"Camera", "The camera's address."};
    url.port_texts() = {"Camera Port", "The camera's port."};
    url.path_texts() = {"Stream", "The stream's path."};
    Simple_property_container owner;
    url.create_properties(owner);
    const auto text = [&](const char* id) { return owner.get_property(id)->display_name().str(); };
    EXPECT_EQ(text("host"), "Camera");
    // The override has no texts of its own: its name is the host's name with " Override" added,
    // and it uses the host's description unchanged.
    EXPECT_EQ(text("host_override"), "Camera Override");
    EXPECT_EQ(owner.get_property("host_override")->description().str(), "The camera's address.");
    EXPECT_EQ(text("port"), "Camera Port");
    EXPECT_EQ(owner.get_property("port")->description().str(), "The camera's port.");
    EXPECT_EQ(text("path"), "Stream");
    EXPECT_EQ(owner.get_property("path")->description().str(), "The stream's path.");
}

TEST(Url_property_group, has_its_properties_with_the_interface_only_where_it_uses_it)
{
    // Makes a container that holds only the given ids. Even the port is an empty text property
    // here, which is enough because has_properties goes by id and not by type or value.
    const auto container = [](const std::vector<std::string>& ids)
    {
        Simple_property_container properties;
        for (const auto& id : ids)
            properties.add_property(
                id, std::shared_ptr<keldo::cmp::Property>(keldo::cmp::prop::make_text_property("", "", "")));
        return properties;
    };
    struct Case
    {
        std::vector<std::string> ids;
        bool with_interface;
        bool without_interface;
    };
    // Port and path are needed in every case, and one of "host" and "host_override" is enough. The
    // interface is required only while the group uses it: host, port and path alone fail at first
    // and pass once it is switched off.
    const Case cases[] = {
        {{"network_interface", "host", "host_override", "port", "path"}, true, true},
        {{"host", "port", "path"}, false, true},
        {{"host_override", "port", "path"}, false, true},
        {{"network_interface", "port", "path"}, false, false},
        {{"network_interface", "host", "path"}, false, false},
        {{"network_interface", "host_override", "port"}, false, false},
    };
    for (const auto& c : cases)
    {
        const auto properties = container(c.ids);
        Url_property_group url(machine);
        EXPECT_EQ(url.has_properties(properties), c.with_interface) << testing::PrintToString(c.ids);
        // The same group and container are asked again, so the second answer can differ only
        // because of this switch.
        url.set_network_interface_enabled(false);
        EXPECT_EQ(url.has_properties(properties), c.without_interface) << testing::PrintToString(c.ids);
    }
}

TEST(Network_interface_selection, selects_the_last_address_of_the_named_interface)
{
    keldo::cmp::prop::Network_interface_selection selection(machine);
    Simple_property_container owner;
    // Until create_properties has run, the container lacks the interface property and present says
    // no; reading makes sense only after that.
    EXPECT_FALSE(selection.present(owner));
    selection.create_properties(owner);
    EXPECT_TRUE(selection.present(owner));
    // The selection is a pair of interface name and address. "select" gives no pair at all, and
    // eth0 gives its second address, as the last one wins even when it is inactive.
    const std::pair<const char*, std::optional<std::pair<std::string, std::string>>> cases[] = {
        {"select", std::nullopt},
        {"eth0", std::make_pair(std::string("eth0"), std::string("10.1.0.6"))},
        {"wlan0", std::make_pair(std::string("wlan0"), std::string("192.168.7.2"))},
    };
    for (const auto& [name, selected] : cases)
    {
        owner.get_property("network_interface")->set_value(std::string(name));
        selection.read(owner);
        EXPECT_EQ(selection.selected(), selected) << name;
    }
}

// RPC "set" of the group's ids: each sets its property and what the group
// reads from it; an id of another group is left alone.
TEST(Url_property_group, rpc_set_takes_each_of_its_ids)
{
    struct Case
    {
        const char* id;
        const char* value;
        std::string url;
        int errors;
    };
    // Each URL ends in "/0" unless the path itself is set, since the group starts with that path.
    // A refused value, such as "high" for the port, leaves the URL as it was and adds one error.
    // An empty path is accepted and removes the slash too.
    const Case cases[] = {
        {"host_override", "example.org", "example.org:5000/0", 0},
        {"host", "10.1.0.5", "10.1.0.5:5000/0", 0},
        {"host", "10.9.9.9", "127.0.0.1:5000/0", 1}, // not a choice
        {"network_interface", "eth0", "10.1.0.6:5000/0", 0},
        {"port", "8554", "127.0.0.1:8554/0", 0},
        {"port", "high", "127.0.0.1:5000/0", 1},
        {"path", "live", "127.0.0.1:5000/live", 0},
        {"path", "", "127.0.0.1:5000", 0},
    };
    keldo::cmp::msg::Rpc_manager rpc("Streamer");
    for (const auto& c : cases)
    {
        Url_property_group url(machine);
        url.set_path("0");
        Simple_property_container owner;
        url.create_properties(owner);
        // Brings the group in line with the container before the call, so a refused set has a
        // known URL to keep.
        url.read(owner);
        keldo::pb::controlmessages::v1::RPCRequest request;
        keldo::pb::controlmessages::v1::RPCResponse response;
        request.set_method("set");
        request.add_args(c.id);
        request.add_args(c.value);
        // True means that the id belongs to the group, not that the value was accepted; the
        // refused rows return true as well. Acceptance shows only in the errors of the response.
        EXPECT_TRUE(url.set_from_rpc(owner, request, rpc.make_call(request, &response))) << c.id;
        EXPECT_EQ(url.url_text(), c.url) << c.id << " " << c.value;
        EXPECT_EQ(response.errors_size(), c.errors) << c.id << " " << c.value;
        // The property holds what the group took.
        Url_property_group again(machine);
        // A new group knows nothing of the call or of the path "0" set above, so an equal URL
        // proves that the properties were changed along with the first group.
        again.read(owner);
        EXPECT_EQ(again.url_text(), c.url) << c.id << " " << c.value;
    }

    // A fresh group without a path, so the expected text ends at the port. The foreign id returns
    // false, which leaves a caller free to offer the request to another group.
    Url_property_group url(machine);
    Simple_property_container owner;
    url.create_properties(owner);
    url.read(owner);
    keldo::pb::controlmessages::v1::RPCRequest request;
    keldo::pb::controlmessages::v1::RPCResponse response;
    request.set_method("set");
    request.add_args("username");
    request.add_args("admin");
    EXPECT_FALSE(url.set_from_rpc(owner, request, rpc.make_call(request, &response)));
    EXPECT_EQ(url.url_text(), "127.0.0.1:5000");
}

} // namespace
