// query-all: a snapshot of a running service (its pipeline with secrets
// masked, its component catalogue with the Support marker, the events of the
// countdown), the same over CURVE, the request ids a fake service sees, and
// what a missing folder or an unreachable service print. The exit code is 0
// throughout.
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/util/app/application_info.h"

#include "support/command_output.h"
#include "support/data/recording_files.h"
#include "support/file_text.h"
#include "support/peers/python_fake_service.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;
using namespace std::chrono_literals;

const std::string secret_type = "keldo::test::plg::Secret_component";
const std::string support_type = "keldo::xtn::support::Support_component";

// Inside single quotes the shell takes everything literally but the single quote, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a filter and returns each result on a line of its own, strings without their JSON quotes
// thanks to -r. No result gives an empty text; an error message of jq is part of the text and so
// shows up in a failed comparison.
std::string jq(const std::string& filter, const fs::path& file)
{
    std::string text;
    for (const auto& line :
         command_output_lines("jq -r " + shell_quoted(filter) + " " + shell_quoted(file.string()) + " 2>&1"))
        text += line + "\n";
    return text;
}

// The path in double quotes, a quote or ampersand inside escaped by an ampersand.
std::string quoted_path(const fs::path& path)
{
    // For example, snap&"shot becomes "snap&&&"shot": the ampersand is doubled and the quote gets
    // one in front.
    std::string quoted = "\"";
    for (char c : path.string())
    {
        if (c == '"' || c == '&')
            quoted += '&';
        quoted += c;
    }
    return quoted + "\"";
}

// There is no space between "at" and the opening quote; the checks compare this text exactly.
std::string stored_at(const fs::path& path)
{
    return "Stored at" + quoted_path(path) + "\n";
}

// The service program as the tool: its own folder, the per-user data given.
class Query_tool
{
  public:
    Query_tool(const fs::path& folder, const fs::path& appdata, std::vector<std::string> arguments)
    {
        // create_directories accepts a folder that exists, so several tools can run one after the
        // other in the same place.
        fs::create_directories(folder);
        // The option goes first, so the control endpoint and the snapshot folder that the tests
        // pass follow it directly.
        arguments.insert(arguments.begin(), "--query-all");
        // APPDATA is given to this process alone and points into the test's folder, so the tool
        // works with the test's user data and not with that of the account.
        process_ = std::make_unique<Service_process>(
            built_program("keldo_system_service"), arguments, folder,
            std::vector<std::pair<std::string, std::string>>{{"APPDATA", appdata.string()}});
    }
    int wait_for_exit() { return process_->wait_for_exit(60s); }
    std::string output() const { return process_->output(); }
    Service_process& process() { return *process_; }

  private:
    std::unique_ptr<Service_process> process_;
};

// Looks for the six lines from 5 down to 0, each ended by its newline; their order and timing are
// not checked.
void expect_countdown(const std::string& output)
{
    for (int n = 5; n >= 0; --n)
        EXPECT_NE(output.find("Wait.. " + std::to_string(n) + "\n"), std::string::npos) << output;
}

// A real service with the test's secret plugin in its component folder. A test calls start()
// itself, so that it can first add plugins or keys, and then points a Query_tool at
// service_.control().
class Query_all_service : public testing::Test
{
  protected:
    void start(std::vector<std::string> extra = {})
    {
        // The folder may already hold plugins that the test put there. copy_file throws if its
        // target exists, so start() can be called once per test.
        fs::create_directories(plugins_);
        fs::copy_file(fs::path(KELDO_TEST_FIXTURE_PLUGIN_DIR) / "keldo_cmp_plg_test_secret.so",
                      plugins_ / "keldo_cmp_plg_test_secret.so");
        // The fixed options go behind the test's own.
        extra.insert(extra.end(),
                     {"--v2-cmp-search-path", plugins_.string(), "--v2-asynchronous-stopping", "off"});
        process_ = service_.start(extra);
    }

    // One component with a secret and an open property, so that a test can tell masking from
    // wiping every value, and a second one that is the Support marker. They take the ids 1 and 2;
    // what a test adds has to use others.
    v1::Pipeline pipeline() const
    {
        v1::Pipeline pipeline;
        pipeline.set_version(3);
        pipeline.mutable_recordingsettings()->set_name("System V2 Pipeline");
        auto& vault = *pipeline.mutable_recordingsettings()->add_pipelinecomponents();
        vault.set_componenttype(secret_type);
        vault.set_id(1);
        vault.set_name("vault");
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"password", "s3cr3t"}, {"label", "open"}})
        {
            auto& property = *vault.add_properties();
            property.set_key(key);
            property.add_values()->set_stringvalue(value);
        }
        auto& support = *pipeline.mutable_recordingsettings()->add_pipelinecomponents();
        support.set_componenttype(support_type);
        support.set_id(2);
        support.set_name("support");
        return pipeline;
    }

    // The order matters: the members below take their paths from this folder, and process_ is
    // destroyed first, so the service is gone before its folder is removed.
    Temporary_folder folder_;
    Controlled_service service_{folder_.path()};
    fs::path plugins_ = folder_.path() / "plugins";
    fs::path appdata_ = folder_.path() / "appdata";
    std::unique_ptr<Service_process> process_;
};

TEST_F(Query_all_service, stores_the_pipeline_with_masked_secrets_the_catalogue_and_the_events)
{
    start();
    Checked_control_requests client(service_.control(), 10000);
    client.set_pipeline(pipeline());
    // The service gathers its catalogue on the first request and answers it empty until then.
    for (int i = 0; i < 100; ++i)
    {
        const auto list = client.request(v1::LIST_PIPELINE_COMPONENTS);
        if (list.response()
                .GetExtension(v1::ListPipelineComponentsResponseMessage::ListPipelineComponentsResponse)
                .pipelinecomponentplugins_size() > 0)
            break;
        std::this_thread::sleep_for(100ms);
    }

    // The ampersand and the quote in the name bring both characters that quoted_path escapes into
    // the tool's output.
    const fs::path snapshot = folder_.path() / "snap&\"shot";
    fs::create_directories(snapshot);
    Query_tool tool(folder_.path() / "tool", appdata_, {service_.control(), snapshot.string()});
    // A pipeline holding the Support marker starts while the tool counts down: its state events arrive.
    ASSERT_TRUE(tool.process().wait_for_output("Wait.. 5", 30s)) << tool.output();
    client.request(v1::START_PIPELINE);
    const auto state = client.request(v1::GET_RUNNING_STATE);
    EXPECT_EQ(
        state.response().GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse).state(),
        v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING);
    EXPECT_EQ(tool.wait_for_exit(), 0) << tool.output();
    // Only after the tool has exited, so the pipeline runs through the rest of the countdown.
    client.request(v1::STOP_PIPELINE);

    const std::string output = tool.output();
    EXPECT_NE(output.find("Ping:  [succes]\n"), std::string::npos) << output;
    // Event lines may come between a label and its result.
    std::size_t succeeded = 0;
    for (auto at = output.find(" [succes]\n"); at != std::string::npos;
         at = output.find(" [succes]\n", at + 1))
        ++succeeded;
    // The result of the ping is one of the four.
    EXPECT_EQ(succeeded, 4u) << output;
    // The filter "empty" parses the file and prints nothing, so not a single line of output means
    // valid JSON; a parse error would arrive through 2>&1.
    for (const char* file : {"pipeline.json", "pipeline_components.json", "events.json"})
    {
        EXPECT_NE(output.find(stored_at(snapshot / file)), std::string::npos) << file << "\n" << output;
        EXPECT_EQ(
            command_output_lines("jq empty " + shell_quoted((snapshot / file).string()) + " 2>&1").size(), 0u)
            << file;
    }
    expect_countdown(output);

    // Searches objects at every depth for the key and prints the first value of each. The
    // comparisons below therefore also show that each key occurs exactly once: a second property
    // would add a second line.
    const auto values = [&](const std::string& key)
    {
        return jq(".. | objects | select(.Key? == \"" + key + "\") | .Values[0].StringValue",
                  snapshot / "pipeline.json");
    };
    EXPECT_EQ(values("password"), "********\n");
    EXPECT_EQ(values("label"), "open\n");
    // Searches the raw text as well, in case the value stands outside the property that the filter
    // reads.
    EXPECT_EQ(read_file(snapshot / "pipeline.json").find("s3cr3t"), std::string::npos);

    // Gives one tab-separated row: display name, first keyword and the number of input and output
    // pipes, which is 0 for both.
    const std::string support = ".. | objects | select(.Name? == \"" + support_type +
                                "\") | [.DisplayName, (.Keywords[0].Id), "
                                "(.InputPipes | length), (.OutputPipes | length)] | @tsv";
    EXPECT_EQ(jq(support, snapshot / "pipeline_components.json"), "Support\tdiscovery_only\t0\t0\n");
    EXPECT_NE(jq(".Events | length", snapshot / "events.json"), "0\n");
}

// Nobody asked the fresh service for its catalogue yet: it answers it empty
// and sends it as events, which the tool waits for before it writes the
// pipeline, so that no secret value reaches any file.
TEST_F(Query_all_service, a_fresh_service_leaves_no_secret_in_any_file)
{
    // The program's own plugins join the test plugin, so secrets of real components are covered as
    // well. They are copied before start(), which launches the service.
    for (const char* plugin : {"keldo_cmp_plg_encryption_decryptor.so", "keldo_cmp_plg_database_writer.so"})
    {
        fs::create_directories(plugins_);
        fs::copy_file(built_program("keldo_plugins") / plugin, plugins_ / plugin);
    }
    start();
    Checked_control_requests client(service_.control(), 10000);
    // The local variable hides the member function from its own initializer, so the call needs
    // this->.
    auto pipeline = this->pipeline();
    // Adds a component with a single text property to the local pipeline. The ids 3 and 4 follow
    // the two that pipeline() uses.
    const auto add = [&](int id, const std::string& type, const std::string& key, const std::string& value)
    {
        auto& component = *pipeline.mutable_recordingsettings()->add_pipelinecomponents();
        component.set_componenttype(type);
        component.set_id(id);
        component.set_name("c" + std::to_string(id));
        auto& property = *component.add_properties();
        property.set_key(key);
        property.add_values()->set_stringvalue(value);
    };
    add(3, "keldo::cmp::plg::encryption::decryptor::Decryptor_component", "private_key", "private-key-4711");
    add(4, "keldo::cmp::plg::database_writer::Database_writer", "connection_parameters",
        "host=db password=db-pass-0815");
    // Unlike the test above, this one sends no LIST_PIPELINE_COMPONENTS of its own; the tool has
    // to be the first to ask.
    client.set_pipeline(pipeline);

    const fs::path snapshot = folder_.path() / "snapshot";
    fs::create_directories(snapshot);
    Query_tool tool(folder_.path() / "tool", appdata_, {service_.control(), snapshot.string()});
    EXPECT_EQ(tool.wait_for_exit(), 0) << tool.output();
    ASSERT_TRUE(fs::exists(snapshot / "pipeline.json")) << tool.output();
    // Goes through whatever the tool wrote, events.json included, since a secret could also get
    // out through an event.
    for (const auto& entry : fs::directory_iterator(snapshot))
    {
        const std::string text = read_file(entry.path());
        for (const char* secret : {"s3cr3t", "private-key-4711", "db-pass-0815"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << entry.path();
    }
    const auto values = [&](const std::string& key)
    {
        return jq(".. | objects | select(.Key? == \"" + key + "\") | .Values[0].StringValue",
                  snapshot / "pipeline.json");
    };
    EXPECT_EQ(values("private_key"), "********\n");
    // The connection string is masked as a whole, its host too, not just the password within it.
    EXPECT_EQ(values("connection_parameters"), "********\n");
    EXPECT_EQ(values("label"), "open\n");
}

TEST_F(Query_all_service, over_curve_with_the_programs_own_option_and_keys)
{
    // The tool finds its user data below APPDATA, which Query_tool sets to appdata_. Its secret
    // key therefore has to lie there, under this machine's identifier, before the tool starts.
    ext::zmq::write_curve_key_file(appdata_ / "Keldo Works" / "keldo_system_service" / "user_data" /
                                       "machines" / util::app::this_machine_identifier() / "keys" /
                                       "curve.priv",
                                   ext::zmq::generate_curve_key_pair().secret_key);
    start({"--v2-ser-net-curve", "on"});
    const fs::path snapshot = folder_.path() / "snapshot";
    fs::create_directories(snapshot);
    // The option for CURVE follows the two positional arguments and is the same that the service
    // was started with.
    Query_tool tool(folder_.path() / "tool", appdata_,
                    {service_.control(), snapshot.string(), "--v2-ser-net-curve", "on"});
    EXPECT_EQ(tool.wait_for_exit(), 0) << tool.output();
    EXPECT_NE(tool.output().find("Ping:  [succes]\n"), std::string::npos) << tool.output();
    EXPECT_TRUE(fs::exists(snapshot / "pipeline.json"));
    EXPECT_TRUE(fs::exists(snapshot / "pipeline_components.json"));

    // Without the option the client speaks in the clear and gets no answer.
    const fs::path plain = folder_.path() / "plain";
    fs::create_directories(plain);
    Query_tool clear(folder_.path() / "clear", appdata_, {service_.control(), plain.string()});
    // The exit code is 0 here as well, so the failure can be told only from the output and the
    // missing file.
    EXPECT_EQ(clear.wait_for_exit(), 0);
    EXPECT_NE(clear.output().find(" [failed]\n"), std::string::npos) << clear.output();
    EXPECT_FALSE(fs::exists(plain / "pipeline.json"));
}

// A service of Debian's python3-zmq that answers every request with a bare
// response to its id and type and publishes a state event meanwhile; it
// prints "request <id> <type>" for each.
class Fake_service
{
  public:
    // Requests are answered on the first port of the pair and events go out on the one after it.
    // "ready" is printed once both sockets are bound, so no tool is started against a fake that is
    // not listening yet.
    Fake_service() : port_(free_loopback_port_pair())
    {
        process_ = std::make_unique<Service_process>(
            "/usr/bin/python3", std::vector<std::string>{"-c", script, control(), std::to_string(port_ + 1)},
            folder_.path());
        EXPECT_TRUE(process_->wait_for_output("ready"));
    }
    std::string control() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    // Strips the prefix: "request 1 58" becomes "1 58".
    std::vector<std::string> requests() const { return lines_after_prefix(process_->output(), "request "); }

  private:
    // Reads and writes just enough of the protobuf wire format to need no generated classes. A
    // varint carries seven bits per byte, lowest first, with the top bit set while more follow:
    // encode(300) gives ac 02. fields() treats whatever is not a varint as length-delimited, which
    // does for the nested request. The answer echoes id and type and has no body. An event is
    // published in each round, so at least every 200 ms: PUB drops what it sends while nobody
    // subscribes, and a later one still reaches the tool.
    static constexpr const char* script = R"(import sys, zmq
def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]; at += 1
        value |= (byte & 0x7f) << shift; shift += 7
        if byte < 0x80:
            return value, at
def fields(data):
    at, found = 0, {}
    while at < len(data):
        key, at = varint(data, at)
        if key & 7 == 0:
            found[key >> 3], at = varint(data, at)
        else:
            length, at = varint(data, at)
            found[key >> 3] = data[at:at + length]; at += length
    return found
def encode(value):
    out = b''
    while True:
        if value < 0x80:
            return out + bytes([value])
        out += bytes([value & 0x7f | 0x80]); value >>= 7
context = zmq.Context()
rep = context.socket(zmq.REP)
pub = context.socket(zmq.PUB)
rep.bind(sys.argv[1])
pub.bind('tcp://127.0.0.1:' + sys.argv[2])
print('ready', flush=True)
while True:
    if rep.poll(200):
        request = fields(fields(rep.recv())[1])
        print('request', request[1], request[2], flush=True)
        body = b'\x08' + encode(request[1]) + b'\x10' + encode(request[2])
        rep.send(b'\x12' + encode(len(body)) + body)
    pub.send(b'\x1a\x02\x08\x32')
)";

    // Declared before process_, so the folder outlives the script that was started in it.
    Temporary_folder folder_;
    int port_;
    std::unique_ptr<Service_process> process_;
};

TEST(Query_all, numbers_its_requests_from_one_and_stores_the_events_it_received)
{
    Fake_service fake;
    Temporary_folder folder;
    // The snapshot goes into the temporary folder itself, beside the tool's own folder and its
    // user data.
    Query_tool tool(folder.path() / "tool", folder.path() / "appdata",
                    {fake.control(), folder.path().string()});
    EXPECT_EQ(tool.wait_for_exit(), 0) << tool.output();
    // Each entry is an id and a type. Exactly four requests are made, in this order, with ids that
    // count up from 1.
    EXPECT_EQ(fake.requests(), (std::vector<std::string>{"1 58", "2 76", "3 55", "4 54"}));
    EXPECT_NE(tool.output().find("received event\n"), std::string::npos);
    // The 50 is the 0x32 that ends the event bytes in the fake's script.
    EXPECT_EQ(jq(".Events[0].Type", folder.path() / "events.json"), "50\n");
    // ResponseTo shows which answer went into which file: the second request gave the pipeline,
    // the third the components.
    EXPECT_EQ(jq(".ResponseTo", folder.path() / "pipeline.json"), "2\n");
    EXPECT_EQ(jq(".ResponseTo", folder.path() / "pipeline_components.json"), "3\n");
}

// A planted link leads no write elsewhere (it is replaced, the file it named
// stays as it was), and a FIFO nobody reads, also one behind a link, neither
// holds the tool nor is replaced: each is named in a line of its own.
TEST(Query_all, writes_no_file_through_a_planted_link_and_refuses_fifos)
{
    Fake_service fake;
    Temporary_folder folder;
    const fs::path snapshot = folder.path() / "snapshot";
    fs::create_directories(snapshot);
    write_text(folder.path() / "victim", "victim");
    // The name the tool writes first is taken by a link to a file with known content, so a write
    // through the link would change that content.
    fs::create_symlink(folder.path() / "victim", snapshot / "pipeline.json");
    ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0600), 0);
    fs::create_symlink(folder.path() / "fifo", snapshot / "pipeline_components.json");
    // Opening a FIFO for writing blocks until somebody reads it, and nobody does here. A tool that
    // simply opened this name, or the link above, would not exit within wait_for_exit().
    ASSERT_EQ(::mkfifo((snapshot / "events.json").c_str(), 0600), 0);
    Query_tool tool(folder.path() / "tool", folder.path() / "appdata", {fake.control(), snapshot.string()});
    EXPECT_EQ(tool.wait_for_exit(), 0) << tool.output();
    const std::string output = tool.output();
    // The old content together with the JSON found under the link's name shows that the tool wrote
    // a new file instead of following the link.
    EXPECT_EQ(read_file(folder.path() / "victim"), "victim");
    EXPECT_EQ(jq(".ResponseTo", snapshot / "pipeline.json"), "2\n");
    EXPECT_NE(output.find(stored_at(snapshot / "pipeline.json")), std::string::npos) << output;
    for (const char* file : {"pipeline_components.json", "events.json"})
    {
        // The path in the message is that of the name in the snapshot folder, not that of the
        // link's target.
        const std::string refused = "Not stored at" + quoted_path(snapshot / file) + ": not a regular file\n";
        EXPECT_NE(output.find(refused), std::string::npos) << file << "\n" << output;
    }
    EXPECT_TRUE(fs::is_symlink(snapshot / "pipeline_components.json"));
    // The type is asked with status(), which does not open the file; reading the FIFO would block
    // the test.
    EXPECT_EQ(fs::status(snapshot / "events.json").type(), fs::file_type::fifo);
}

TEST(Query_all, without_a_folder_sends_nothing_and_counts_down)
{
    Fake_service fake;
    Temporary_folder folder;
    // Two ways to have no folder, one that does not exist and none given at all; both lead to the
    // same message and the same countdown.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {fake.control(), (folder.path() / "missing").string()}, {fake.control()}})
    {
        Query_tool tool(folder.path() / "tool", folder.path() / "appdata", arguments);
        EXPECT_EQ(tool.wait_for_exit(), 0) << tool.output();
        EXPECT_NE(tool.output().find("Folder does not exist\n"), std::string::npos) << tool.output();
        expect_countdown(tool.output());
    }
    // Looked at after both runs while the fake still listens, so not even the ping was sent.
    EXPECT_TRUE(fake.requests().empty());
    // The tool must not create the missing folder either.
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

TEST(Query_all, an_unreachable_service_fails_the_ping_after_ten_seconds)
{
    Temporary_folder folder;
    // Taken before the tool starts, so its start-up counts in and can only lengthen the measured
    // time. The bound below leaves half a second for timer inaccuracy.
    const auto started = std::chrono::steady_clock::now();
    // A port that was just found free, so nothing listens there and no answer can come.
    Query_tool tool(folder.path() / "tool", folder.path() / "appdata",
                    {"tcp://127.0.0.1:" + std::to_string(free_loopback_port()), folder.path().string()});
    EXPECT_EQ(tool.wait_for_exit(), 0) << tool.output();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 9500ms);
    const std::string output = tool.output();
    EXPECT_NE(output.find("Ping: "), std::string::npos);
    EXPECT_NE(output.find(" [failed]\n"), std::string::npos) << output;
    // A failed ping ends the run without the countdown, unlike a missing folder, and no pipeline
    // is stored.
    EXPECT_EQ(output.find("Wait.."), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.path() / "pipeline.json"));
}

} // namespace
} // namespace keldo::test
