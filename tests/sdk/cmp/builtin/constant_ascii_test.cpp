/*
 * Checks a component that sends a fixed text as ASCII data whenever the first value of a chosen
 * sensor reaches a threshold. The trigger tests deliver containers and look for exactly one
 * output; the text tests only initialize, because that is where the configured text is decoded and
 * the line end added.
 */
#include "keldo/cmp/builtin/constant_ascii.h"

#include "builtin_harness.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using keldo::cmp::builtin::Constant_ascii;
using keldo::test::Builtin_harness;
using keldo::test::container_of;
using keldo::test::double_sensor_message;

struct Ascii : testing::Test
{
    bool sends(const keldo::cmp::Component::Input_message& message)
    {
        // Cleared first, so that only the output of this message counts. The count is read right
        // after the delivery, so the component has to send before deliver() returns.
        ascii.outputs.clear();
        ascii.deliver("input", message);
        return ascii.outputs.count() == 1;
    }

    Builtin_harness<Constant_ascii> ascii{"ascii1"};
};

TEST_F(Ascii, SendsTheTextAsAsciiData)
{
    ascii.run();
    const auto input = double_sensor_message({1.0});
    ASSERT_TRUE(sends(input));
    const auto sent = ascii.outputs.all().front().message;
    // The output keeps the time stamp of its trigger but bears the component's own id.
    EXPECT_EQ(sent->get_synchronization_timestamp(), input->get_synchronization_timestamp());
    EXPECT_EQ(sent->get_source_id(), "ascii1");
    const auto container = container_of(sent);
    EXPECT_EQ(container.sourceid(), "ascii1");
    EXPECT_EQ(container.coordinates_size(), 1);
    ASSERT_EQ(container.data_size(), 1);
    const auto& data = container.data(0);
    // The line end is a blank followed by a newline, and by default it is all that is sent.
    EXPECT_EQ(data.buffer(), " \n");
    ASSERT_EQ(data.streamindices_size(), 1);
    EXPECT_EQ(data.streamindices(0), "");
    EXPECT_EQ(data.metadata().codec().majortype(), keldo::pb::container::v1::data::Codec::TEXT);
    EXPECT_EQ(data.metadata().codec().textencoding(), keldo::pb::container::v1::data::Codec::ASCII);
}

TEST_F(Ascii, TriggersFromOneHalfOn)
{
    ascii.run();
    // The threshold of 0.5 is inclusive. NaN does not reach it, and a sensor without values does
    // not trigger.
    EXPECT_TRUE(sends(double_sensor_message({0.5})));
    EXPECT_FALSE(sends(double_sensor_message({0.49})));
    EXPECT_FALSE(sends(double_sensor_message({std::nan("")})));
    EXPECT_FALSE(sends(double_sensor_message({})));

    keldo::pb::container::v1::BaseType integer;
    integer.set_sourceid("");
    auto* sensor = integer.add_sensors();
    sensor->set_data(keldo::pb::container::v1::sensors::Sensor::INTEGER);
    // The value 1 would be high enough, but an integer does not trigger.
    sensor->add_intvalue(1);
    EXPECT_FALSE(sends(keldo::test::wrap(integer)));
}

TEST_F(Ascii, TheSensorIndexMustAddressASensor)
{
    keldo::pb::container::v1::BaseType two;
    two.set_sourceid("");
    two.add_sensors()->add_doublevalue(0.0);
    two.add_sensors()->add_doublevalue(1.0);
    // With two sensors, 2 is one past the end and -1 lies before the start; both send nothing.
    // Index 1 addresses the sensor that holds 1.0.
    for (const std::int32_t index : {2, -1, 1})
    {
        ascii.stop();
        ascii.set(Constant_ascii::sensor_index_key, index).run();
        EXPECT_EQ(sends(keldo::test::wrap(two)), index == 1) << index;
    }
}

TEST_F(Ascii, DecodesHexadecimalText)
{
    struct Case
    {
        std::string text;
        bool newline;
        std::string buffer;
    };
    // The pairs 41, 42 and 43 become "A", "B" and "C", and digits may be in either case. The
    // prefix may not: "0X414243" is sent as it stands.
    const Case cases[] = {
        {"0x414243", false, "ABC"},      {"0x414243", true, "ABC \n"}, {"0x4a4B", false, "JK"},
        {"0X414243", false, "0X414243"}, {"hello", true, "hello \n"},
    };
    for (const Case& c : cases)
    {
        ascii.set(Constant_ascii::ascii_buffer_key, c.text).set(Constant_ascii::newline_key, c.newline);
        ASSERT_TRUE(ascii.initialize()) << c.text;
        EXPECT_EQ(ascii.component->text_buffer(), c.buffer) << c.text;
    }
    // Initializing again does not add a second line end.
    EXPECT_TRUE(ascii.initialize());
    EXPECT_EQ(ascii.component->text_buffer(), "hello \n");
}

TEST_F(Ascii, RefusesBrokenHexadecimalText)
{
    // An odd number of digits, a character that is no hexadecimal digit, and a blank between the
    // pairs.
    for (const std::string text : {"0x4", "0x4G", "0x41 42"})
    {
        keldo::test::Captured_log log;
        ascii.set(Constant_ascii::ascii_buffer_key, text);
        EXPECT_FALSE(ascii.initialize()) << text;
        EXPECT_TRUE(log.contains("Constant ascii 'ascii1': Unable to initialize."));
    }
}

} // namespace
