// The service program's catalogs and its device discovery end to end: the
// real keldo_system_service on a free loopback port, asked by the independent
// Python client.
#include "support/peers/ip_addresses.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

// The tests start the real service on its own port, hand the client a list of commands and read
// one JSON line back per command, so a result is found by the index of its command. The helpers
// walk from such a line to the body of the response and turn absent members into null or empty
// text. The expected values come from outside the catalog: the addresses of the machine, the
// version output of the program and the recording pipeline. Each test ends by sending SIGTERM and
// expecting exit status 0.
constexpr int device_discovery_started = 60;
constexpr int device_discovery_stopped = 61;

// A Json owns one reference to the root of a parsed line. The json_t pointers that json_object_get
// and json_array_get return are borrowed from that root, so they are valid only while the vector
// of lines lives.
struct Json_deleter
{
    void operator()(json_t* value) const { json_decref(value); }
};
using Json = std::unique_ptr<json_t, Json_deleter>;

// The body of the response in the client's line: the JSON of the response
// extension of that name.
json_t* response_body(json_t* line, const std::string& extension)
{
    // Protobuf's JSON form writes an extension as its full name in square brackets, which is why
    // the key is assembled here. Jansson returns null for a lookup in null, so a line without
    // "json" gives null and not a crash.
    return json_object_get(json_object_get(line, "json"),
                           ("[keldo.pb.controlmessages.v1." + extension + "]").c_str());
}

std::string text_of(json_t* object, const char* key)
{
    // json_string_value gives null for an absent or non-string member, and a std::string must not
    // be built from null. Absent and empty text therefore look the same to the callers.
    const char* text = json_string_value(json_object_get(object, key));
    return text ? text : "";
}

class Catalog_requests : public Controlled_service_test
{
  protected:
    Catalog_requests()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // One parsed JSON line per command.
    std::vector<Json> client(const std::vector<std::string>& commands) const
    {
        // This method hides the one of the base class, so the call below needs the qualified name;
        // without it the method would call itself.
        std::vector<Json> lines;
        for (const auto& line : Controlled_service_test::client(commands))
        {
            json_error_t error;
            lines.emplace_back(json_loads(line.c_str(), 0, &error));
            // A line that does not parse is reported but stays in the vector as null, which keeps
            // the later indexes in step with the commands.
            EXPECT_TRUE(lines.back()) << line;
        }
        return lines;
    }

    static bool found(const Json& line) { return json_is_true(json_object_get(line.get(), "found")); }
};

TEST_F(Catalog_requests, the_system_catalog_lists_the_interfaces_and_addresses_that_iproute2_shows)
{
    auto service = start();
    // The command carries the request type and then the id: type 85 with id 1, so the answer must
    // say response_to 1.
    const auto lines = client({"request:85:1"});
    ASSERT_TRUE(lines[0]);
    EXPECT_EQ(json_integer_value(json_object_get(lines[0].get(), "response_to")), 1);
    EXPECT_EQ(json_array_size(json_object_get(lines[0].get(), "errors")), 0u);
    json_t* catalog = json_object_get(
        response_body(lines[0].get(), "GetSystemCatalogResponseMessage.GetSystemCatalogResponse"), "Catalog");
    ASSERT_TRUE(catalog) << json_dumps(lines[0].get(), 0);
    EXPECT_EQ(text_of(catalog, "name"), "system-catalog");
    EXPECT_EQ(text_of(catalog, "system_name"), "System_v2_dusty_delta");
    EXPECT_FALSE(text_of(catalog, "hardware_id").empty());
    // The version output names the same build, with the commit's first nine digits.
    json_t* build = json_object_get(catalog, "sdk_version");
    const std::string commit = text_of(build, "commit_id");
    EXPECT_EQ(commit.size(), 40u);
    // In a folder of its own: the output file lies in the working folder.
    fs::create_directories(folder_.path() / "version");
    Service_process version(built_program("keldo_system_service"), {"--sdk-version"},
                            folder_.path() / "version", {{"APPDATA", (folder_.path() / "appdata").string()}});
    EXPECT_EQ(version.wait_for_exit(), 0);
    EXPECT_NE(version.output().find("Branch " + text_of(build, "branch") + ", commit " + commit.substr(0, 9) +
                                    ", " + text_of(build, "commit_date") + "."),
              std::string::npos)
        << version.output();

    // Sets keyed by display name make the comparison independent of the order in which either side
    // lists interfaces and addresses.
    std::map<std::string, std::set<std::string>> listed;
    std::size_t i = 0;
    json_t* interface = nullptr;
    json_array_foreach(json_object_get(catalog, "NetworkInterfaces"), i, interface)
    {
        // The subscript creates the entry even if no address follows, so an interface without IPv4
        // is still compared, with an empty set.
        auto& addresses = listed[text_of(interface, "display_name")];
        std::size_t j = 0;
        json_t* address = nullptr;
        json_array_foreach(json_object_get(interface, "addresses"), j, address)
        {
            if (!text_of(address, "ip4").empty())
                addresses.insert(text_of(address, "ip4"));
        }
    }
    const auto expected = ip_ipv4_addresses();
    // Two empty maps would be equal, so the test insists that there is something to compare.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(listed, expected);

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Catalog_requests, the_output_catalog_of_the_running_recording_pipeline_lists_its_two_file_writers)
{
    fs::create_directories(folder_.path() / "recordings");
    auto service = start({"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR});
    const auto lines =
        client({"request:56:1", "set_pipeline:2:" + (built_program("pipelines") / "recording.kdp").string(),
                state_event(Pipeline_state::initialized, 20), "request:50:3",
                state_event(Pipeline_state::running, 20), "request:56:4"});
    const auto entries_of = [](const Json& line)
    {
        return json_object_get(
            json_object_get(
                response_body(line.get(), "GetOutputCatalogResponseMessage.GetOutputCatalogResponse"),
                "Catalog"),
            "Entries");
    };
    // Before a pipeline is set the catalog is empty.
    EXPECT_EQ(json_array_size(entries_of(lines[0])), 0u);
    EXPECT_TRUE(found(lines[2])) << json_dumps(lines[2].get(), 0);
    EXPECT_TRUE(found(lines[4])) << json_dumps(lines[4].get(), 0) << service->output();

    json_t* entries = entries_of(lines[5]);
    ASSERT_EQ(json_array_size(entries), 2u) << json_dumps(lines[5].get(), 0);
    // The canonical path is absolute and keeps its leading slash, so /tmp/x/recordings gives
    // "keldo:/location//tmp/x/recordings".
    const std::string location =
        "keldo:/location/" + fs::weakly_canonical(folder_.path() / "recordings").string();
    // Entries are compared by position, so the catalog must list the plain writer before the
    // checksum writer.
    const std::vector<std::pair<std::string, std::string>> writers = {{"writer", "signal"},
                                                                      {"sha256_writer", "signal_sha256"}};
    for (std::size_t i = 0; i < writers.size(); ++i)
    {
        json_t* entry = json_array_get(entries, i);
        SCOPED_TRACE(writers[i].first);
        EXPECT_EQ(text_of(entry, "Name"), writers[i].first);
        EXPECT_EQ(text_of(entry, "Url"), location);
        EXPECT_EQ(text_of(entry, "Direction"), "OUTGOING");
        json_t* option = json_array_get(json_object_get(entry, "Options"), 0);
        EXPECT_EQ(text_of(option, "Key"), "filename_stem");
        EXPECT_EQ(text_of(option, "Value"), writers[i].second);
        // The signal generator feeds both; the clock before it has no branch.
        json_t* grabbers = json_object_get(entry, "Grabbers");
        ASSERT_EQ(json_array_size(grabbers), 1u);
        EXPECT_EQ(text_of(json_array_get(grabbers, 0), "Name"), "signal");
        EXPECT_EQ(text_of(json_array_get(grabbers, 0), "Type"), "keldo::cmp::msg::Signal_generator");
        EXPECT_EQ(json_integer_value(json_object_get(json_array_get(grabbers, 0), "DistanceToEntry")), 1);
    }

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST_F(Catalog_requests, discover_devices_is_confirmed_at_once_and_the_sweep_is_framed_by_its_events)
{
    auto service = start();
    // The waits stand in the order of the sweep: its start within 10, then its end within 60.
    const auto lines =
        client({"request:54:1", "wait_event:" + std::to_string(device_discovery_started) + ":10",
                // A sweep reads every GStreamer plugin's elements: slow on a loaded machine.
                "wait_event:" + std::to_string(device_discovery_stopped) + ":60"});
    ASSERT_TRUE(lines[0]);
    EXPECT_EQ(json_integer_value(json_object_get(lines[0].get(), "response_to")), 1);
    EXPECT_EQ(json_integer_value(json_object_get(lines[0].get(), "type")), 54);
    EXPECT_EQ(json_array_size(json_object_get(lines[0].get(), "errors")), 0u);
    EXPECT_TRUE(found(lines[1]));
    EXPECT_TRUE(found(lines[2]));
    EXPECT_TRUE(service->wait_for_output("Finished device discovery.")) << service->output();

    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test
