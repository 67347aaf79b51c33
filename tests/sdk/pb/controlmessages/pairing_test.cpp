// Every request type with its request and response body extensions, and
// their registration with the parser at program start.
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/message_types.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
namespace cm = keldo::pb::controlmessages;
using google::protobuf::FieldDescriptor;

// One row of the expected table, written out as plain strings so that it does not depend on the
// generated code it is compared with.
struct Expected_type
{
    // Serves twice: as the value of the type and as the field number of its request and response
    // extensions.
    int number;
    const char* type;
    // Extension and message have separate columns because one name does not always follow from the
    // other: type 79 has DiscoverSystemRequest inside DiscoverSystemsRequestMessage.
    const char* request_extension;
    const char* request_message;
    const char* response_extension; // "" when the answer is the bare header
    // Empty together with response_extension, and not read in that case.
    const char* response_message;
};

// Rows are compared with message_type_pairings() by index, so their order matters: ascending
// numbers, with 80 and 82 absent. From 50 to 90 that leaves 41 - 2 = 39 rows. Seven of them, 50,
// 51, 53, 79, 81, 84 and 87, have no response body, which gives the 32 counted at the end of the
// test. Irregular names, such as GetOutputSystemRequest for type 85, have to match the schema as
// they are; tidying them up here makes the test fail.
const Expected_type expected_types[] = {
    {50, "START_PIPELINE", "StartPipelineRequest", "StartPipelineRequestMessage", "", ""},
    {51, "SET_PIPELINE", "SetPipelineRequest", "SetPipelineRequestMessage", "", ""},
    {52, "LIST_GRABBER_PLUGINS", "ListGrabberPluginsRequest", "ListGrabberPluginsRequestMessage",
     "ListGrabberPluginsResponse", "ListGrabberPluginsResponseMessage"},
    {53, "STOP_PIPELINE", "StopPipelineRequest", "StopPipelineRequestMessage", "", ""},
    {54, "DISCOVER_DEVICES", "DiscoverDevicesRequest", "DiscoverDevicesRequestMessage",
     "DiscoverDevicesResponse", "DiscoverDevicesResponseMessage"},
    {55, "LIST_PIPELINE_COMPONENTS", "ListPipelineComponentsRequest", "ListPipelineComponentsRequestMessage",
     "ListPipelineComponentsResponse", "ListPipelineComponentsResponseMessage"},
    {56, "GET_OUTPUT_CATALOG", "GetOutputCatalogRequest", "GetOutputCatalogRequestMessage",
     "GetOutputCatalogResponse", "GetOutputCatalogResponseMessage"},
    {57, "GET_RUNNING_STATE", "GetRunningStateRequest", "GetRunningStateRequestMessage",
     "GetRunningStateResponse", "GetRunningStateResponseMessage"},
    {58, "PING", "PingRequest", "PingRequestMessage", "PingResponse", "PingResponseMessage"},
    {59, "LIST_COMPONENT_INSTANCES", "ListComponentInstancesRequest", "ListComponentInstancesRequestMessage",
     "ListComponentInstancesResponse", "ListComponentInstancesResponseMessage"},
    {60, "LIST_GRABBER_INSTANCES", "ListGrabberInstancesRequest", "ListGrabberInstancesRequestMessage",
     "ListGrabberInstancesResponse", "ListGrabberInstancesResponseMessage"},
    {61, "GET_COMPONENT_PROPERTY_VALUES", "GetComponentPropertyValuesRequest",
     "GetComponentPropertyValuesRequestMessage", "GetComponentPropertyValuesResponse",
     "GetComponentPropertyValuesResponseMessage"},
    {62, "SET_COMPONENT_PROPERTY_VALUE", "SetComponentPropertyValueRequest",
     "SetComponentPropertyValueRequestMessage", "SetComponentPropertyValueResponse",
     "SetComponentPropertyValueResponseMessage"},
    {63, "START_RECORDING", "StartRecordingRequest", "StartRecordingRequestMessage", "StartRecordingResponse",
     "StartRecordingResponseMessage"},
    {64, "STOP_RECORDING", "StopRecordingRequest", "StopRecordingRequestMessage", "StopRecordingResponse",
     "StopRecordingResponseMessage"},
    {65, "PAUSE_RECORDING", "PauseRecordingRequest", "PauseRecordingRequestMessage", "PauseRecordingResponse",
     "PauseRecordingResponseMessage"},
    {66, "LIST_DIRECTORY_CONTENTS", "ListDirectoryContentsRequest", "ListDirectoryContentsRequestMessage",
     "ListDirectoryContentsResponse", "ListDirectoryContentsResponseMessage"},
    {67, "CREATE_DIRECTORY", "CreateDirectoryRequest", "CreateDirectoryRequestMessage",
     "CreateDirectoryResponse", "CreateDirectoryResponseMessage"},
    {68, "SET_RECORDING_NAME", "SetRecordingNameRequest", "SetRecordingNameRequestMessage",
     "SetRecordingNameResponse", "SetRecordingNameResponseMessage"},
    {69, "GET_RECORDING_NAME", "GetRecordingNameRequest", "GetRecordingNameRequestMessage",
     "GetRecordingNameResponse", "GetRecordingNameResponseMessage"},
    {70, "AUTO_CALIBRATE", "AutoCalibrateRequest", "AutoCalibrateRequestMessage", "AutoCalibrateResponse",
     "AutoCalibrateResponseMessage"},
    {71, "DELETE_PATH", "DeletePathRequest", "DeletePathRequestMessage", "DeletePathResponse",
     "DeletePathResponseMessage"},
    {72, "RENAME_PATH", "RenamePathRequest", "RenamePathRequestMessage", "RenamePathResponse",
     "RenamePathResponseMessage"},
    {73, "GET_GRABBER_PROPERTY_VALUES", "GetGrabberPropertyValuesRequest",
     "GetGrabberPropertyValuesRequestMessage", "GetGrabberPropertyValuesResponse",
     "GetGrabberPropertyValuesResponseMessage"},
    {74, "SET_GRABBER_PROPERTY_VALUE", "SetGrabberPropertyValueRequest",
     "SetGrabberPropertyValueRequestMessage", "SetGrabberPropertyValueResponse",
     "SetGrabberPropertyValueResponseMessage"},
    {75, "GET_PROPERTY_VALUE_SUGGESTIONS", "GetPropertyValueSuggestionsRequest",
     "GetPropertyValueSuggestionsRequestMessage", "GetPropertyValueSuggestionsResponse",
     "GetPropertyValueSuggestionsResponseMessage"},
    {76, "GET_PIPELINE", "GetPipelineRequest", "GetPipelineRequestMessage", "GetPipelineResponse",
     "GetPipelineResponseMessage"},
    {77, "GET_CONNECTION_STATISTICS", "GetConnectionStatisticsRequest",
     "GetConnectionStatisticsRequestMessage", "GetConnectionStatisticsResponse",
     "GetConnectionStatisticsResponseMessage"},
    {78, "TOGGLE_DAY_NIGHT", "ToggleDayNightRequest", "ToggleDayNightRequestMessage",
     "ToggleDayNightResponse", "ToggleDayNightResponseMessage"},
    {79, "DISCOVER_SYSTEMS", "DiscoverSystemRequest", "DiscoverSystemsRequestMessage", "", ""},
    {81, "LOAD_COMPONENTS", "LoadComponentsRequest", "LoadComponentsRequestMessage", "", ""},
    {83, "GET_DATA_CONTENT", "GetDataContentRequest", "GetDataContentRequestMessage",
     "GetDataContentResponse", "GetDataContentResponseMessage"},
    {84, "SET_DATA_CONTENT", "SetDataContentRequest", "SetDataContentRequestMessage", "", ""},
    {85, "GET_SYSTEM_CATALOG", "GetOutputSystemRequest", "GetSystemCatalogRequestMessage",
     "GetSystemCatalogResponse", "GetSystemCatalogResponseMessage"},
    {86, "GENERATE_KEYPAIR", "GenerateKeypairRequest", "GenerateKeypairRequestMessage",
     "GenerateKeypairResponse", "GenerateKeypairResponseMessage"},
    {87, "PERSIST_PIPELINE", "PersistPipelineRequest", "PersistPipelineRequestMessage", "", ""},
    {88, "REMOTE_PROCEDURE_CALL", "RPCRequest", "RPCRequestMessage", "RPCResponse", "RPCResponseMessage"},
    {89, "GET_SYSTEM_GUID", "GetSystemGuidRequest", "GetSystemGuidRequestMessage", "GetSystemGuidResponse",
     "GetSystemGuidResponseMessage"},
    {90, "GET_SERVICES", "GetServicesRequest", "GetServicesRequestMessage", "GetServicesResponse",
     "GetServicesResponseMessage"},
};

// Prefix of the full names compared below. The request extension of PING is
// keldo.pb.controlmessages.v1.PingRequestMessage.PingRequest.
const std::string package = "keldo.pb.controlmessages.v1.";

// An extension as the body rule wants it: a single optional message field of
// the header, declared inside the body message it carries.
void expect_body_extension(const FieldDescriptor* extension, const google::protobuf::Descriptor* header,
                           int number, const std::string& name, const std::string& message)
{
    // Has to come first, since the lines after it dereference the pointer. A fatal failure returns
    // from this helper only; the calling loop carries on.
    ASSERT_NE(extension, nullptr) << name;
    EXPECT_EQ(extension->full_name(), package + message + "." + name);
    // For an extension, containing_type() is the message being extended, here the header. The
    // message it is declared in is extension_scope().
    EXPECT_EQ(extension->containing_type(), header);
    EXPECT_EQ(extension->number(), number);
    EXPECT_EQ(extension->label(), FieldDescriptor::LABEL_OPTIONAL);
    EXPECT_EQ(extension->type(), FieldDescriptor::TYPE_MESSAGE);
    EXPECT_EQ(extension->message_type()->full_name(), package + message);
    // An extension declared at file level has a null scope. The comparison after this one is
    // between descriptors, so the scope and the carried message have to be the same type and not
    // merely share a name.
    ASSERT_NE(extension->extension_scope(), nullptr);
    EXPECT_EQ(extension->extension_scope(), extension->message_type());
}

TEST(Message_type_pairing, every_type_has_the_bodies_of_the_table)
{
    const auto& pairings = cm::message_type_pairings();
    // Fatal, because the loop indexes expected_types with positions from pairings; a longer list
    // would read past the end of the array.
    ASSERT_EQ(pairings.size(), std::size(expected_types));
    int requests = 0;
    int responses = 0;
    for (std::size_t i = 0; i < pairings.size(); ++i)
    {
        const auto& expected = expected_types[i];
        const auto& pairing = pairings[i];
        // Adds the type to failures reported from inside the helper, whose own line numbers are
        // the same for every row.
        SCOPED_TRACE(expected.type);
        EXPECT_EQ(pairing.type, expected.number);
        EXPECT_EQ(v1::MessageType_Name(pairing.type), expected.type);
        // Compares addresses: the lookup has to return the entry of this very table, not a copy.
        EXPECT_EQ(cm::find_pairing(expected.number), &pairing);
        expect_body_extension(pairing.request_extension, v1::RequestBase::descriptor(), expected.number,
                              expected.request_extension, expected.request_message);
        ++requests;
        // The first character decides; it is '\0' for the empty string that marks a bare header.
        if (*expected.response_extension)
        {
            expect_body_extension(pairing.response_extension, v1::ResponseBase::descriptor(), expected.number,
                                  expected.response_extension, expected.response_message);
            ++responses;
        }
        else
            EXPECT_EQ(pairing.response_extension, nullptr);
        EXPECT_EQ(cm::has_response_body(pairing.type), *expected.response_extension != '\0');
    }
    // Fixed totals catch a row that was removed from both tables at once, which the comparison of
    // sizes lets through.
    EXPECT_EQ(requests, 39);
    EXPECT_EQ(responses, 32);
}

TEST(Message_type_pairing, numbers_outside_the_enumeration_have_none)
{
    // 49 and 91 lie just outside the range, 80 and 82 are the gaps within it, and -50 is a
    // declared number with its sign changed. The lookup has to return null for them and not a
    // neighbouring entry.
    for (int number : {0, 49, 80, 82, 91, 95, -50})
    {
        EXPECT_EQ(cm::find_pairing(number), nullptr) << number;
        EXPECT_FALSE(v1::MessageType_IsValid(number)) << number;
    }
    // SET_PIPELINE does have a pairing, only without a response extension, so false does not mean
    // that the type is unknown.
    EXPECT_FALSE(cm::has_response_body(v1::SET_PIPELINE));
    EXPECT_TRUE(cm::has_response_body(v1::GET_RUNNING_STATE));
}

// The generated identifiers carry the numbers of their types; the irregular
// names included.
TEST(Message_type_pairing, generated_identifiers_are_numbered_like_their_types)
{
    // The table test above goes through descriptors and names at run time. These are the C++
    // constants that callers pass to GetExtension(), so a renamed one fails to compile and a
    // renumbered one fails the comparison.
    const std::vector<std::pair<int, int>> numbers = {
        {v1::StartPipelineRequestMessage::StartPipelineRequest.number(), v1::START_PIPELINE},
        {v1::SetPipelineRequestMessage::SetPipelineRequest.number(), v1::SET_PIPELINE},
        {v1::DiscoverSystemsRequestMessage::DiscoverSystemRequest.number(), v1::DISCOVER_SYSTEMS},
        {v1::GetSystemCatalogRequestMessage::GetOutputSystemRequest.number(), v1::GET_SYSTEM_CATALOG},
        {v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse.number(), v1::GET_SYSTEM_CATALOG},
        {v1::RPCRequestMessage::RPCRequest.number(), v1::REMOTE_PROCEDURE_CALL},
        {v1::RPCResponseMessage::RPCResponse.number(), v1::REMOTE_PROCEDURE_CALL},
        {v1::ListDirectoryContentsRequestMessage::ListDirectoryContentsRequest.number(),
         v1::LIST_DIRECTORY_CONTENTS},
        {v1::GetServicesResponseMessage::GetServicesResponse.number(), v1::GET_SERVICES},
    };
    for (const auto& [identifier, type] : numbers)
        EXPECT_EQ(identifier, type);
}

// A body sent on the wire comes back as the registered extension, not as an
// unknown field: the registry was filled before main.
TEST(Message_type_pairing, every_body_is_registered_with_the_parser)
{
    for (const auto& pairing : cm::message_type_pairings())
    {
        SCOPED_TRACE(v1::MessageType_Name(pairing.type));
        v1::MessageBase sent;
        sent.mutable_request()->set_id(1);
        sent.mutable_request()->set_type(pairing.type);
        // The body is known here only by its descriptor, so reflection takes the place of
        // MutableExtension(). Creating the submessage is enough: with no field set it still goes
        // out as a key and a zero length.
        sent.mutable_request()->GetReflection()->MutableMessage(sent.mutable_request(),
                                                                pairing.request_extension);
        // make_response() is evaluated before the arguments, so it creates the response with its
        // id and type, and mutable_response() then returns that same object. The other way round,
        // make_response() would find a response already there and leave it unpaired.
        if (pairing.response_extension)
            cm::make_response(sent).GetReflection()->MutableMessage(sent.mutable_response(),
                                                                    pairing.response_extension);

        v1::MessageBase received;
        // Partial on both ends, because an empty body may lack required fields. The
        // GET_RUNNING_STATE response is such a case, and parse_frame() would refuse it.
        ASSERT_TRUE(received.ParsePartialFromString(sent.SerializePartialAsString()));
        const auto& request = received.request();
        EXPECT_TRUE(request.GetReflection()->HasField(request, pairing.request_extension));
        // A missing registration is no error to the parser: the bytes of the body would land in
        // the unknown fields and the parse would still succeed. That is why presence and the
        // absence of unknown fields are both checked.
        EXPECT_TRUE(request.GetReflection()->GetUnknownFields(request).empty());
        if (pairing.response_extension)
        {
            const auto& response = received.response();
            EXPECT_TRUE(response.GetReflection()->HasField(response, pairing.response_extension));
            EXPECT_TRUE(response.GetReflection()->GetUnknownFields(response).empty());
        }
    }
}

TEST(Message_type_tables, name_every_request_and_event_type)
{
    const auto& types = cm::message_type_table();
    // The same 39 as the number of pairings, so a type added to the schema needs both a table row
    // and a new count here.
    EXPECT_EQ(types.values().size(), 39u);
    // Text and number are converted in both directions, and in these checks the text equals the
    // declared name.
    EXPECT_EQ(types.value_from_storage_string("PING"), 58);
    EXPECT_EQ(types.storage_text(v1::REMOTE_PROCEDURE_CALL), "REMOTE_PROCEDURE_CALL");
    EXPECT_EQ(types.display_text(v1::DISCOVER_SYSTEMS).text, "DISCOVER_SYSTEMS");
    EXPECT_FALSE(types.contains(80));

    const auto& events = cm::event_type_table();
    // Event numbers overlap those of the requests, so a number alone does not tell which table it
    // belongs to: 58 is PING as a request and is an event type as well. 55 is a gap, which leaves
    // twelve values between 50 and 62.
    const std::set<std::int32_t> event_values = {50, 51, 52, 53, 54, 56, 57, 58, 59, 60, 61, 62};
    EXPECT_EQ(events.values(), event_values);
    EXPECT_EQ(events.value_from_storage_string("DEVICE_DISCOVERY_STOPPED"), 61);
    EXPECT_EQ(events.storage_text(v1::events::PROPERTY_CHANGED), "PROPERTY_CHANGED");
}

} // namespace
