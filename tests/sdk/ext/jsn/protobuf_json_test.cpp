// Protobuf messages to JSON and back: the mapping of every field type, the
// system's messages with extensions, and the error texts.
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/DataContent.pb.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
using google::protobuf::Message;
using google::protobuf::util::MessageDifferencer;
using keldo::ext::jsn::j2pb_error;
using keldo::ext::jsn::json_to_message;
using keldo::ext::jsn::message_to_json;

// Reading is strict by default, so a member that the message does not know is an error unless a
// test passes false.
void from_json(Message& message, const std::string& text, bool strict = true)
{
    json_to_message(message, text.data(), text.size(), strict);
}

// A schema with one field of every type, built at run time.
class All_types
{
  public:
    // The schema is proto2, where an unset field can be told from one holding its default and an
    // enum may start at 1. "m" and "rm" refer to the message itself, which allows nesting to any
    // depth without a second type.
    All_types()
    {
        google::protobuf::FileDescriptorProto file;
        const bool parsed = google::protobuf::TextFormat::ParseFromString(R"(
            name: "all.proto" package: "t" syntax: "proto2"
            enum_type { name: "Color" value { name: "RED" number: 1 } value { name: "BLUE" number: 2 } }
            message_type {
              name: "All"
              field { name: "i32" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 }
              field { name: "s32" number: 2 label: LABEL_OPTIONAL type: TYPE_SINT32 }
              field { name: "sf32" number: 3 label: LABEL_OPTIONAL type: TYPE_SFIXED32 }
              field { name: "i64" number: 4 label: LABEL_OPTIONAL type: TYPE_INT64 }
              field { name: "s64" number: 5 label: LABEL_OPTIONAL type: TYPE_SINT64 }
              field { name: "sf64" number: 6 label: LABEL_OPTIONAL type: TYPE_SFIXED64 }
              field { name: "u32" number: 7 label: LABEL_OPTIONAL type: TYPE_UINT32 }
              field { name: "f32" number: 8 label: LABEL_OPTIONAL type: TYPE_FIXED32 }
              field { name: "u64" number: 9 label: LABEL_OPTIONAL type: TYPE_UINT64 }
              field { name: "f64" number: 10 label: LABEL_OPTIONAL type: TYPE_FIXED64 }
              field { name: "d" number: 11 label: LABEL_OPTIONAL type: TYPE_DOUBLE }
              field { name: "f" number: 12 label: LABEL_OPTIONAL type: TYPE_FLOAT }
              field { name: "b" number: 13 label: LABEL_OPTIONAL type: TYPE_BOOL }
              field { name: "s" number: 14 label: LABEL_OPTIONAL type: TYPE_STRING }
              field { name: "y" number: 15 label: LABEL_OPTIONAL type: TYPE_BYTES }
              field { name: "e" number: 16 label: LABEL_OPTIONAL type: TYPE_ENUM type_name: ".t.Color" }
              field { name: "m" number: 17 label: LABEL_OPTIONAL type: TYPE_MESSAGE type_name: ".t.All" }
              field { name: "ri" number: 18 label: LABEL_REPEATED type: TYPE_INT32 }
              field { name: "rm" number: 19 label: LABEL_REPEATED type: TYPE_MESSAGE type_name: ".t.All" }
              field { name: "re" number: 20 label: LABEL_REPEATED type: TYPE_ENUM type_name: ".t.Color" }
            })",
                                                                          &file);
        EXPECT_TRUE(parsed);
        // The descriptor belongs to pool_ and is valid as long as the pool is.
        descriptor_ = pool_.BuildFile(file)->FindMessageTypeByName("All");
    }

    // The messages rely on the factory, so an All_types object must outlive those it made. The
    // tests declare it before them for that reason.
    std::unique_ptr<Message> make()
    {
        return std::unique_ptr<Message>(factory_.GetPrototype(descriptor_)->New());
    }

  private:
    // The pool comes before the factory because members are destroyed in reverse order, and the
    // factory's prototypes use the pool's descriptors.
    google::protobuf::DescriptorPool pool_;
    google::protobuf::DynamicMessageFactory factory_;
    const google::protobuf::Descriptor* descriptor_ = nullptr;
};

TEST(Protobuf_json, writes_fields_by_number_with_extensions_under_their_full_names)
{
    v1::MessageBase message;
    message.mutable_request()->set_id(1);
    message.mutable_request()->set_type(v1::DISCOVER_SYSTEMS);
    message.mutable_request()
        ->MutableExtension(v1::DiscoverSystemsRequestMessage::DiscoverSystemRequest)
        ->set_hostname("pc");
    // Enums are written as numbers, here 79. The extension is a member beside the ordinary fields,
    // and its full name is the key by which it is found again on reading.
    const std::string text = message_to_json(message);
    EXPECT_EQ(text, R"({"Request": {"Id": 1, "Type": 79, )"
                    R"("keldo.pb.controlmessages.v1.DiscoverSystemsRequestMessage.DiscoverSystemRequest": )"
                    R"({"hostname": "pc"}}})");

    v1::MessageBase back;
    from_json(back, text);
    EXPECT_TRUE(MessageDifferencer::Equals(back, message));

    v1::MessageBase by_name;
    // An enum is accepted by name as well, although it is never written that way here.
    from_json(by_name, R"({"Request": {"Id": 1, "Type": "DISCOVER_SYSTEMS"}})");
    EXPECT_EQ(by_name.request().type(), v1::DISCOVER_SYSTEMS);
}

TEST(Protobuf_json, every_field_type_goes_there_and_back)
{
    All_types types;
    const auto message = types.make();
    // The values sit at the edges of their types. -9007199254740993 is -(2^53 + 1), which a double
    // cannot hold, so it survives only if integers are not passed through one. "f" gets an integer
    // for a floating-point field, and the enums come both by name and by number.
    from_json(*message, R"({"i32": -5, "s32": -6, "sf32": 7, "i64": -9007199254740993, "s64": 11, "sf64": -12,
        "u32": 4294967295, "f32": 13, "u64": -1, "f64": 14, "d": 0.1, "f": 2, "b": true,
        "s": "grüße", "y": "AAH/", "e": "BLUE", "m": {"i32": 1, "m": {"s": "deep"}},
        "ri": [3, 2, 1], "rm": [{"e": 1}, {}], "re": [2, "RED"]})");
    const auto* d = message->GetDescriptor();
    const auto* r = message->GetReflection();
    EXPECT_EQ(r->GetInt64(*message, d->FindFieldByName("i64")), -9007199254740993LL);
    EXPECT_EQ(r->GetUInt32(*message, d->FindFieldByName("u32")), 4294967295u);
    EXPECT_EQ(r->GetUInt64(*message, d->FindFieldByName("u64")), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(r->GetFloat(*message, d->FindFieldByName("f")), 2.0f);
    // "AAH/" stands for the four 6-bit values 0, 0, 7 and 63, which make the bytes 00 01 ff. The
    // explicit length of 3 is needed because the string begins with a zero byte.
    EXPECT_EQ(r->GetString(*message, d->FindFieldByName("y")), std::string("\0\x01\xff", 3));
    EXPECT_EQ(r->GetEnumValue(*message, d->FindFieldByName("e")), 2);
    // The empty object counts: it adds an element with no fields set.
    EXPECT_EQ(r->FieldSize(*message, d->FindFieldByName("rm")), 2);

    // The output has one form for each value: the largest uint64 as -1, enums as numbers even
    // where a name was read, and doubles with 17 significant digits, which are enough to restore
    // each one exactly.
    const std::string text = message_to_json(*message);
    EXPECT_NE(text.find(R"("u64": -1,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("d": 0.10000000000000001,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("s": "grüße", "y": "AAH/", "e": 2,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("rm": [{"e": 1}, {}], "re": [2, 1]})"), std::string::npos) << text;
    const auto back = types.make();
    from_json(*back, text);
    // Comparing the messages finds losses that the fragments of text above do not cover.
    EXPECT_TRUE(MessageDifferencer::Equals(*back, *message)) << message_to_json(*back);
}

TEST(Protobuf_json, narrow_fields_keep_the_low_bits)
{
    All_types types;
    const auto message = types.make();
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1. For the unsigned field, -1 has all 32 bits
    // set and becomes 4294967295. Neither is reported as out of range.
    from_json(*message, R"({"i32": 4294967297, "u32": -1})");
    EXPECT_EQ(message->GetReflection()->GetInt32(*message, message->GetDescriptor()->FindFieldByName("i32")),
              1);
    EXPECT_EQ(message->GetReflection()->GetUInt32(*message, message->GetDescriptor()->FindFieldByName("u32")),
              4294967295u);
}

TEST(Protobuf_json, a_uint64_beyond_the_signed_range_is_written_negative_and_read_back)
{
    v1::RecordingSettings settings;
    // 18446744073709551615 is 2^64 - 1. Its bits read as a signed 64-bit number are -1, and
    // reading converts them back without loss.
    settings.set_maximumpipelinetotalsize(18446744073709551615ull);
    const auto text = message_to_json(settings);
    EXPECT_EQ(text, R"({"MaximumPipelineTotalSize": -1})");
    v1::RecordingSettings back;
    from_json(back, text);
    EXPECT_EQ(back.maximumpipelinetotalsize(), 18446744073709551615ull);
}

struct Error_case
{
    const char* json;
    const char* expected; // the whole text, or its beginning when it ends in "..."
    bool strict = true;
};

void expect_error(Message& message, const Error_case& c)
{
    // If nothing is thrown, this text is compared with the expected one and the check fails with a
    // readable message.
    std::string what = "<no error>";
    try
    {
        from_json(message, c.json, c.strict);
    }
    catch (const std::exception& e)
    {
        what = e.what();
    }
    std::string expected = c.expected;
    // An expected text ending in "..." is compared only up to the dots; what follows comes from
    // the JSON library. The second check still demands that something follows, so a message
    // without the library's part does not pass.
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
    {
        expected.resize(expected.size() - 3);
        EXPECT_EQ(what.substr(0, expected.size()), expected) << c.json;
        EXPECT_GT(what.size(), expected.size()) << c.json << ": the library's text is missing";
    }
    else
        EXPECT_EQ(what, expected) << c.json;
}

TEST(Protobuf_json, reading_errors_name_the_field)
{
    // 1.5 is no enum value at all, while 80 is an integer without an enumerator. "[]" parses and
    // is refused afterwards for not being an object, whereas "5" already fails while loading.
    const std::vector<Error_case> cases = {
        {R"({"Request": {"Type": 1.5}})", "Type: Not an integer or string"},
        {R"({"Request": {"Type": 80}})", "Type: Enum value not found"},
        {R"({"Request": {"Type": "NO_SUCH_TYPE"}})", "Type: Enum value not found"},
        {R"({"Request": {"Id": "1"}})", "Id: Failed to unpack: ..."},
        {R"({"Request": {"Id": 1.0}})", "Id: Failed to unpack: ..."},
        {R"({"Events": {}})", "Events: Not array"},
        {R"({"Foo": 1})", "Unknown field: Foo"},
        {R"({"Request": {"Id": 1, "keldo.pb.controlmessages.v1.PingResponseMessage.PingResponse": {}}})",
         "Unknown field: keldo.pb.controlmessages.v1.PingResponseMessage.PingResponse"},
        {"[]", "Malformed JSON: not an object"},
        {"5", "Load failed: ..."},
        {R"({"Request": )", "Load failed: ..."},
    };
    for (const auto& c : cases)
    {
        // Each case gets a new message, because a failed read keeps the fields set before the
        // error.
        v1::MessageBase message;
        expect_error(message, c);
    }
    // "abc" is refused for its length, which is no multiple of 4, and "ab!d" for a character
    // outside the alphabet; neither text names the field. In the nested case only the innermost
    // field, i32, is named and not the path to it.
    for (const Error_case& c : std::vector<Error_case>{
             {R"({"b": 1})", "b: Failed to unpack: ..."},
             {R"({"d": "1"})", "d: Failed to unpack: ..."},
             {R"({"s": 1})", "s: Not a string"},
             {R"({"y": "abc"})", "Invalid base64 data size"},
             {R"({"y": "ab!d"})", "Invalid hex data: ab!d"},
             {R"({"re": [1, 3]})", "re: Enum value not found"},
             {R"({"rm": [{"m": {"i32": true}}]})", "i32: Failed to unpack: ..."},
         })
    {
        All_types types;
        const auto message = types.make();
        expect_error(*message, c);
    }
}

TEST(Protobuf_json, lenient_reading_skips_unknown_members_and_failures_keep_earlier_ones)
{
    v1::MessageBase lenient;
    // Lenient reading applies at each level: "Foo" is skipped in the outer message and "Bar" in
    // the inner one, while "Id" between them is still read.
    from_json(lenient, R"({"Foo": {"x": 1}, "Request": {"Id": 2, "Bar": []}})", false);
    EXPECT_EQ(lenient.request().id(), 2);

    v1::MessageBase partial;
    // Id is stored before Type fails, and nothing is rolled back, so a caller that catches the
    // error holds a partly filled message.
    EXPECT_THROW(from_json(partial, R"({"Request": {"Id": 3, "Type": 1.5}})"), j2pb_error);
    EXPECT_EQ(partial.request().id(), 3);
    EXPECT_FALSE(partial.request().has_type());

    // A value that is not an object leaves the sub-message created and empty;
    // the message is added to, never cleared.
    v1::MessageBase added;
    // Set before the read, so that its survival shows that json_to_message does not clear the
    // message first.
    added.mutable_response()->set_responseto(9);
    from_json(added, R"({"Request": 5})");
    EXPECT_TRUE(added.has_request());
    EXPECT_EQ(added.request().ByteSizeLong(), 0u);
    EXPECT_EQ(added.response().responseto(), 9);
}

TEST(Protobuf_json, values_that_json_cannot_hold_fail_to_convert)
{
    v1::DiscoverSystemsRequestMessage request;
    // 0xff never occurs in valid UTF-8, so the string cannot be written as JSON text.
    request.set_hostname("\xff\xfe");
    EXPECT_THROW(
        {
            try
            {
                message_to_json(request);
            }
            catch (const j2pb_error& e)
            {
                // The inner handler checks the text and throws the same exception on, because
                // EXPECT_THROW checks only the type and has to see it itself.
                EXPECT_STREQ(e.what(), "hostname: Fail to convert to json");
                throw;
            }
        },
        j2pb_error);

    All_types types;
    const auto message = types.make();
    // JSON has no notation for NaN, so this conversion fails as well, this time through the
    // variant that returns an empty string in place of an exception.
    message->GetReflection()->SetDouble(message.get(), message->GetDescriptor()->FindFieldByName("d"),
                                        std::nan(""));
    // Standard output is captured around the call to show that the failure is not printed there.
    testing::internal::CaptureStdout();
    EXPECT_EQ(keldo::ext::jsn::message_to_json_or_empty(*message), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The text is a peer's: its refusal goes back to the caller, who logs it
// through a throttle, and nothing is printed.
TEST(Protobuf_json, text_reading_gives_failures_to_the_caller_and_prints_nothing)
{
    v1::MessageBase message;
    std::string error;
    // Both streams are captured before the refused texts are read and collected after them, so
    // output from either refusal would be seen.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(keldo::ext::jsn::json_text_to_message("[]", message, true, error));
    EXPECT_EQ(error, "Malformed JSON: not an object");
    EXPECT_FALSE(keldo::ext::jsn::json_text_to_message("{\"Bogus\": 1}", message, true, error));
    // The whole string is compared, so the second error must have replaced the first and not been
    // appended to it.
    EXPECT_EQ(error, "Unknown field: Bogus");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The message that took part in two failures is used again and reads the valid text.
    EXPECT_TRUE(keldo::ext::jsn::json_text_to_message(R"({"Request": {"Id": 4}})", message, true, error));
    EXPECT_EQ(message.request().id(), 4);
}

TEST(Protobuf_json, base64_both_ways)
{
    // The lengths run through all three remainders modulo 3, and so through two, one and no
    // padding characters. The last pair reaches the end of the alphabet: fb ff splits into 62, 63
    // and 60, written as "+/8" and one "=".
    const std::vector<std::pair<std::string, std::string>> rfc4648 = {{"", ""},
                                                                      {"f", "Zg=="},
                                                                      {"fo", "Zm8="},
                                                                      {"foo", "Zm9v"},
                                                                      {"foob", "Zm9vYg=="},
                                                                      {"fooba", "Zm9vYmE="},
                                                                      {"foobar", "Zm9vYmFy"},
                                                                      {std::string("\xfb\xff", 2), "+/8="}};
    for (const auto& [bytes, text] : rfc4648)
    {
        EXPECT_EQ(keldo::ext::jsn::base64_encode(bytes), text);
        EXPECT_EQ(keldo::ext::jsn::base64_decode(text), bytes);
    }
    // Padding alone is not refused and not treated as empty: it decodes to a single zero byte.
    EXPECT_EQ(keldo::ext::jsn::base64_decode("===="), std::string(1, '\0'));
}

} // namespace
