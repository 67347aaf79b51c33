// The control extension's runnables in the test's process: the factory's
// endpoint and runnables, the pipeline choices, the requests the pipeline
// control runnable sends to a fake Python control service, and the file
// access runnable's allow-list.
#include "control_extension.h"
#include "control_io_runnable.h"
#include "control_runnable.h"

#include "keldo/exception.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/lyr/program_option.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/util/app/application_info.h"

#include "support/file_text.h"
#include "support/peers/python_fake_service.h"
#include "support/service/controlled_service.h"
#include "support/special_files.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/program_options.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <chrono>
#include <sstream>
#include <thread>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = pb::controlmessages::v1;
namespace bpo = boost::program_options;
using xtn::control::Control_io_runnable;
using xtn::control::Control_runnable;
using xtn::control::Control_runnable_factory;

// One RPC request handed to the runnable as the service would; its one response.
template <typename Runnable>
pbc::RPCResponse call(Runnable& runnable, const std::string& method, const std::vector<std::string>& args)
{
    // One message object carries both directions: process_rpc takes it, and the answer is read
    // back from its response part below. No test checks the ids 7 and 1 in an answer.
    pbc::MessageBase message;
    message.mutable_request()->set_id(7);
    message.mutable_request()->set_type(pbc::REMOTE_PROCEDURE_CALL);
    auto& body = *message.mutable_request()->MutableExtension(pbc::RPCRequestMessage::RPCRequest);
    body.set_recipient(runnable.rpc_id());
    auto& request = *body.add_requests();
    request.set_id(1);
    request.set_method(method);
    for (const auto& arg : args)
        request.add_args(arg);
    runnable.process_rpc(message);
    const auto& responses = message.response().GetExtension(pbc::RPCResponseMessage::RPCResponse);
    // ASSERT_EQ cannot be used in a function that returns a value, so a wrong count marks the test
    // as failed and the call goes on. Without a response an empty RPCResponse comes back, which
    // keeps response(0) from being read out of range.
    EXPECT_EQ(responses.response_size(), 1);
    return responses.response_size() ? responses.response(0) : pbc::RPCResponse();
}

// Joins the string values of each property that carries the key, in the order of the response. An
// empty result can mean that the key is absent or that it has no values.
std::vector<std::string> values_of(const pbc::RPCResponse& response, const std::string& key)
{
    std::vector<std::string> values;
    for (const auto& property : response.propertyvalues())
        if (property.key() == key)
            for (const auto& value : property.values())
                values.push_back(value.stringvalue());
    return values;
}

// Keeps the order of the response, unlike method_names, so a comparison with this result also
// fixes the order of the properties.
std::vector<std::string> definition_ids(const pbc::RPCResponse& response)
{
    std::vector<std::string> ids;
    for (const auto& definition : response.properties())
        ids.push_back(definition.id());
    return ids;
}

std::vector<std::string> method_names(const pbc::RPCResponse& response)
{
    std::vector<std::string> names;
    for (const auto& method : response.methoddescriptions())
        names.push_back(method.name());
    std::sort(names.begin(), names.end());
    return names;
}

bpo::variables_map parsed(const std::vector<std::string>& arguments)
{
    bpo::options_description options;
    lyr::msg::system_v2::ser_net_url_option().add_to(lyr::Option_registrar(options));
    // parse_command_line skips the first element as the program name; without this entry the first
    // real argument would be lost.
    std::vector<const char*> argv{"program"};
    for (const auto& a : arguments)
        argv.push_back(a.c_str());
    bpo::variables_map variables;
    bpo::store(bpo::parse_command_line(static_cast<int>(argv.size()), argv.data(), options), variables);
    return variables;
}

TEST(Control_runnable_factory, endpoint_runnables_and_search_folder)
{
    const auto info = std::make_shared<util::app::Application_info>("/opt/keldo/bin/keldo_system_service");
    const struct
    {
        std::vector<std::string> arguments;
        std::string endpoint;
    } cases[] = {
        {{}, "tcp://localhost:12345"},
        {{"--v2-ser-net-url", "tcp://*:5000"}, "tcp://localhost:5000"},
        {{"--v2-ser-net-url", "tcp://192.168.4.2:5000"}, "tcp://192.168.4.2:5000"},
    };
    for (const auto& c : cases)
    {
        Control_runnable_factory factory;
        factory.process_options(parsed(c.arguments), info);
        EXPECT_EQ(factory.endpoint(), c.endpoint);
        EXPECT_EQ(factory.count(), 2u);
        const auto control = std::dynamic_pointer_cast<Control_runnable>(factory.create(0));
        ASSERT_TRUE(control);
        EXPECT_EQ(control->endpoint(), c.endpoint);
        EXPECT_TRUE(std::dynamic_pointer_cast<Control_io_runnable>(factory.create(1)));
        // Valid indexes are 0 and 1; an index equal to count() gives an empty pointer rather than
        // an exception.
        EXPECT_FALSE(factory.create(2));
    }
    Control_runnable_factory factory;
    EXPECT_THROW(factory.process_options(parsed({}), nullptr), Invalid_pointer);
}

TEST(Make_pipeline_choices, one_entry_per_path_named_by_its_stem)
{
    // Both paths have the stem run, so the names repeat and the full path in the description tells
    // the entries apart. The choices are rejected when a whole path repeats or when there is none
    // at all.
    const auto choices = xtn::control::make_pipeline_choices({"/a/run.kdp", "/b/run.kdp"});
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices.entries()[0].name.str(), "run");
    EXPECT_EQ(choices.entries()[1].name.str(), "run");
    EXPECT_EQ(choices.entries()[1].description.str(), "/b/run.kdp");
    EXPECT_THROW(xtn::control::make_pipeline_choices({"/a/run.kdp", "/a/run.kdp"}),
                 cmp::Bad_property_value_list);
    EXPECT_THROW(xtn::control::make_pipeline_choices({}), cmp::Bad_property_value_list);
}

// Each test gets its own folder tree, fake service and started runnable. The members are built in
// the order of their declaration before the constructor body runs, and destroyed in reverse, so
// the runnable goes before the service it talks to and the folder goes last.
class Pipeline_control : public ::testing::Test
{
  protected:
    Pipeline_control()
    {
        ext::zmq::set_control_server_key(std::nullopt);
        fs::create_directories(folder.path() / "pipelines" / "more");
        pipeline.set_title("Test pipeline");
        EXPECT_TRUE(
            pb::controlmessages::write_pipeline_file(pipeline, folder.path() / "pipelines" / "a.kdp"));
        EXPECT_TRUE(pb::controlmessages::write_pipeline_file(pipeline,
                                                             folder.path() / "pipelines" / "more" / "b.kdp"));
        write_text(folder.path() / "pipelines" / "notes.txt", "not a pipeline");
        // The absent folder is listed first: it must not stop the search of the next one. The
        // search goes down into subfolders, so a.kdp and more/b.kdp count as two files and
        // notes.txt as none.
        runnable->add_search_directories(
            {(folder.path() / "absent").string(), (folder.path() / "pipelines").string()});
        runnable->start();
    }

    // The requests the fake service received, decoded.
    std::vector<pbc::MessageBase> received(std::size_t count) const
    {
        // Polls up to 200 times with 25 ms between, about 5 seconds, because requests arrive in
        // their own time. It returns whatever is there by then, which may be fewer or more than
        // count, so the callers check the size before they index.
        std::vector<pbc::MessageBase> messages;
        for (int i = 0; i < 200 && service.requests().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        for (const auto& hex : service.requests())
        {
            // Each request is hex text with two digits for a byte: "0a01" becomes the bytes 10 and
            // 1. The bound i + 1 < size keeps substr on whole pairs.
            std::string bytes;
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
            messages.emplace_back().ParseFromString(bytes);
        }
        return messages;
    }

    Temporary_folder folder;
    pbc::Pipeline pipeline;
    // Declared before the service and the runnable because both initializers read it; moved below
    // them, it would be used uninitialized.
    int port = free_loopback_port_pair();
    Python_fake_service service{KELDO_TEST_PYTHON, "tcp://127.0.0.1:" + std::to_string(port), port};
    std::shared_ptr<Control_runnable> runnable =
        std::make_shared<Control_runnable>("tcp://127.0.0.1:" + std::to_string(port));
};

TEST_F(Pipeline_control, offers_the_pipeline_files_found_and_the_standard_methods)
{
    EXPECT_EQ(runnable->pipeline_files().size(), 2u);
    const auto capabilities = call(*runnable, "get_capabilities", {});
    EXPECT_EQ(definition_ids(capabilities),
              (std::vector<std::string>{"pipeline_action", "set_pipeline", "get_pipeline"}));
    EXPECT_EQ(method_names(capabilities), (std::vector<std::string>{"get", "get_capabilities", "set"}));
    ASSERT_EQ(capabilities.properties_size(), 3);
    // Property 1 is set_pipeline in the order checked above, and its two valid values match the
    // two pipeline files found.
    EXPECT_EQ(capabilities.properties(1).validvalues_size(), 2);
    EXPECT_EQ(call(*runnable, "other", {}).errors(0).find("Unhandled RPC method.") != std::string::npos,
              true);
    // A single argument does nothing at all.
    const auto nothing = call(*runnable, "set", {"pipeline_action"});
    EXPECT_EQ(nothing.propertyvalues_size() + nothing.errors_size(), 0);
}

// The ids count the requests that were posted: start takes 1, stop takes 2 and the valid
// set_pipeline takes 3.
TEST_F(Pipeline_control, posts_start_stop_and_set_pipeline_with_counted_ids)
{
    const auto started = call(*runnable, "set", {"pipeline_action", "start"});
    EXPECT_EQ(values_of(started, "pipeline_action"), std::vector<std::string>{"start"});
    // Waiting for each request before sending the next keeps the arrival order known, on which the
    // indexes into messages below rely.
    ASSERT_EQ(received(1).size(), 1u);
    call(*runnable, "set", {"pipeline_action", "stop"});
    ASSERT_EQ(received(2).size(), 2u);
    // The file does not exist, so no request goes out and no id is spent. Otherwise the third
    // message would not be the one with id 3 that carries the title of a.kdp.
    call(*runnable, "set", {"set_pipeline", (folder.path() / "absent.kdp").string()});
    call(*runnable, "set", {"set_pipeline", (folder.path() / "pipelines" / "a.kdp").string()});
    const auto messages = received(3);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].request().id(), 1);
    EXPECT_EQ(messages[0].request().type(), pbc::START_PIPELINE);
    EXPECT_EQ(messages[1].request().id(), 2);
    EXPECT_EQ(messages[1].request().type(), pbc::STOP_PIPELINE);
    EXPECT_EQ(messages[2].request().id(), 3);
    EXPECT_EQ(messages[2].request().type(), pbc::SET_PIPELINE);
    EXPECT_EQ(messages[2]
                  .request()
                  .GetExtension(pbc::SetPipelineRequestMessage::SetPipelineRequest)
                  .pipeline()
                  .title(),
              "Test pipeline");
}

TEST_F(Pipeline_control, get_pipeline_answers_the_file_as_one_line_of_json)
{
    // The request names get_pipeline, but the answer comes under the key pipeline. Reading it back
    // below shows that it is still well-formed JSON as a single line.
    const auto answer =
        call(*runnable, "set", {"get_pipeline", (folder.path() / "pipelines" / "a.kdp").string()});
    const auto json = values_of(answer, "pipeline");
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0].find('\n'), std::string::npos);
    boost::property_tree::ptree tree;
    std::istringstream in(json[0]);
    boost::property_tree::read_json(in, tree);
    EXPECT_EQ(tree.get<std::string>("Title"), "Test pipeline");
    EXPECT_TRUE(values_of(call(*runnable, "set", {"get_pipeline", "/absent.kdp"}), "pipeline").empty());
}

// The runnable is built without settings, so a test calls configure before set: it hands over the
// settings and then starts the runnable.
class File_access : public ::testing::Test
{
  protected:
    void configure(const std::string& settings_json)
    {
        boost::property_tree::ptree settings;
        std::istringstream in(settings_json);
        boost::property_tree::read_json(in, settings);
        runnable.set_settings(settings);
        runnable.start();
    }
    // The arguments count from 0: the property action, the verb read or write, the path, and for a
    // write the content at index 3.
    pbc::RPCResponse set(const std::vector<std::string>& args) { return call(runnable, "set", args); }

    Temporary_folder folder;
    fs::path file = folder.path() / "settings.ini";
    Control_io_runnable runnable;
};

TEST_F(File_access, reads_and_writes_only_as_the_listed_letters_allow)
{
    const fs::path read_only = folder.path() / "r.txt";
    const fs::path writable = folder.path() / "w.txt";
    const fs::path both = folder.path() / "rw.txt";
    const fs::path none = folder.path() / "x.txt";
    for (const auto& f : {read_only, writable, both, none})
        write_text(f, "old");
    // A later entry for the same path replaces the earlier one: w.txt is listed with r and then w,
    // and ends up writable but not readable. To get both, one entry has to say rw, as for rw.txt.
    // The letter x grants nothing, and the entry without a permission does not spoil the others.
    configure(R"({"io": {"enabled": true, "paths": [
        {"path": ")" +
              read_only.string() + R"(", "permission": "r"},
        {"path": ")" +
              writable.string() + R"(", "permission": "r"},
        {"path": ")" +
              writable.string() + R"(", "permission": "w"},
        {"path": ")" +
              both.string() + R"(", "permission": "rw"},
        {"path": ")" +
              none.string() + R"(", "permission": "x"},
        {"path": "no permission"}]}})");
    const struct
    {
        fs::path path;
        bool readable;
        bool writes;
    } cases[] = {{read_only, true, false}, {writable, false, true}, {both, true, true}, {none, false, false}};
    for (const auto& c : cases)
    {
        // The read comes before the write, so a readable file still answers old. A refusal shows
        // as missing data without an error, and a refused write looks error-free as well, which is
        // why the file itself is compared afterwards.
        const auto read = set({"action", "read", c.path.string()});
        EXPECT_EQ(values_of(read, "data"),
                  c.readable ? std::vector<std::string>{"old"} : std::vector<std::string>{})
            << c.path;
        EXPECT_EQ(read.errors_size(), 0);
        const auto written = set({"action", "write", c.path.string(), "new"});
        EXPECT_EQ(written.errors_size(), 0);
        EXPECT_EQ(file_text(c.path), c.writes ? "new" : "old") << c.path;
    }
    // Another letter case is another path: refused without a word.
    std::string upper = both.string();
    upper.back() = 'T';
    EXPECT_TRUE(values_of(set({"action", "read", upper}), "data").empty());

    // The path is listed with rw, so the error is about the arguments: with the content left out,
    // the indexes end at 2 and index 3 is asked for.
    const auto missing = set({"action", "write", both.string()});
    ASSERT_EQ(missing.errors_size(), 1);
    EXPECT_NE(missing.errors(0).find("No arg with index 3."), std::string::npos) << missing.errors(0);
}

TEST_F(File_access, a_write_that_fails_is_reported_and_keeps_the_old_content)
{
    const fs::path listed_folder = folder.path() / "a folder";
    // A folder that is not empty can neither be opened for writing nor be replaced by renaming a
    // file onto it, so the write itself fails. The path is listed with rw, which rules out the
    // permission as the cause.
    fs::create_directories(listed_folder / "inside");
    configure(R"({"io": {"paths": [{"path": ")" + listed_folder.string() + R"(", "permission": "rw"}]}})");
    const auto written = set({"action", "write", listed_folder.string(), "new"});
    ASSERT_EQ(written.errors_size(), 1);
    EXPECT_NE(written.errors(0).find("Cannot write '" + listed_folder.string() + "'"), std::string::npos)
        << written.errors(0);
    EXPECT_TRUE(fs::is_directory(listed_folder / "inside"));
}

// A listed path that links to a FIFO stands for the FIFO: a write goes into
// it (the link stays a link, no regular file takes its place), and a read is
// refused at once instead of waiting for a writer.
TEST_F(File_access, a_listed_link_to_a_fifo_is_written_in_place_and_never_read)
{
    // Opening a FIFO for writing blocks or fails while nobody reads it, so the reading side is set
    // up before the write.
    Read_fifo fifo(folder.path() / "fifo");
    const fs::path link = folder.path() / "link";
    fs::create_symlink(folder.path() / "fifo", link);
    configure(R"({"io": {"paths": [{"path": ")" + link.string() + R"(", "permission": "rw"}]}})");
    const auto written = set({"action", "write", link.string(), "content"});
    EXPECT_EQ(written.errors_size(), 0);
    EXPECT_TRUE(is_link(link));
    EXPECT_EQ(fifo.received(7), "content");
    const auto read = set({"action", "read", link.string()});
    // The listed rights would allow the read; the kind of file stops it, and the message names the
    // link that was asked for, not the FIFO behind it.
    ASSERT_EQ(read.errors_size(), 1);
    EXPECT_NE(read.errors(0).find("Cannot read '" + link.string() + "': is not a regular file."),
              std::string::npos)
        << read.errors(0);
    EXPECT_TRUE(values_of(read, "data").empty());
}

TEST_F(File_access, without_listed_files_nothing_is_offered)
{
    // Covers empty settings and io enabled without paths. In both, even get_capabilities goes
    // unhandled, so a client gets an error rather than an empty list of properties.
    for (const std::string settings : {R"({})", R"({"io": {"enabled": true}})"})
    {
        Control_io_runnable plain;
        boost::property_tree::ptree tree;
        std::istringstream in(settings);
        boost::property_tree::read_json(in, tree);
        plain.set_settings(tree);
        plain.start();
        const auto answer = call(plain, "get_capabilities", {});
        ASSERT_EQ(answer.errors_size(), 1) << settings;
        EXPECT_NE(answer.errors(0).find("Unhandled RPC method."), std::string::npos);
    }
}

} // namespace
} // namespace keldo::test
