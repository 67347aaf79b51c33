// Bytes that our code writes, compared with what two independent encoders make
// of the same message in text form: protoc --encode and python3-protobuf.
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include "support/temporary_folder.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
namespace cm = keldo::pb::controlmessages;
using google::protobuf::Message;

// Relative to the proto root, where protoc is started. This one file is enough for every case,
// because protoc also finds types that come in through imports, such as Pipeline.
const char* const schema = "keldo/pb/controlmessages/v1/ControlMessages.proto";

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened yields an empty string rather than an error, so the caller notices through its
// comparison.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of the statement. A process started by the
// next statement therefore finds the complete file.
void write_file(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The command goes through the shell, which the callers need for cd, && and the redirections. The
// result is the raw status of std::system, whose layout depends on the platform, so callers
// compare it with 0 and nothing else.
int run(const std::string& command)
{
    return std::system(command.c_str());
}

// Text form -> bytes, by protoc and by Python, each in its own folder.
class Independent_encoders
{
  public:
    // Prepares what python() needs: the generated modules and a small script. protoc() needs no
    // preparation beyond the folder, which exists already because members are constructed before
    // this body runs.
    Independent_encoders()
    {
        const auto gen = folder_.path() / "python";
        // protoc does not create the target of --python_out itself, so the folder has to exist
        // before the command runs.
        std::filesystem::create_directory(gen);
        std::string files;
        // A generated module imports the modules of the schemas it depends on, so the whole folder
        // is translated, not just ControlMessages.proto. The names are given relative to the proto
        // root to agree with "-I ."; the unspecified order of the directory listing does not
        // matter.
        for (const auto& entry : std::filesystem::directory_iterator(std::string(KELDO_TEST_PROTO_ROOT) +
                                                                     "/keldo/pb/controlmessages/v1"))
            if (entry.path().extension() == ".proto")
                files += " keldo/pb/controlmessages/v1/" + entry.path().filename().string();
        // The outcome is kept instead of checked here, so a failure is reported by python(), the
        // one method that depends on it.
        python_ready_ =
            run("cd " KELDO_TEST_PROTO_ROOT " && " KELDO_TEST_PROTOC " -I . --python_out=" + gen.string() +
                files) == 0;
        // Arguments: module folder, full type name, text file, output file. The folder has to
        // enter sys.path before the import, and that import registers the schema and its
        // dependencies, so that GetSymbol can find the type by name. SerializeToString raises when
        // a required field is missing, which ends the script with a non-zero status. The raw
        // string starts its lines at column 0 because indentation has meaning in Python.
        write_file(folder_.path() / "encode.py", R"(import sys
sys.path.insert(0, sys.argv[1])
from google.protobuf import symbol_database, text_format
import keldo.pb.controlmessages.v1.ControlMessages_pb2
message = symbol_database.Default().GetSymbol(sys.argv[2])()
with open(sys.argv[3]) as f:
    text_format.Parse(f.read(), message)
with open(sys.argv[4], 'wb') as f:
    f.write(message.SerializeToString())
)");
    }

    // Feeds the text to protoc's standard input and collects the bytes from its standard output. A
    // further call on the same object overwrites both files, so the result is read back before
    // returning.
    std::string protoc(const std::string& type, const std::string& text)
    {
        const auto in = folder_.path() / "protoc.txt";
        const auto out = folder_.path() / "protoc.bin";
        write_file(in, text);
        // The shell changes directory first, so the two redirected paths have to be absolute;
        // relative ones would be resolved against the proto root.
        const auto rc = run("cd " KELDO_TEST_PROTO_ROOT " && " KELDO_TEST_PROTOC " -I . --encode=" + type +
                            " " + schema + " < " + in.string() + " > " + out.string());
        // ASSERT works only in functions that return void, so a failure is recorded here and the
        // method goes on to return whatever was written.
        EXPECT_EQ(rc, 0) << "protoc could not encode:\n" << text;
        return read_file(out);
    }

    std::string python(const std::string& type, const std::string& text)
    {
        EXPECT_TRUE(python_ready_);
        const auto in = folder_.path() / "python.txt";
        const auto out = folder_.path() / "python.bin";
        write_file(in, text);
        // No change of directory is needed here: the schemas are already Python modules, found
        // through the folder passed as first argument.
        const auto rc =
            run(std::string(KELDO_TEST_PYTHON) + " " + (folder_.path() / "encode.py").string() + " " +
                (folder_.path() / "python").string() + " " + type + " " + in.string() + " " + out.string());
        EXPECT_EQ(rc, 0) << "python could not encode:\n" << text;
        return read_file(out);
    }

  private:
    // Shared by both encoders, whose files are kept apart by the prefixes "protoc" and "python".
    keldo::test::Temporary_folder folder_;
    bool python_ready_ = false;
};

// One message described twice, as protobuf text and as C++ code. Both have to be changed together,
// since the test demands equal bytes from them. The order of fields in the text is free, because
// the encoders write by field number.
struct Wire_case
{
    const char* name;
    const char* type;
    const char* text;
    // Returns the base class so that one table can hold different message types; the test goes on
    // through reflection and virtual calls.
    std::function<std::unique_ptr<Message>()> build;
    // The bytes worked out by hand from the field numbers, where given.
    const char* hex = nullptr;
};

void PrintTo(const Wire_case& c, std::ostream* out)
{
    *out << c.name;
}

// Two digits make one byte, so "92" becomes 146. An odd digit at the end is dropped, and std::stoi
// throws when a pair does not start with a hex digit.
std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The version is set first but written last, as output follows the field numbers. In the expected
// hex, 12 is field 2 with length 0x14 = 20, holding 0a 12 (field 1, 18 characters) and the name;
// 18 03 is field 3 with value 3.
std::unique_ptr<Message> empty_system_v2_pipeline()
{
    auto pipeline = std::make_unique<v1::Pipeline>();
    pipeline->set_version(3);
    pipeline->mutable_recordingsettings()->set_name("System V2 Pipeline");
    return pipeline;
}

// Returns the concrete type, so callers can still add a body or a response before handing it on as
// a Message. An id of 0 counts as set and is written, which rpc_request relies on.
std::unique_ptr<v1::MessageBase> request(int id, v1::MessageType type)
{
    auto message = std::make_unique<v1::MessageBase>();
    message->mutable_request()->set_id(id);
    message->mutable_request()->set_type(type);
    return message;
}

std::unique_ptr<Message> ping_request()
{
    return request(7, v1::PING);
}

// make_response leaves the request in place and adds a response that repeats its id and type. The
// expected bytes show the symmetry: 0a 04 and 12 04 open fields 1 and 2 with four bytes each, and
// both hold 08 07 (id 7) and 10 3a (type 58).
std::unique_ptr<Message> ping_response()
{
    auto message = request(7, v1::PING);
    cm::make_response(*message);
    return message;
}

// In the expected hex, 1a 09 is field 3 of the envelope with nine bytes. 08 32 is the type, 50.
// The tag 92 03 decodes to 0x12 + 3 * 128 = 402, which is field 50 with a length, here 4. Then
// follow state 2 and recording state 3.
std::unique_ptr<Message> pipeline_state_event()
{
    auto message = std::make_unique<v1::MessageBase>();
    auto& event = *message->add_events();
    event.set_type(v1::events::NEW_PIPELINE_STATE);
    event.mutable_newpipelinestateevent()->set_state(
        v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_INITIALIZED);
    event.mutable_newpipelinestateevent()->set_recordingstate(
        v1::events::NewPipelineStateEventMessage::RECORDINGSTATE_STOPPED);
    return message;
}

// Two events share one envelope and keep the order in which they were added. The second has a type
// but no body, so absent bodies are covered as well.
std::unique_ptr<Message> log_and_shutdown_events()
{
    auto message = std::make_unique<v1::MessageBase>();
    auto& log = *message->add_events();
    log.set_type(v1::events::LOG_MESSAGE);
    log.mutable_logmessageevent()->set_message("Pipeline set.");
    log.mutable_logmessageevent()->set_severity(v1::events::LogMessageEventMessage::SEV_WARNING);
    log.mutable_logmessageevent()->set_multiplicity(5);
    message->add_events()->set_type(v1::events::SHUTTING_DOWN);
    return message;
}

std::unique_ptr<Message> set_pipeline_request()
{
    auto message = request(1, v1::SET_PIPELINE);
    // MutableExtension creates the request body on first use. The references taken from here on
    // point into the message, which owns every part. They stay usable until the function returns,
    // as returning moves the pointer and not the message.
    auto& pipeline = *message->mutable_request()
                          ->MutableExtension(v1::SetPipelineRequestMessage::SetPipelineRequest)
                          ->mutable_pipeline();
    pipeline.set_version(3);
    pipeline.set_title("Clock");
    auto& settings = *pipeline.mutable_recordingsettings();
    settings.set_name("System V2 Pipeline");
    auto& input = *settings.add_pipelineinputpipes();
    // Setting 0 makes the field present, so it is written, and the text form has to name it too.
    // The same goes for the connection's order further down.
    input.set_id(0);
    input.set_name("in");
    auto& component = *settings.add_pipelinecomponents();
    component.set_componenttype("keldo::cmp::msg::Clock_component");
    component.set_id(1);
    component.set_name("clock");
    auto& property = *component.add_properties();
    property.set_key("period");
    property.add_values()->set_stringvalue("0.5");
    auto& attribute = *property.add_valuesattributes();
    attribute.set_key("configurator");
    attribute.add_values("stream");
    auto& layout = *component.mutable_layout();
    layout.mutable_location()->set_x(-10);
    layout.mutable_location()->set_y(20);
    layout.mutable_size()->set_width(130);
    layout.mutable_size()->set_height(130);
    auto& output = *settings.add_pipelineoutputpipes();
    output.set_id(2);
    output.set_name("out");
    auto& connection = *settings.add_pipelinecomponentconnections();
    connection.set_fromid(1);
    connection.set_toid(2);
    connection.set_order(0);
    connection.set_threadmode(v1::PipelineComponentConnection::MULTI_THREADED);
    connection.set_frompipeid("output");
    return message;
}

std::unique_ptr<Message> running_state_response()
{
    auto message = request(3, v1::GET_RUNNING_STATE);
    // The response header returned by make_response belongs to the message, so a body added
    // through this reference travels with it.
    auto& body = *cm::make_response(*message).MutableExtension(
        v1::GetRunningStateResponseMessage::GetRunningStateResponse);
    body.set_state(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING);
    body.set_recordingstate(v1::GetRunningStateResponseMessage::RECORDINGSTATE_PAUSED);
    return message;
}

std::unique_ptr<Message> rpc_request()
{
    auto message = request(0, v1::REMOTE_PROCEDURE_CALL);
    auto& body = *message->mutable_request()->MutableExtension(v1::RPCRequestMessage::RPCRequest);
    // The recipient is set first here and comes last in the text form; neither order reaches the
    // wire.
    body.set_recipient("camera");
    auto& first = *body.add_requests();
    first.set_id(4);
    first.set_method("get");
    first.add_args("exposure");
    // A second entry with nothing but an id shows that unset fields leave no trace in the bytes.
    body.add_requests()->set_id(5);
    return message;
}

std::unique_ptr<Message> connection_statistics_response()
{
    auto message = request(9, v1::GET_CONNECTION_STATISTICS);
    auto& body = *cm::make_response(*message).MutableExtension(
        v1::GetConnectionStatisticsResponseMessage::GetConnectionStatisticsResponse);
    auto& entry = *body.add_connectionstatistics();
    entry.set_sourcecomponentname("clock");
    entry.set_sinkcomponentname("out");
    entry.set_sourcecomponentid(1);
    entry.set_sinkcomponentid(2);
    entry.set_sourcepipename("output");
    // An empty string that was set is still written: SinkPipeName is field 8, so it becomes 42 00.
    // Leaving this call out would drop those two bytes and break the match with the text form.
    entry.set_sinkpipename("");
    entry.set_packetspersecond(10.0f);
    entry.set_bytespersecond(200000);
    return message;
}

std::unique_ptr<Message> discovered_system_event()
{
    auto message = std::make_unique<v1::MessageBase>();
    auto& event = *message->add_events();
    event.set_type(v1::events::DISCOVERED_SYSTEM);
    auto& system = *event.mutable_discoveredsystemevent()->add_systems();
    system.set_system(v1::discovery::DiscoveredSystemMessage::SystemV2);
    system.set_hostname("rig");
    system.set_system_version(2);
    auto& control = *system.add_services();
    control.set_url("tcp://*:12345");
    control.set_urn("keldo:service/control");
    control.set_protocol(v1::Service::P_ZMQ_REP);
    control.add_security("curve");
    return message;
}

std::unique_ptr<Message> system_catalog_response()
{
    auto message = request(2, v1::GET_SYSTEM_CATALOG);
    auto& catalog = *cm::make_response(*message)
                         .MutableExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse)
                         ->mutable_catalog();
    catalog.set_name("system-catalog");
    catalog.set_system_name("System_v2_dusty_delta");
    auto& address = *catalog.add_networkinterfaces()->add_addresses();
    address.set_ip4("127.0.0.1");
    address.set_is_loopback(true);
    // Each octet becomes an element of its own, with its own tag. The list covers 0, written as 70
    // 00, and 255, which as a varint needs two bytes: 70 ff 01.
    for (int octet : {0, 17, 255, 1, 2, 3})
        address.add_mac(octet);
    catalog.mutable_sdk_version()->mutable_version()->set_major_version(22);
    return message;
}

// The first string names the test, the second selects the type that both encoders instantiate.
// Extensions stand in brackets under their full name, which includes the body message that
// declares them.
const Wire_case wire_cases[] = {
    {"empty_system_v2_pipeline", "keldo.pb.controlmessages.v1.Pipeline",
     R"(Version: 3 RecordingSettings { Name: "System V2 Pipeline" })", empty_system_v2_pipeline,
     "12140a12"
     "53797374656d20563220506970656c696e65"
     "1803"},
    {"ping_request", "keldo.pb.controlmessages.v1.MessageBase", R"(Request { Id: 7 Type: PING })",
     ping_request},
    {"ping_response", "keldo.pb.controlmessages.v1.MessageBase",
     R"(Request { Id: 7 Type: PING } Response { ResponseTo: 7 Type: PING })", ping_response,
     "0a040807103a"
     "12040807103a"},
    {"pipeline_state_event", "keldo.pb.controlmessages.v1.MessageBase",
     R"(Events { Type: NEW_PIPELINE_STATE
                 NewPipelineStateEvent { State: RUNNINGSTATE_INITIALIZED RecordingState: RECORDINGSTATE_STOPPED } })",
     pipeline_state_event,
     "1a09"
     "0832"
     "920304"
     "08021003"},
    {"log_and_shutdown_events", "keldo.pb.controlmessages.v1.MessageBase",
     R"(Events { Type: LOG_MESSAGE
                 LogMessageEvent { Message: "Pipeline set." severity: SEV_WARNING Multiplicity: 5 } }
        Events { Type: SHUTTING_DOWN })",
     log_and_shutdown_events},
    // The settings are written in declaration order; the wire has them in number order.
    {"set_pipeline_request", "keldo.pb.controlmessages.v1.MessageBase",
     R"(Request { Id: 1 Type: SET_PIPELINE
          [keldo.pb.controlmessages.v1.SetPipelineRequestMessage.SetPipelineRequest] {
            Pipeline {
              RecordingSettings {
                Name: "System V2 Pipeline"
                PipelineInputPipes { Id: 0 Name: "in" }
                PipelineComponents {
                  ComponentType: "keldo::cmp::msg::Clock_component"
                  Properties { Key: "period" Values { StringValue: "0.5" }
                               ValuesAttributes { Key: "configurator" Values: "stream" } }
                  Id: 1 Name: "clock"
                  Layout { Location { X: -10 Y: 20 } Size { Width: 130 Height: 130 } }
                }
                PipelineOutputPipes { Id: 2 Name: "out" }
                PipelineComponentConnections { FromId: 1 ToId: 2 Order: 0 ThreadMode: MULTI_THREADED
                                               fromPipeId: "output" }
              }
              Version: 3
              Title: "Clock"
            } } })",
     set_pipeline_request},
    {"running_state_response", "keldo.pb.controlmessages.v1.MessageBase",
     R"(Request { Id: 3 Type: GET_RUNNING_STATE }
        Response { ResponseTo: 3 Type: GET_RUNNING_STATE
          [keldo.pb.controlmessages.v1.GetRunningStateResponseMessage.GetRunningStateResponse] {
            State: RUNNINGSTATE_RUNNING RecordingState: RECORDINGSTATE_PAUSED } })",
     running_state_response},
    {"rpc_request", "keldo.pb.controlmessages.v1.MessageBase",
     R"(Request { Id: 0 Type: REMOTE_PROCEDURE_CALL
          [keldo.pb.controlmessages.v1.RPCRequestMessage.RPCRequest] {
            requests { Id: 4 method: "get" args: "exposure" } requests { Id: 5 } recipient: "camera" } })",
     rpc_request},
    {"connection_statistics_response", "keldo.pb.controlmessages.v1.MessageBase",
     R"(Request { Id: 9 Type: GET_CONNECTION_STATISTICS }
        Response { ResponseTo: 9 Type: GET_CONNECTION_STATISTICS
          [keldo.pb.controlmessages.v1.GetConnectionStatisticsResponseMessage.GetConnectionStatisticsResponse] {
            ConnectionStatistics { SourceComponentName: "clock" SinkComponentName: "out"
              SourceComponentId: 1 SinkComponentId: 2 SourcePipeName: "output" SinkPipeName: ""
              PacketsPerSecond: 10 BytesPerSecond: 200000 } } })",
     connection_statistics_response},
    {"discovered_system_event", "keldo.pb.controlmessages.v1.MessageBase",
     R"(Events { Type: DISCOVERED_SYSTEM DiscoveredSystemEvent { Systems {
          system: SystemV2
          services { url: "tcp://*:12345" urn: "keldo:service/control" protocol: P_ZMQ_REP security: "curve" }
          hostname: "rig" system_version: 2 } } })",
     discovered_system_event},
    {"system_catalog_response", "keldo.pb.controlmessages.v1.MessageBase",
     R"(Request { Id: 2 Type: GET_SYSTEM_CATALOG }
        Response { ResponseTo: 2 Type: GET_SYSTEM_CATALOG
          [keldo.pb.controlmessages.v1.GetSystemCatalogResponseMessage.GetSystemCatalogResponse] {
            Catalog { name: "system-catalog" system_name: "System_v2_dusty_delta"
              NetworkInterfaces { addresses { ip4: "127.0.0.1" is_loopback: true
                                              mac: 0 mac: 17 mac: 255 mac: 1 mac: 2 mac: 3 } }
              sdk_version { version { major_version: 22 } } } } })",
     system_catalog_response},
};

class Wire : public testing::TestWithParam<Wire_case>
{
};

TEST_P(Wire, our_bytes_equal_those_of_protoc_and_python_and_theirs_parse_back)
{
    const auto& c = GetParam();
    const auto built = c.build();
    std::string ours;
    // The partial form does not check required fields, so an incomplete example reaches the next
    // line and fails there with a clear message.
    ASSERT_TRUE(built->SerializePartialToString(&ours));
    ASSERT_TRUE(built->IsInitialized()) << "the example misses a required field";

    // Built anew for each case, including the Python modules, so that cases share no files and can
    // run on their own.
    Independent_encoders encoders;
    const auto by_protoc = encoders.protoc(c.type, c.text);
    const auto by_python = encoders.python(c.type, c.text);
    EXPECT_EQ(ours, by_protoc);
    EXPECT_EQ(ours, by_python);
    // Rows without hand-made bytes hold a null pointer, from which from_hex could not build its
    // string.
    if (c.hex)
    {
        EXPECT_EQ(ours, from_hex(c.hex));
    }

    // What an independent sender writes is read completely, extensions included.
    std::unique_ptr<Message> parsed(built->New());
    // parsed is an empty message of the same dynamic type as built, so this works for whichever
    // type the row uses.
    ASSERT_TRUE(cm::parse_frame(by_protoc, *parsed));
    // This looks at the outermost message only. Something unknown deeper down, such as an
    // extension missing inside the request, is caught by the next check, which also compares
    // unknown fields.
    EXPECT_TRUE(parsed->GetReflection()->GetUnknownFields(*parsed).empty());
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*parsed, *built))
        << parsed->DebugString() << "\nversus\n"
        << built->DebugString();
}

INSTANTIATE_TEST_SUITE_P(Control_messages, Wire, testing::ValuesIn(wire_cases),
                         [](const testing::TestParamInfo<Wire_case>& info) { return info.param.name; });

// The unpacked form is what the schema's repeated scalars write; a reader
// accepts the packed form of the same list as well.
TEST(Wire_repeated_scalars, are_written_unpacked_and_read_packed_too)
{
    v1::NetworkAddress address;
    address.add_mac(1);
    address.add_mac(2);
    // 70 is field 14 as a varint (14 * 8 + 0), repeated for both elements.
    EXPECT_EQ(address.SerializePartialAsString(), std::string("\x70\x01\x70\x02", 4));

    v1::NetworkAddress packed;
    // 72 is the same field with a length (14 * 8 + 2): two bytes follow and hold both elements
    // under one tag.
    ASSERT_TRUE(cm::parse_frame(std::string("\x72\x02\x01\x02", 4), packed));
    // The size has to be settled before element 1 is read, as an index past the end is not
    // allowed.
    ASSERT_EQ(packed.mac_size(), 2);
    EXPECT_EQ(packed.mac(1), 2);
}

} // namespace
