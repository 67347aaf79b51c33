// The Sensor parser plugin of the build: text data items into sensor
// messages and sensors into text data items, with each protocol setting.
#include "keldo/cmp/property.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/component/probe_component.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

namespace
{

using namespace keldo::test;
namespace pbc = keldo::pb::container::v1;

// Drives the parser plugin through its component interface, with containers written in protobuf
// text format. Text items go in on "raw_in" and come out as sensors on "kld_out"; sensors go in on
// "kld_in" and come out as text items on "raw_out". Each direction has its own protocol setting,
// and "None" silences that direction. A test gets a started component from the fixture, attaches
// an output recorder, delivers and then reads the outputs without waiting, so it counts on them
// being there when receive returns.
const pbc::BaseType& container_of(const keldo::cmp::Component::Input_message& message)
{
    return *keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message)
                ->get_base_type_safe()
                ->read();
}

std::shared_ptr<const keldo::cmp::Message> container_message(const std::string& text)
{
    auto container = std::make_shared<pbc::BaseType>();
    google::protobuf::TextFormat::Parser parser;
    // Accepts containers that leave required fields unset, so a test spells out just the fields it
    // is about; without this the parse would return false for them.
    parser.AllowPartialMessage(true);
    EXPECT_TRUE(parser.ParseFromString(text, container.get())) << text;
    return base_type_message(container);
}

std::string text_item(const std::string& buffer)
{
    std::string escaped;
    // A line feed becomes the two characters \n, which the text format turns back into one.
    // Backslashes are not escaped, so one in the buffer would be read as the start of an escape.
    for (const char c : buffer)
        escaped += c == '"' ? std::string("\\\"") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return "Data { Buffer: \"" + escaped + "\" Metadata { Codec { MajorType: TEXT } } }";
}

class Snsr_parser_test : public ::testing::Test
{
  protected:
    // The protocols are set before initialize and start. EXPECT is used since a function that
    // returns a value cannot hold ASSERT, so the component is returned even after a failed start.
    std::shared_ptr<keldo::cmp::Component> parser(const std::string& in, const std::string& out)
    {
        auto component = create_plugin("snsr_parser", "sensors");
        set_value(*component, "protocol_in", in);
        set_value(*component, "protocol_out", out);
        EXPECT_TRUE(component->initialize_component({}));
        EXPECT_TRUE(component->start_component());
        return component;
    }

    // The source id "in" differs from the component's name "sensors", which lets the tests see
    // whose id an output carries. They ignore the returned bool and judge by the outputs.
    static bool deliver(keldo::cmp::Component& component, const std::string& pipe, const std::string& text)
    {
        return component.receive(pipe, container_message("SourceId: \"in\" " + text),
                                 keldo::cmp::Delivery_record{});
    }

    // A fixture member is made before the test body runs and destroyed after it, so this outlives
    // the components that a test holds in local variables.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
};

TEST_F(Snsr_parser_test, json_text_in_gives_one_sensor_message_each)
{
    const auto component = parser("Keldo-Json", "None");
    Component_outputs outputs(*component);
    Captured_log log;
    // Capturing starts before the first delivery and ends after the refused one, so the check for
    // silence covers both.
    testing::internal::CaptureStdout();
    deliver(*component, "raw_in", text_item(R"({"Name":"t","DoubleValue":[1.5]})"));
    ASSERT_EQ(outputs.count(), 1u);
    const auto& sent = container_of(outputs.on("kld_out").at(0));
    // The output bears the component's own name, not the "in" of the message that caused it.
    EXPECT_EQ(sent.sourceid(), "sensors");
    EXPECT_EQ(sent.coordinates_size(), 1);
    ASSERT_EQ(sent.sensors_size(), 1);
    EXPECT_EQ(sent.sensors(0).ShortDebugString(), "Name: \"t\" DoubleValue: 1.5");
    EXPECT_EQ(sent.data_size(), 0);

    deliver(*component, "raw_in", text_item(R"({"Name":"t","Foo":1})"));
    EXPECT_EQ(outputs.count(), 1u);
    EXPECT_TRUE(log.contains("Sensor Parser: Could not transform JSON to Protobuf."));
    // A refused chunk is the log's matter only: nothing of it goes to standard output.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // Only text items with a buffer are read.
    const std::string json = R"({\"Name\":\"u\"})";
    // This item has no codec, the next is MEDIA and the third has no buffer, while the last
    // message goes to the direction set to "None". The count stays at the one sensor sent at the
    // start. The JSON carries its own backslashes here because it does not pass through text_item.
    deliver(*component, "raw_in", "Data { Buffer: \"" + json + "\" }");
    deliver(*component, "raw_in",
            "Data { Buffer: \"" + json + "\" Metadata { Codec { MajorType: MEDIA } } }");
    deliver(*component, "raw_in", "Data { Metadata { Codec { MajorType: TEXT } } }");
    deliver(*component, "kld_in", "Sensors { Name: \"s\" }");
    EXPECT_EQ(outputs.count(), 1u);
}

TEST_F(Snsr_parser_test, sensors_out_give_one_text_item_each)
{
    const auto component = parser("None", "Keldo-Json");
    Component_outputs outputs(*component);
    // The command and the text item travel in the same container as the three sensors and must not
    // show up in what is sent.
    deliver(*component, "kld_in",
            "Sensors { Name: \"a\" } Sensors { Name: \"b\" IntValue: 2 } Sensors { Structure: VECTOR } "
            "Commands { MyType: PTZ } " +
                text_item("ignored"));
    const auto sent = outputs.on("raw_out");
    ASSERT_EQ(sent.size(), 3u);
    // Enumerations are written as numbers, so VECTOR becomes 2, and a repeated field is a list
    // even when it holds one value.
    const char* texts[] = {R"({"Name": "a"})", R"({"Name": "b", "IntValue": [2]})", R"({"Structure": 2})"};
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto& container = container_of(sent[i]);
        EXPECT_EQ(container.sourceid(), "sensors");
        EXPECT_EQ(container.sensors_size(), 0);
        EXPECT_EQ(container.commands_size(), 0);
        ASSERT_EQ(container.data_size(), 1);
        // The debug string escapes the quotes inside the buffer, so the expected JSON is escaped
        // in the same way.
        EXPECT_EQ(container.data(0).ShortDebugString(),
                  std::string("Buffer: \"") + google::protobuf::CEscape(texts[i]) +
                      "\" Metadata { Codec { MajorType: TEXT TextEncoding: ASCII } }");
    }
    deliver(*component, "raw_in", text_item(R"({"Name":"t"})"));
    EXPECT_EQ(outputs.count(), 3u);
}

TEST_F(Snsr_parser_test, keyword_text_in_and_nothing_out)
{
    const auto component = parser("Ascii", "Ascii");
    Component_outputs outputs(*component);
    // The two items of one message join into "NAME temp VALUE 21.5", which shows that an
    // unfinished line is kept from one item to the next. The second line has no NAME, yet its
    // sensor is still called "temp".
    deliver(*component, "raw_in", text_item("NAME temp VAL") + text_item("UE 21.5\nVALUE 22\n"));
    const auto sent = outputs.on("kld_out");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(container_of(sent[1]).sensors(0).ShortDebugString(),
              "Name: \"temp\" Units { UnitValue: Unknown } Structure: SCALAR Data: DOUBLE DoubleValue: 22 "
              "Dimension: 1");
    deliver(*component, "kld_in", "Sensors { Name: \"s\" }");
    EXPECT_EQ(outputs.count(), 2u);
}

TEST_F(Snsr_parser_test, refuses_display_texts_other_messages_and_stored_values)
{
    auto component = create_plugin("snsr_parser", "sensors");
    const auto property = component->properties().get_property("protocol_in");
    // The setting must match to the letter: "ASCII" throws and "Ascii" is taken. The component can
    // still be initialized after the refusal.
    EXPECT_THROW(property->set_value(keldo::cmp::Property_value(std::string("ASCII"))),
                 keldo::cmp::Bad_property_value);
    EXPECT_NO_THROW(property->set_value(keldo::cmp::Property_value(std::string("Ascii"))));
    EXPECT_TRUE(component->initialize_component({}));

    const auto values = base_values("stored");
    // The plugin does not support being made from stored values, and this shows at creation,
    // before any initialize.
    EXPECT_THROW(create_plugin("snsr_parser", "stored", &values),
                 keldo::cmp::Component_construction_from_properties_not_supported);

    const auto none = parser("None", "None");
    Component_outputs outputs(*none);
    deliver(*none, "raw_in", text_item("{}"));
    deliver(*none, "kld_in", "Sensors { Name: \"s\" }");
    EXPECT_EQ(outputs.count(), 0u);

    const auto json = parser("Keldo-Json", "Keldo-Json");
    Captured_log log;
    // Calls receive directly, since deliver builds well-typed messages. The mismatch must end in a
    // log line; an exception here would fail the test.
    json->receive("raw_in", std::make_shared<Mistyped_base_type_message>(), keldo::cmp::Delivery_record{});
    EXPECT_TRUE(log.mentions("Downcast failed."));
}

} // namespace
