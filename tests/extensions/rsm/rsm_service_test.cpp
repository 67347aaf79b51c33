// The resource manager extension in the real keldo_system_service, loaded
// from a temporary extensions folder with settings of the test's own: its RPC
// methods driven by an independent Python client (python3-zmq and the
// schema's own Python classes), its option group, the machine's interfaces
// as `ip -j addr` lists them, and its settings warnings.
#include "support/command_output.h"
#include "support/file_text.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using boost::property_tree::ptree;

// Every command built by rpc goes to this one recipient, so a test chooses only the method, the
// arguments and the properties.
const std::string recipient = "keldo::xtn::rsm::Resource_manager";
// Beginning shared by the errors the extension returns for requests it turns down. The quoted
// method name, a colon and the reason follow. A failure while parsing an argument has a different
// beginning, "Exception in RPC method", and is matched separately.
const std::string rpc_error = "Resource Manager: Error in RPC method ";

// The whole output of the command.
std::string command_text(const std::string& command)
{
    // The lines are joined again with a newline after each, the last one included. A command that
    // prints nothing gives an empty string.
    std::string text;
    for (const auto& line : command_output_lines(command))
        text += line + "\n";
    return text;
}

// Malformed text makes read_json throw, which fails the running test. The tree keeps every scalar
// as text, so a flag value compares equal to "65541" whether the JSON holds it as a number or as a
// string.
ptree parse_json(const std::string& text)
{
    ptree tree;
    std::istringstream in(text);
    boost::property_tree::read_json(in, tree);
    return tree;
}

// Collects the data of the direct children at a path such as "values/resource_id". The '/'
// separator replaces the default dot, so a key containing a dot would stay one key. A missing path
// and an empty array both give an empty vector; a test that must tell them apart asks the tree
// with get_child_optional.
std::vector<std::string> texts(const ptree& tree, const std::string& path)
{
    std::vector<std::string> result;
    if (const auto child = tree.get_child_optional(ptree::path_type(path, '/')))
        for (const auto& entry : *child)
            result.push_back(entry.second.data());
    return result;
}

// One RPC command of the client.
std::string rpc(const std::string& method, const std::vector<std::string>& args = {},
                const std::string& properties = "{}")
{
    // Builds the JSON array body: {"A", "res"} becomes "A","res" in quotes, and no arguments leave
    // it empty. Nothing is escaped, so arguments must not contain quotes or backslashes. The
    // properties are inserted as they stand and must already be a JSON object.
    std::string list;
    for (const auto& arg : args)
        list += (list.empty() ? "\"" : ",\"") + arg + "\"";
    return "{\"recipient\":\"" + recipient + "\",\"method\":\"" + method + "\",\"args\":[" + list +
           "],\"properties\":" + properties + "}";
}

// Fixture that gives each test its own settings. They must be complete before the service starts,
// because the extension receives them while the host loads it; that is why the tests pass them to
// start_with and do not change them later.
class Rsm_service : public Controlled_service_test
{
  protected:
    Rsm_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_RPC_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // The extension alone in an extensions folder of the test, with the settings.
    fs::path extensions(const std::string& settings = "{\"enabled\": true}") const
    {
        // The root is returned rather than the "rsm" folder, since the service option takes the
        // folder that contains the extensions. Overwriting the library lets the helper run more
        // than once within a test.
        const fs::path root = folder_.path() / "extensions";
        const fs::path copy = root / "rsm";
        fs::create_directories(copy);
        fs::copy_file(fs::path(KELDO_TEST_EXTENSION_DIR) / "keldo_xtn_rsm.so", copy / "keldo_xtn_rsm.so",
                      fs::copy_options::overwrite_existing);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a process can read it. Opening it truncates older settings: the text
        // passed in is the whole file and must itself contain "enabled".
        std::ofstream(copy / "extension_settings.json") << settings;
        return root;
    }

    std::unique_ptr<Service_process> start_with(const std::string& settings = "{\"enabled\": true}")
    {
        return start({"--extensions-path", extensions(settings).string()}, "Debug");
    }

    // Sends all commands in one client call and parses one JSON line for each. The tests index the
    // result by command position, so answer i must belong to command i.
    std::vector<ptree> answers(const std::vector<std::string>& commands) const
    {
        std::vector<ptree> result;
        for (const auto& line : client(commands))
            result.push_back(parse_json(line));
        return result;
    }
};

TEST_F(Rsm_service, query_resource_manager_claims_and_refuses_a_port_over_rpc)
{
    auto service = start_with();
    // The order matters because claims persist between commands: A takes port 7000 first, B then
    // asks for the same port and is refused, and the later get_resource must still find A as the
    // owner.
    const auto a =
        answers({rpc("query_resource_manager", {"A", "//localhost:7000", "65541"}),
                 rpc("query_resource_manager", {"B", "//localhost:7000", "65541"}),
                 rpc("query_resource_manager", {"C", "//localhost:7001", "x"}),
                 rpc("query_resource_manager", {"C", "res"},
                     R"({"originator_id":["C"],"resource_id":["res"],"resource_flags":["2"]})"),
                 rpc("query_resource_manager", {},
                     R"({"originator_id":["C","D"],"resource_id":["res"],"resource_flags":["2"]})"),
                 rpc("query_resource_manager", {}, R"({"originator_id":["C"],"resource_id":["res"]})"),
                 rpc("get_resource", {}, R"({"resource_id":["url://localhost:7000"]})"),
                 rpc("get_resource", {}, R"({"resource_id":["unknown"]})")});
    EXPECT_TRUE(texts(a[0], "errors").empty());
    EXPECT_EQ(texts(a[0], "values/resource_id"), std::vector<std::string>{"url://localhost:7000"});
    EXPECT_EQ(texts(a[0], "values/originator_id"), std::vector<std::string>{"A"});
    EXPECT_EQ(texts(a[0], "values/resource_flags"), std::vector<std::string>{"65541"});
    EXPECT_TRUE(service->wait_for_output(
        "Resource Manager: Originator 'A': 'Claim' of resource 'url://localhost:7000' successful."))
        << service->output();

    EXPECT_EQ(texts(a[1], "errors"),
              std::vector<std::string>{
                  rpc_error + "'query_resource_manager': This port was already claimed on this interface."});
    EXPECT_FALSE(a[1].get_child_optional("values.resource_id"));
    EXPECT_TRUE(contains(service->output(), "Resource Manager: Originator 'B': 'Claim' of resource "
                                            "'//localhost:7000' failed.\\n  Error: This port was already "
                                            "claimed on this interface."))
        << service->output();

    // The size is asserted first so that reading element 0 is valid. Only the start of the message
    // is compared, up to the value 'x' that could not be parsed as flags.
    ASSERT_EQ(texts(a[2], "errors").size(), 1u);
    EXPECT_TRUE(contains(texts(a[2], "errors")[0],
                         "Resource Manager: Exception in RPC method "
                         "'query_resource_manager': Cannot parse property value 'x'"))
        << texts(a[2], "errors")[0];
    // Two args: the properties form.
    EXPECT_TRUE(texts(a[3], "errors").empty());
    EXPECT_EQ(texts(a[3], "values/originator_id"), std::vector<std::string>{"C"});
    // Two originator IDs are an error even though the resource ID and the flags are single. The
    // next answer covers the other case, where the flags are left out altogether.
    EXPECT_EQ(texts(a[4], "errors"),
              std::vector<std::string>{rpc_error +
                                       "'query_resource_manager': Specify a single originator ID, "
                                       "resource ID, and resource flags."});
    EXPECT_EQ(texts(a[5], "errors"),
              std::vector<std::string>{rpc_error + "'query_resource_manager': Originator ID, resource ID, or "
                                                   "resource flags missing."});
    // B's refused attempt changed neither the owner nor the flags stored with A's claim.
    EXPECT_EQ(texts(a[6], "values/originator_id"), std::vector<std::string>{"A"});
    EXPECT_EQ(texts(a[6], "values/resource_flags"), std::vector<std::string>{"65541"});
    EXPECT_TRUE(texts(a[7], "errors").empty());
    EXPECT_TRUE(texts(a[7], "values/originator_id").empty());
    // Looking up an unknown resource is not an error: the originator_id key is present but empty.
    // The check above would also pass if the key were missing, so its presence is tested
    // separately.
    EXPECT_TRUE(a[7].get_child_optional("values.originator_id"));
}

TEST_F(Rsm_service, get_list_and_capabilities_answers)
{
    auto service = start_with();
    const auto a =
        answers({rpc("get_resource"), rpc("get_resource", {}, R"({"resource_id":["a","b"]})"),
                 rpc("list_resources"), rpc("query_resource_manager", {"A", "//localhost:7000", "65541"}),
                 rpc("get_capabilities"), rpc("no_such_method")});
    EXPECT_EQ(texts(a[0], "errors"),
              std::vector<std::string>{rpc_error + "'get_resource': Resource ID missing."});
    EXPECT_EQ(texts(a[1], "errors"),
              std::vector<std::string>{rpc_error + "'get_resource': Specify a single resource ID."});

    // The service's own network services claimed their endpoints first.
    const auto listed = texts(a[2], "values/resource_id");
    const std::string port = control().substr(control().rfind(':') + 1);
    const std::string events_port = events().substr(events().rfind(':') + 1);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "tcp://127.0.0.1:" + port), listed.end())
        << testing::PrintToString(listed);
    EXPECT_NE(std::find_if(listed.begin(), listed.end(),
                           [&](const std::string& id) { return contains(id, ":" + events_port); }),
              listed.end())
        << testing::PrintToString(listed);
    // list_resources ran before A's claim in this batch, so the list is checked for the service's
    // own endpoints and for its ascending order, not for port 7000.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));

    // The capabilities never show the values of the last call.
    const auto properties = texts(a[4], "properties");
    // get_capabilities was sent right after A's successful claim, so values left over from that
    // call would show up here as defaults. The fallback "" means that a missing default passes
    // just like an empty one.
    for (const char* id : {"originator_id", "resource_id", "resource_flags"})
    {
        SCOPED_TRACE(id);
        EXPECT_NE(std::find(properties.begin(), properties.end(), id), properties.end());
        EXPECT_EQ(a[4].get<std::string>(ptree::path_type(std::string("defaults/") + id, '/'), ""), "");
    }
    const auto methods = texts(a[4], "methods");
    for (const char* method : {"list_resources", "get_resource", "query_resource_manager"})
        EXPECT_NE(std::find(methods.begin(), methods.end(), method), methods.end()) << method;
    ASSERT_EQ(texts(a[5], "errors").size(), 1u);
    EXPECT_TRUE(contains(texts(a[5], "errors")[0], "Unhandled RPC method.")) << texts(a[5], "errors")[0];
}

TEST_F(Rsm_service, help_shows_the_empty_option_group)
{
    // Standard error is merged into the output, so the heading is found whichever stream the help
    // text goes to.
    const auto output = command_text(built_program("keldo_system_service").string() +
                                     " --help --extensions-path " + extensions().string() + " 2>&1");
    EXPECT_TRUE(contains(output, "Resource manager extension:")) << output;
}

// Every interface with an IPv4 address that `ip -j addr` shows is one host
// group: a port created under its name is taken under its address, and a
// range set for its address applies to its name.
TEST_F(Rsm_service, registers_every_interface_of_the_machine)
{
    // ip prints a bare array; wrapping it in an object gives it the name "list", by which the loop
    // below fetches it. If the command printed nothing, the text would be invalid JSON and the
    // parse would throw.
    const ptree interfaces = parse_json("{\"list\":" + command_text("ip -j addr") + "}");
    struct Interface
    {
        std::string name;
        std::string address;
    };
    std::vector<Interface> found;
    for (const auto& [unused, interface] : interfaces.get_child("list"))
    {
        const auto addresses = interface.get_child_optional("addr_info");
        if (!addresses)
            continue;
        // Only the first IPv4 address of an interface is taken, so each interface appears once in
        // found. An interface with only IPv6 addresses adds nothing.
        for (const auto& [unused_address, address] : *addresses)
            if (address.get<std::string>("family", "") == "inet")
            {
                found.push_back({interface.get<std::string>("ifname"), address.get<std::string>("local")});
                break;
            }
    }
    // Without this, a machine that reported no interface would pass with all the loops below doing
    // nothing.
    ASSERT_FALSE(found.empty());
    std::string ranges;
    for (const auto& interface : found)
        ranges += std::string(ranges.empty() ? "" : ",") + "{\"host\":\"" + interface.address +
                  "\",\"minimum\":\"10\",\"maximum\":20}";
    auto service = start_with(R"({"enabled": true, "resource_types": [{"flag": "type_url",
        "auto_configure_port_ranges": [)" +
                              ranges + "]}]}");
    std::vector<std::string> commands;
    for (const auto& interface : found)
    {
        commands.push_back(rpc("query_resource_manager", {"A", "//" + interface.name + ":6100", "65541"}));
        commands.push_back(rpc("query_resource_manager", {"B", "//" + interface.address + ":6100", "65541"}));
        // create, auto configure, type URL
        commands.push_back(rpc("query_resource_manager", {"C", "//" + interface.name, "67585"}));
    }
    const auto a = answers(commands);
    for (std::size_t i = 0; i < found.size(); ++i)
    {
        SCOPED_TRACE(found[i].name);
        EXPECT_TRUE(texts(a[3 * i], "errors").empty());
        EXPECT_EQ(texts(a[3 * i + 1], "errors"),
                  std::vector<std::string>{rpc_error +
                                           "'query_resource_manager': This port was already claimed "
                                           "on this interface."});
        // Port 10 is the minimum of the range that was set for the address, while the answer keeps
        // the name used in the request. Every interface expects 10 again, so a port taken on one
        // does not use it up on another.
        EXPECT_EQ(texts(a[3 * i + 2], "values/resource_id"),
                  std::vector<std::string>{"url://" + found[i].name + ":10"});
    }
    // This is the warning the extension logs when it rejects a range, as the test of faulty
    // settings shows with [20, 10].
    EXPECT_FALSE(contains(service->output(), "Unable to set auto configure port range")) << service->output();
}

TEST_F(Rsm_service, faulty_settings_keep_the_defaults_and_the_valid_ranges)
{
    // The configurator's settings warning comes when the service asks for
    // the configurators, after its console output has started.
    auto service = start_with(R"({"enabled": true,
        "resource_types": [{"flag": "bogus"}, {"flag": "type_url", "auto_configure_port_ranges": [
            {"host": "*", "minimum": 20, "maximum": 10}, {"host": "*", "minimum": 9000, "maximum": 9010}]}],
        "configurators": [{"id": "keldo::xtn::rsm::Url_configurator", "property_containers": [
            {"type_id": "some::Type", "flags": ["create", "bogus"]}]}]})");
    EXPECT_TRUE(service->wait_for_output(
        "Ignoring unrecognized resource flag 'bogus' in resource manager extension settings of configurator "
        "'keldo::xtn::rsm::Url_configurator' for property container type 'some::Type'."))
        << service->output();
    // Both requests leave out the port. Host '*' gets 9000, the minimum of the valid range that
    // follows the rejected [20, 10], so one bad entry does not discard its neighbours. The range
    // for '*' does not extend to localhost, which still starts at the default 7000.
    const auto a = answers({rpc("query_resource_manager", {"A", "//*", "67585"}),
                            rpc("query_resource_manager", {"A", "//localhost", "67585"})});
    EXPECT_EQ(texts(a[0], "values/resource_id"), std::vector<std::string>{"url://*:9000"});
    EXPECT_EQ(texts(a[1], "values/resource_id"), std::vector<std::string>{"url://localhost:7000"});
    // The settings arrive while the host loads the extension, before its
    // logging is set up: their lines still reach the configured log.
    for (const std::string line :
         {"Resource manager extension: Ignoring unrecognized resource type flag 'bogus' in resource manager "
          "extension settings.",
          "Resource manager extension: Unable to set auto configure port range for host '*' to [20, 10]."})
        EXPECT_TRUE(contains(service->output(), line)) << line << "\n" << service->output();
}

} // namespace
} // namespace keldo::test
