/*
 * Checks how control messages are paired, searched for bodies and parsed, with frames made in two
 * ways: by filling generated protobuf classes and serializing them, and by joining raw wire bytes.
 * varint() is the base of int_field() and bytes_field(), whose results are concatenated or nested
 * into whole frames. The table frame_cases feeds such frames to parse_frame() one test at a time,
 * while the other tests call the library directly. Messages that lack required fields are written
 * with the partial serializer, which does not check for them.
 */
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
namespace cm = keldo::pb::controlmessages;

// Hand-made wire bytes, for frames that our own classes would not write.
std::string varint(std::uint64_t value)
{
    std::string out;
    // Seven bits go out per byte, lowest group first, with 0x80 set while more follow. The do loop
    // makes zero yield one byte instead of none. The key 78 << 3 = 624 becomes F0 04: 624 & 0x7f
    // is 0x70 plus the flag, then 624 >> 7 is 4.
    do
    {
        out.push_back(static_cast<char>((value & 0x7f) | (value > 0x7f ? 0x80 : 0)));
        value >>= 7;
    } while (value);
    return out;
}
std::string int_field(int number, std::uint64_t value)
{
    // Wire type 0 leaves the low three bits of the key clear, so int_field(2, 58) gives 10 3A.
    return varint(std::uint64_t(number) << 3) + varint(value);
}
std::string bytes_field(int number, const std::string& bytes)
{
    // Wire type 2 puts a length before the content, so one helper serves strings, submessages and
    // extension bodies. bytes_field(3, "") gives 1A 00, a field that is present but empty.
    return varint((std::uint64_t(number) << 3) | 2) + varint(bytes.size()) + bytes;
}

v1::MessageBase request(int id, v1::MessageType type)
{
    v1::MessageBase message;
    message.mutable_request()->set_id(id);
    message.mutable_request()->set_type(type);
    return message;
}

TEST(Make_response, pairs_an_unanswered_request_once)
{
    auto message = request(7, v1::GET_RUNNING_STATE);
    EXPECT_TRUE(cm::awaits_response(message));
    auto& response = cm::make_response(message);
    EXPECT_TRUE(response.has_responseto());
    EXPECT_TRUE(response.has_type());
    EXPECT_EQ(response.responseto(), 7);
    EXPECT_EQ(response.type(), v1::GET_RUNNING_STATE);
    EXPECT_TRUE(response.errors().empty());
    EXPECT_FALSE(cm::awaits_response(message));

    // A second call on the answered message returns the same response untouched.
    response.set_responseto(99);
    response.add_errors()->set_description("kept");
    // If the second call filled the response in again, this new id would turn responseto into 8.
    message.mutable_request()->set_id(8);
    auto& again = cm::make_response(message);
    EXPECT_EQ(&again, &response);
    EXPECT_EQ(again.responseto(), 99);
    EXPECT_EQ(again.errors_size(), 1);
}

TEST(Make_response, gives_a_message_without_request_an_unpaired_response)
{
    v1::MessageBase events_only;
    events_only.add_events()->set_type(v1::events::SYSTEM_STARTED);
    EXPECT_FALSE(cm::awaits_response(events_only));
    // Without a request there is no id or type to copy, so both stay unset instead of being set to
    // zero.
    auto& response = cm::make_response(events_only);
    EXPECT_TRUE(events_only.has_response());
    EXPECT_FALSE(response.has_responseto());
    EXPECT_FALSE(response.has_type());
}

TEST(Find_extension, tells_an_absent_body_from_an_empty_one)
{
    const auto& id = v1::StartPipelineRequestMessage::StartPipelineRequest;
    auto without = request(1, v1::START_PIPELINE);
    EXPECT_EQ(cm::find_extension(without.request(), id), nullptr);
    EXPECT_EQ(cm::find_request_body(without, id), nullptr);
    // The generated getter cannot: it reads the default instance either way.
    EXPECT_EQ(&without.request().GetExtension(id), &v1::StartPipelineRequestMessage::default_instance());

    auto with = without;
    // Asking for the mutable extension is enough to mark it present. It goes out as 92 03 00: the
    // key (50 << 3) | 2 = 402 in two bytes, then a length of zero.
    with.mutable_request()->MutableExtension(id);
    const v1::StartPipelineRequestMessage* body = cm::find_request_body(with, id);
    ASSERT_NE(body, nullptr);
    // The pointer refers into the message itself, so it must not outlive that message.
    EXPECT_EQ(body, &with.request().GetExtension(id));

    // Through the wire as well: the empty body is still present after parsing.
    v1::MessageBase parsed;
    ASSERT_TRUE(cm::parse_frame(with.SerializePartialAsString(), parsed));
    EXPECT_NE(cm::find_request_body(parsed, id), nullptr);

    v1::MessageBase none;
    EXPECT_EQ(cm::find_request_body(none, id), nullptr);
    EXPECT_EQ(cm::find_response_body(none, v1::PingResponseMessage::PingResponse), nullptr);
    auto answered = request(2, v1::PING);
    cm::make_response(answered).MutableExtension(v1::PingResponseMessage::PingResponse);
    EXPECT_NE(cm::find_response_body(answered, v1::PingResponseMessage::PingResponse), nullptr);
}

struct Frame_case
{
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // Called inside the running test, so no message is built and no EXPECT runs while the table is
    // initialized.
    std::function<std::string()> frame;
    bool parses;
};

// googletest finds this overload through the namespace of Frame_case; without it a failing case is
// printed as raw bytes.
void PrintTo(const Frame_case& c, std::ostream* out)
{
    *out << c.name;
}

// A locally built request whose Type was never set reads START_PIPELINE but
// omits the field on the wire.
std::string request_without_type()
{
    v1::MessageBase message;
    message.mutable_request()->set_id(1);
    EXPECT_EQ(message.request().type(), v1::START_PIPELINE);
    return message.SerializePartialAsString();
}

std::string running_state_answer_without_recording_state()
{
    // make_response() completes the response header, so the refusal has to come from the body
    // inside the extension.
    auto message = request(3, v1::GET_RUNNING_STATE);
    cm::make_response(message)
        .MutableExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
        ->set_state(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING);
    return message.SerializePartialAsString();
}

std::string component_without_type()
{
    auto message = request(4, v1::SET_PIPELINE);
    auto& pipeline = *message.mutable_request()
                          ->MutableExtension(v1::SetPipelineRequestMessage::SetPipelineRequest)
                          ->mutable_pipeline();
    pipeline.set_version(3);
    pipeline.mutable_recordingsettings()->set_name("System V2 Pipeline");
    // The component gets an id only. The check for required fields has to descend through the
    // body, the pipeline and its settings to find the gap.
    pipeline.mutable_recordingsettings()->add_pipelinecomponents()->set_id(1);
    return message.SerializePartialAsString();
}

std::string event_without_type()
{
    v1::MessageBase message;
    message.add_events()->mutable_logmessageevent()->set_message("x");
    return message.SerializePartialAsString();
}

std::string toggle_day_night(int state)
{
    // For state 4 the body is 08 04 and the extension key (78 << 3) | 2 = 626 takes two bytes, F2
    // 04. The request is 08 05 10 4E F2 04 02 08 04, nine bytes behind 0A 09.
    const auto body = int_field(1, static_cast<std::uint64_t>(state));
    return bytes_field(1, int_field(1, 5) + int_field(2, 78) + bytes_field(78, body));
}

// Completeness means required fields, not a body that suits the type: SET_PIPELINE alone parses,
// and so does an empty frame. Type 91 and state 5 are not declared by their enumerations, so the
// parser leaves the field unset and the frame counts as incomplete. The truncated case keeps 0A 04
// 08, a length of four with one byte behind it.
const Frame_case frame_cases[] = {
    {"set_pipeline_without_body", [] { return request(5, v1::SET_PIPELINE).SerializePartialAsString(); },
     true},
    {"empty_frame", [] { return std::string(); }, true},
    {"request_without_id", [] { return bytes_field(1, int_field(2, 58)); }, false},
    {"request_without_type", request_without_type, false},
    {"request_of_type_91", [] { return bytes_field(1, int_field(1, 1) + int_field(2, 91)); }, false},
    {"response_without_response_to", [] { return bytes_field(2, int_field(2, 58)); }, false},
    {"error_without_description",
     [] { return bytes_field(2, int_field(1, 1) + int_field(2, 58) + bytes_field(3, "")); }, false},
    {"response_body_without_a_required_field", running_state_answer_without_recording_state, false},
    {"nested_component_without_type", component_without_type, false},
    {"event_without_type", event_without_type, false},
    {"day_night_state_4", [] { return toggle_day_night(4); }, true},
    {"day_night_state_5", [] { return toggle_day_night(5); }, false},
    {"truncated", [] { return bytes_field(1, int_field(1, 1) + int_field(2, 58)).substr(0, 3); }, false},
    {"garbage", [] { return std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 11); }, false},
};

class Parse_frame : public testing::TestWithParam<Frame_case>
{
};

// Incomplete or broken frames are reported as false; none aborts the process.
TEST_P(Parse_frame, accepts_only_complete_frames)
{
    v1::MessageBase message;
    EXPECT_EQ(cm::parse_frame(GetParam().frame(), message), GetParam().parses);
}

INSTANTIATE_TEST_SUITE_P(Control_messages, Parse_frame, testing::ValuesIn(frame_cases),
                         [](const testing::TestParamInfo<Frame_case>& info) { return info.param.name; });

TEST(Parse_frame, keeps_unknown_extensions_and_fields_for_the_next_hop)
{
    // Extension 95 of a request and 100 of an event are declared by no schema.
    const auto unknown_body = bytes_field(95, int_field(1, 3));
    // The known field comes first and the unknown one last, which is also the serializer's order.
    // The byte comparison below depends on that.
    const auto event = int_field(1, 59) + bytes_field(100, "abc");
    const auto frame =
        bytes_field(1, int_field(1, 1) + int_field(2, 58) + unknown_body) + bytes_field(3, event);
    v1::MessageBase message;
    ASSERT_TRUE(cm::parse_frame(frame, message));
    EXPECT_FALSE(message.request().unknown_fields().empty());
    EXPECT_EQ(message.SerializePartialAsString(), frame);

    // A closed enumeration keeps a value it does not declare aside as well.
    v1::DataContent content;
    // This type field is not required, so the undeclared value 4 does not make parsing fail as it
    // does for a request.
    ASSERT_TRUE(cm::parse_frame(int_field(1, 4), content));
    EXPECT_FALSE(content.has_type());
    EXPECT_EQ(content.SerializePartialAsString(), int_field(1, 4));
}

// An unset enumeration reads as a real value, so a reader needs has_type() to tell START_PIPELINE
// from nothing.
TEST(Schema_defaults, unset_fields_read_as_their_first_or_named_value)
{
    EXPECT_EQ(v1::RequestBase().type(), v1::START_PIPELINE);
    EXPECT_EQ(v1::ResponseBase().type(), v1::START_PIPELINE);
    EXPECT_EQ(v1::DataContent().type(), v1::CONFIGURATION);
    EXPECT_EQ(v1::FileSystemEntry().type(), v1::FileSystemEntry::DISK);
    EXPECT_EQ(v1::ToggleDayNightRequestMessage().state(), v1::ToggleDayNightRequestMessage::Day);
    EXPECT_EQ(v1::GetRunningStateResponseMessage().state(),
              v1::GetRunningStateResponseMessage::RUNNINGSTATE_NO_PIPELINE);
    EXPECT_EQ(v1::events::EventBase().type(), v1::events::NEW_PIPELINE_STATE);
    EXPECT_EQ(v1::events::LogMessageEventMessage().severity(), v1::events::LogMessageEventMessage::SEV_INFO);
    EXPECT_EQ(v1::Service().protocol(), v1::Service::UNKNWON);
    EXPECT_EQ(v1::discovery::DiscoveredSystemMessage().system(),
              v1::discovery::DiscoveredSystemMessage::SystemV1);

    // The running states are numbered out of life-cycle order.
    EXPECT_EQ(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING, 1);
    EXPECT_EQ(v1::GetRunningStateResponseMessage::RUNNINGSTATE_INITIALIZED, 2);
    EXPECT_EQ(v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_RUNNING, 1);
    EXPECT_EQ(v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_INITIALIZED, 2);
}

} // namespace
