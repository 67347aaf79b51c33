// The stream-index and URL configurators on property containers built the
// way components build theirs: what each pass claims, chooses, writes and
// releases, what it logs, and how a changed value is reclaimed.
#include "resource_manager.h"
#include "resource_manager_extension.h"
#include "stream_index_configurator.h"
#include "url_configurator.h"

#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>

#include <memory>
#include <sstream>
#include <string>

namespace
{

using keldo::cmp::Configuration_type;
using keldo::cmp::Property_container_entry;
using keldo::cmp::Property_container_identity;
using keldo::cmp::Simple_property_container;
using keldo::rsm::Resource_manager;
using keldo::xtn::rsm::Stream_index_configurator;
using keldo::xtn::rsm::Url_configurator;

// The tests build their expected log lines from these strings, so they must match exactly what the
// configurators write. The two configurator names serve twice: as the value stored in a property's
// configurator attribute and as the result of name().
const std::string marker_type = "keldo::cmp::msg::Source_marker";
const std::string stream_index_name = "keldo::xtn::rsm::Stream_index_configurator";
const std::string url_name = "keldo::xtn::rsm::Url_configurator";
const std::string streamer_type = "keldo::cmp::plg::rtsp::streamer::Gst_over_srt_streamer";

// Reads the value back as text, so expectations compare strings even for a numeric property such
// as a port. The key must name an existing property, because the result of the lookup is
// dereferenced at once.
std::string value_of(const keldo::cmp::Property_access& container, const std::string& key)
{
    return keldo::cmp::property_value_to_string(container.get_property(key)->get_value());
}

// Tells which configurator has marked the property as its own. A missing attribute and one with an
// empty list both give nullopt, so a test for "no configurator" covers both; of several entries
// the first counts.
std::optional<std::string> configurator_of(const keldo::cmp::Property_access& container,
                                           const std::string& key)
{
    const auto attributes = container.get_property(key)->get_value_attributes();
    const auto found = attributes.find(keldo::cmp::configurator_attribute_key());
    if (found == attributes.end() || found->second.empty())
        return std::nullopt;
    return found->second.front();
}

// Every captured line, each followed by a line break (a message of several
// lines is one line in the log, its line breaks written as "\n").
std::string log_text(const keldo::test::Captured_log& log)
{
    std::string text;
    for (const auto& line : log.lines())
        text += line + "\n";
    return text;
}

// Searches the joined log for a fragment, which suits messages with an error text on a further
// line. Such a break is stored as a backslash and an "n", so callers write "\\n" in the part they
// look for.
bool holds(const keldo::test::Captured_log& log, const std::string& part)
{
    return log_text(log).find(part) != std::string::npos;
}

// Changes the attributes in place through a callback and leaves the value alone. An automatic
// property therefore still holds its old text, such as "5,5", until a configurator replaces it.
void set_automatic(keldo::cmp::Property_access& container, const std::string& key)
{
    container.get_property(key)->update_value_attributes([](keldo::cmp::Property_attributes& attributes)
                                                         { keldo::cmp::set_automatic(attributes, true); });
}

// A container with one shared "stream_index" property of the value.
struct Marker
{
    // The property is added before it is marked automatic, since set_automatic looks it up in the
    // container. The value is the text of a comma-separated list, so one property can ask for
    // several indices.
    Marker(std::string id, const std::string& value, bool automatic = false, std::string type = marker_type)
        : identity(std::move(id), std::move(type))
    {
        container.add_property("stream_index",
                               keldo::cmp::prop::stream_index_property_definition(value).create_property());
        if (automatic)
            set_automatic(container, "stream_index");
    }
    // The entry is given the address of this object's own container, so the Marker must stay alive
    // and in place while the entry is in use.
    Property_container_entry entry() { return {identity, &container}; }
    std::string value() const { return value_of(container, "stream_index"); }
    std::optional<std::string> configurator() const { return configurator_of(container, "stream_index"); }

    Property_container_identity identity;
    Simple_property_container container;
};

// The members depend on their order: the manager must exist before the configurator that receives
// it. Tests look into the same manager the configurator claims in, so they can check the resource
// table as well as the properties.
class Stream_index_configurator_test : public ::testing::Test
{
  protected:
    // Runs one configuration pass over the markers in the order given. The order matters when two
    // want the same index: the earlier one is the holder that the later one's warning names.
    void pass(Configuration_type type, std::initializer_list<Marker*> markers)
    {
        for (Marker* marker : markers)
            configurator.configure(type, marker->entry(), marker->container);
    }

    std::shared_ptr<Resource_manager> manager = std::make_shared<Resource_manager>();
    Stream_index_configurator configurator{manager};
    keldo::test::Captured_log log;
};

TEST_F(Stream_index_configurator_test, claims_warns_chooses_and_releases_in_the_passes)
{
    // Two fixed properties share index 2 on purpose, and the automatic one holds two entries,
    // which makes it ask for two numbers.
    Marker c1("c1", "2"), c2("c2", "2"), automatic("c3", "5,5", true);
    pass(Configuration_type::Claim, {&c1, &c2, &automatic});
    EXPECT_TRUE(
        log.contains("Stream index configurator: Property container 'c1' (" + marker_type +
                     "), property 'stream_index': 'Claim' of resource 'prefixed_number://stream_index:2' "
                     "successful."));
    // A shared stream index is a warning and not a refusal: c2 is still marked as configured
    // below, although c1 claimed 2 first. The URL configurator treats a doubled port differently
    // and leaves the second container unmarked.
    EXPECT_TRUE(log.contains("Stream index configurator: Property container 'c2' (" + marker_type +
                             "), property 'stream_index': Stream index '2' is also claimed by 'c1'."));
    EXPECT_EQ(c1.configurator(), stream_index_name);
    EXPECT_EQ(c2.configurator(), stream_index_name);
    // The automatic property waits for the Configure pass.
    EXPECT_EQ(automatic.value(), "5,5");
    EXPECT_FALSE(automatic.configurator());

    pass(Configuration_type::Configure, {&c1, &c2, &automatic});
    // The list "5,5" has two entries, so two numbers are chosen. 1 is free, 2 is held by c1 and
    // c2, and 3 is the next free one, which gives "1,3".
    EXPECT_EQ(automatic.value(), "1,3");
    EXPECT_EQ(automatic.configurator(), stream_index_name);
    EXPECT_EQ(c1.value(), "2");

    // A property that another configurator set is left alone.
    Marker other("c4", "7");
    other.container.get_property("stream_index")
        ->update_value_attributes([](keldo::cmp::Property_attributes& a)
                                  { keldo::cmp::set_configurator(a, std::string("someone")); });
    pass(Configuration_type::Claim, {&other});
    // The attribute names "someone", so the Claim pass must not register index 7 at all; an empty
    // list of uses shows that.
    EXPECT_TRUE(manager->get_resource("prefixed_number://stream_index:7").empty());

    pass(Configuration_type::Release, {&c1, &c2, &automatic, &other});
    EXPECT_TRUE(manager->list_resources().empty());
    // Attribute and value stay, so the next Claim pass claims them again.
    EXPECT_EQ(automatic.value(), "1,3");
    EXPECT_EQ(automatic.configurator(), stream_index_name);
    // This property is still automatic, yet now the Claim pass takes it, where the first one
    // skipped it. The difference is the configurator attribute, which marks "1,3" as a choice
    // already made that has to be claimed again unchanged.
    pass(Configuration_type::Claim, {&automatic});
    EXPECT_EQ(manager->list_resources(), (std::set<std::string>{"prefixed_number://stream_index:1",
                                                                "prefixed_number://stream_index:3"}));
}

TEST_F(Stream_index_configurator_test, an_automatic_list_gets_the_lowest_free_numbers)
{
    // With no other claims the result is "1,2". The old numbers are no preference: the text "5,5"
    // only sets how many indices are needed.
    Marker automatic("c3", "5,5", true);
    pass(Configuration_type::Claim, {&automatic});
    pass(Configuration_type::Configure, {&automatic});
    EXPECT_EQ(automatic.value(), "1,2");
}

TEST_F(Stream_index_configurator_test, an_invalid_index_releases_the_indices_before_it)
{
    // Every value starts with a valid 1, so there is an index to give back when the second entry
    // fails. The invalid ones are a non-number, leading zeros, a sign, the empty entry after a
    // trailing comma, and 4294967296, one more than 32 unsigned bits hold. The manager itself is
    // less strict about zeros and reads "007" as 7.
    const struct
    {
        const char* value;
        const char* invalid;
    } cases[] = {{"1,x", "x"}, {"1,007", "007"}, {"1,+7", "+7"}, {"1,", ""}, {"1,4294967296", "4294967296"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        Marker marker("c1", c.value);
        pass(Configuration_type::Claim, {&marker});
        EXPECT_TRUE(log.contains("Stream index configurator: Property container 'c1' (" + marker_type +
                                 "), property 'stream_index': Invalid stream index '" + c.invalid + "'."));
        EXPECT_TRUE(log.contains("Stream index configurator: Property container 'c1' (" + marker_type +
                                 "), property 'stream_index': 'Release' of resource "
                                 "'prefixed_number://stream_index:1' successful."));
        // A list is claimed as a whole or not at all: after the failure the property carries no
        // configurator and index 1 is free. The next case depends on this, because it claims 1
        // again in the same manager.
        EXPECT_FALSE(marker.configurator());
        EXPECT_TRUE(manager->list_resources().empty());
    }
    // A container whose ID is its type is named without the type.
    Marker same("t", "0", false, "t");
    pass(Configuration_type::Claim, {&same});
    EXPECT_TRUE(holds(log, "Stream index configurator: Property container 't', property 'stream_index': "
                           "'Claim' of resource '//stream_index:0' failed.\\n  Error: The "
                           "prefixed number is already claimed."))
        << log_text(log);
}

TEST_F(Stream_index_configurator_test, reclaim_releases_the_old_indices_and_claims_the_new)
{
    Marker marker("c1", "1");
    pass(Configuration_type::Claim, {&marker});
    const auto changed = std::shared_ptr<keldo::cmp::Property>(
        keldo::cmp::prop::stream_index_property_definition(std::string("3")).create_property());
    // The new property takes over the attributes that the claim wrote, the configurator's name
    // among them, so it differs from the one in the container by its value alone.
    changed->set_value_attributes(marker.container.get_property("stream_index")->get_value_attributes());
    EXPECT_TRUE(configurator.reclaim({{"stream_index", changed}}, marker.entry(), marker.container));
    EXPECT_EQ(marker.value(), "3");
    EXPECT_EQ(marker.configurator(), stream_index_name);
    // Comparing the whole set proves both halves of the reclaim: 3 is claimed and 1 is no longer
    // there.
    EXPECT_EQ(manager->list_resources(), std::set<std::string>{"prefixed_number://stream_index:3"});

    // An invalid new value: refused, with the old index already released.
    changed->set_value(keldo::cmp::Property_value(std::string("4,x")));
    // A refused reclaim is not rolled back. Index 3 is gone, the 4 before the invalid "x" is not
    // kept either, and the container ends up with the rejected text "4,x" and no configurator.
    EXPECT_FALSE(configurator.reclaim({{"stream_index", changed}}, marker.entry(), marker.container));
    EXPECT_EQ(marker.value(), "4,x");
    EXPECT_FALSE(marker.configurator());
    EXPECT_TRUE(manager->list_resources().empty());
}

// A streamer's URL group, as the GST over SRT Streamer declares it.
struct Streamer
{
    // Automatic support and the automatic flag are separate: the first declares that the port may
    // be chosen by a configurator, the second asks for it now. The host is set last, through the
    // container, because "host_override" exists there only after create_properties has run.
    Streamer(std::string id, const std::string& host, std::uint32_t port, bool automatic_support,
             bool automatic = false, std::string type = streamer_type)
        : identity(std::move(id), std::move(type))
    {
        keldo::cmp::prop::Url_property_group group(keldo::lyr::msg::system_v2::list_network_interfaces());
        group.set_port_automatic_support(automatic_support);
        group.set_port(port);
        group.set_port_automatic(automatic);
        group.create_properties(container);
        container.get_property("host_override")->set_value(keldo::cmp::Property_value(host));
    }
    Property_container_entry entry() { return {identity, &container}; }
    std::string port() const { return value_of(container, "port"); }
    std::optional<std::string> configurator() const { return configurator_of(container, "port"); }

    Property_container_identity identity;
    Simple_property_container container;
};

// The flags are pasted into a JSON array as they are, so the caller passes quoted words separated
// by commas. Text that does not parse makes read_json throw. One container type is listed,
// streamer_type, and any other counts as not configured.
boost::property_tree::ptree settings(const std::string& flags)
{
    std::istringstream in(R"({"configurators": [{"id": "keldo::xtn::rsm::Url_configurator",
        "property_containers": [{"type_id": ")" +
                          streamer_type + R"(", "flags": [)" + flags + R"(]}]}]})");
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// The log is declared first here, unlike in the stream-index fixture. Members are built in
// declaration order and the configurator already logs about "bogus" in its constructor, so a later
// log would miss that line.
class Url_configurator_test : public ::testing::Test
{
  protected:
    void pass(Configuration_type type, std::initializer_list<Streamer*> streamers)
    {
        for (Streamer* streamer : streamers)
            configurator.configure(type, streamer->entry(), streamer->container);
    }

    keldo::test::Captured_log log;
    std::shared_ptr<Resource_manager> manager = std::make_shared<Resource_manager>();
    Url_configurator configurator{manager, settings(R"("create", "write", "bogus")")};
};

TEST_F(Url_configurator_test, claims_one_port_per_interface_and_chooses_automatic_ports)
{
    EXPECT_TRUE(
        log.contains("Ignoring unrecognized resource flag 'bogus' in resource manager extension settings "
                     "of configurator '" +
                     url_name + "' for property container type '" + streamer_type + "'."));
    // The value is that of "create" and "write" joined; the unrecognized word adds no bit and does
    // not spoil the rest of the list.
    EXPECT_EQ(configurator.container_types().at(streamer_type).flags, 5);

    Streamer s1("s1", "0.0.0.0", 8554, true), s2("s2", "0.0.0.0", 8554, true),
        automatic("s3", "127.0.0.1", 5000, true, true);
    // s1 and s2 want port 8554 on the same host. The first in the list gets it, and the second is
    // refused and stays without a configurator attribute.
    pass(Configuration_type::Claim, {&s1, &s2, &automatic});
    EXPECT_EQ(s1.configurator(), url_name);
    EXPECT_FALSE(s2.configurator());
    EXPECT_TRUE(
        holds(log, "URL configurator: Property container 's2' (" + streamer_type +
                       "): 'Claim' of resource '//0.0.0.0:8554' failed.\\n  Error: This port was already "
                       "claimed on this interface."))
        << log_text(log);
    EXPECT_FALSE(automatic.configurator());

    pass(Configuration_type::Configure, {&s1, &s2, &automatic});
    // The former 5000 is not kept: an automatic port is taken from the manager's range, whose
    // lowest number is 7000 and still free.
    EXPECT_EQ(automatic.port(), "7000");
    EXPECT_EQ(automatic.configurator(), url_name);
    // The claim is registered under the host as the container spells it, with the container's ID
    // as originator.
    EXPECT_EQ(manager->get_resource("url://127.0.0.1:7000").at(0).originator_id, "s3");

    pass(Configuration_type::Release, {&s1, &s2, &automatic});
    EXPECT_TRUE(manager->list_resources().empty());
    // The name stays on the property after its port is released, as with the stream indices.
    EXPECT_EQ(s1.configurator(), url_name);
}

TEST_F(Url_configurator_test, refuses_hosts_and_types_it_cannot_handle)
{
    Streamer ipv6("s1", "fe80::1", 5000, true, true);
    pass(Configuration_type::Claim, {&ipv6});
    pass(Configuration_type::Configure, {&ipv6});
    EXPECT_TRUE(log.contains("URL configurator: Property container 's1' (" + streamer_type +
                             "): Invalid hostname 'fe80::1'."));
    // A refused host stops the choice of a port too: the property is automatic, but it still reads
    // 5000 after the Configure pass.
    EXPECT_EQ(ipv6.port(), "5000");

    // Automatic support must match the type's create flag.
    Url_configurator without_create{manager, settings(R"("write")")};
    // This container declares automatic support, while the settings above give its type "write"
    // without "create". The contradiction is thrown to the caller and not merely logged like a
    // failed claim.
    Streamer mismatch("s2", "0.0.0.0", 8554, true);
    EXPECT_THROW(without_create.configure(Configuration_type::Claim, mismatch.entry(), mismatch.container),
                 keldo::cmp::prop::Automatic_support_mismatch);

    // Support is off and the type is absent from the settings, so this container gets a warning
    // and no claim. Its own port property then serves as the changed value, since reclaim refuses
    // on account of the type.
    Streamer unlisted("s3", "0.0.0.0", 8554, false, false, "other::Type");
    configurator.configure(Configuration_type::Claim, unlisted.entry(), unlisted.container);
    EXPECT_TRUE(
        log.contains("URL configurator: Property container 's3' (other::Type): Ignoring the URL properties "
                     "because the container type is not configured in the settings of the extension."));
    EXPECT_FALSE(configurator.reclaim({{"port", unlisted.container.get_property("port")}}, unlisted.entry(),
                                      unlisted.container));
    EXPECT_TRUE(log.mentions("URL configurator: Property container 's3' (other::Type): Unable to reclaim"));
    EXPECT_TRUE(manager->list_resources().empty());
}

TEST_F(Url_configurator_test, reclaim_moves_the_claim_to_the_new_port)
{
    Streamer s1("s1", "0.0.0.0", 8554, true);
    pass(Configuration_type::Claim, {&s1});
    // What an RPC "set" hands over: the new value with the value attributes that stand.
    Streamer request("s1", "0.0.0.0", 8600, true);
    const auto changed = request.container.get_property("port");
    changed->set_value_attributes(s1.container.get_property("port")->get_value_attributes());
    // The claim follows the value: 8554 is given up and 8600 registered, as the exact set of
    // resources below confirms.
    EXPECT_TRUE(configurator.reclaim({{"port", changed}}, s1.entry(), s1.container));
    EXPECT_EQ(s1.port(), "8600");
    EXPECT_EQ(s1.configurator(), url_name);
    EXPECT_EQ(manager->list_resources(), std::set<std::string>{"url://0.0.0.0:8600"});
}

TEST(Resource_manager_extension_parts, factories_share_the_one_manager)
{
    keldo::xtn::rsm::Resource_manager_extension extension;
    const auto factory = extension.property_container_configurator_factory();
    // Two calls show that configurators are created anew each time, in a fixed order with the URL
    // configurator first. The size is asserted because the lines after it index into the vector.
    const auto first = factory->create_configurators();
    const auto second = factory->create_configurators();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->name(), url_name);
    EXPECT_EQ(first[1]->name(), stream_index_name);
    EXPECT_NE(first[0], second[0]);
    EXPECT_NE(extension.runnable_factory()->create(0), extension.runnable_factory()->create(7));
    EXPECT_EQ(extension.runnable_factory()->count(), 1u);
    // A null manager is refused at construction, so the error does not wait for the first pass.
    EXPECT_THROW(keldo::xtn::rsm::Resource_configurator_factory(nullptr), keldo::Invalid_pointer);
    EXPECT_THROW(Stream_index_configurator(nullptr), keldo::Invalid_pointer);
}

TEST(Resource_manager_extension_parts, faulty_settings_warn_once_each_and_keep_the_defaults)
{
    // The log has to exist before the settings are handed over; otherwise the check that nothing
    // is logged too early would prove nothing.
    keldo::test::Captured_log log;
    keldo::xtn::rsm::Resource_manager_extension extension;
    // Three faults pass without a message: an entry with no "flag", port ranges under the
    // prefixed-number type, and a range with no "maximum". The others each warn: reversed limits,
    // a port above 65535, an unknown host and a limit that is not a number. The last range is
    // valid and must still be applied after all these.
    std::istringstream in(R"({"enabled": true,
        "resource_types": [
            {"flag": "bogus"},
            {"flag": "create"},
            {"no_flag": "type_url"},
            {"flag": "type_prefixed_number", "auto_configure_port_ranges": [{"host": "*", "minimum": 1, "maximum": 2}]},
            {"flag": "type_url", "auto_configure_port_ranges": [
                {"host": "*", "minimum": 20, "maximum": 10},
                {"host": "*", "minimum": 10000, "maximum": 70000},
                {"host": "no-such-host", "minimum": 1, "maximum": 2},
                {"host": "localhost", "minimum": "x", "maximum": 2},
                {"host": "localhost", "minimum": 1},
                {"host": "*", "minimum": 9000, "maximum": 9010}]}]})");
    boost::property_tree::ptree settings;
    boost::property_tree::read_json(in, settings);
    extension.set_settings(settings);
    // The host sets up its logging after it has handed over the settings:
    // the lines wait for the processing of the program options.
    EXPECT_TRUE(log.messages().empty()) << testing::PrintToString(log.messages());
    EXPECT_EQ(extension.process({}), std::nullopt);
    const std::string prefix = "Resource manager extension: ";
    const std::vector<std::string> expected{
        prefix + "Ignoring unrecognized resource type flag 'bogus' in resource manager extension settings.",
        prefix + "Ignoring non-type resource flag 'create' in resource manager extension settings.",
        prefix + "Unable to set auto configure port range for host '*' to [20, 10].",
        prefix + "Unable to set auto configure port range for host '*' to [10000, 70000].",
        prefix + "Unable to set auto configure port range for host 'no-such-host' to [1, 2].",
        prefix + "Unable to set auto configure port range for host 'localhost' to [x, 2]."};
    // Comparing the full vector checks the order, that no line comes twice, and that the silently
    // skipped entries really add none.
    EXPECT_EQ(log.messages(), expected);

    keldo::rsm::Resource_query query{"A", "//0.0.0.0", 1 | 2048 | 65536, false, {}};
    extension.resource_manager()->query(query);
    EXPECT_EQ(query.resource_id, "url://0.0.0.0:9000");
    // The query is filled in afresh because the manager writes its results into it. Localhost was
    // named only in faulty ranges and therefore keeps its default, which starts at 7000.
    query = {"A", "//localhost", 1 | 2048 | 65536, false, {}};
    extension.resource_manager()->query(query);
    EXPECT_EQ(query.resource_id, "url://localhost:7000");
}

} // namespace
