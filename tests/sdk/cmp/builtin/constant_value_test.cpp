/*
 * Checks a component that turns a configured text into one sensor and sends it on each trigger. A
 * message on "input" triggers whatever its values are, while one on "clk" has to hold a typed,
 * non-zero first value. The fixture has a helper for each way: one runs the component again with a
 * data type and a text and returns the sensor sent, the other delivers a container on "clk" and
 * tells whether exactly one message came out.
 */
#include "keldo/cmp/builtin/constant_value.h"

#include "builtin_harness.h"
#include "keldo/cmp/empty_message.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using keldo::cmp::builtin::Constant_value;
using keldo::test::Builtin_harness;
using keldo::test::container_of;
using Sensor = keldo::pb::container::v1::sensors::Sensor;

struct Constant : testing::Test
{
    // The sensor sent for one trigger on "input", or nothing.
    std::optional<Sensor> emit(const std::string& type, const std::string& value)
    {
        // Stopped and run again for each call, so that a test can go through many types and texts
        // with one component. Other properties keep what the test has set.
        constant.stop();
        constant.set(Constant_value::type_key, type).set(Constant_value::value_key, value).run();
        constant.outputs.clear();
        // The value 0.0 triggers here, although the same value on "clk" does not.
        constant.deliver("input", keldo::test::double_sensor_message({0.0}));
        const auto sent = constant.outputs.on("output");
        // No output is a valid result: it is how a text that does not convert shows.
        if (sent.empty())
            return std::nullopt;
        EXPECT_EQ(sent.size(), 1u);
        return container_of(sent[0]).sensors(0);
    }
    bool clock_triggers(keldo::pb::container::v1::BaseType clock)
    {
        constant.outputs.clear();
        // Set here so that a test can pass a container without an id, even an entirely empty one.
        clock.set_sourceid("");
        constant.deliver("clk", keldo::test::wrap(std::move(clock)));
        return constant.outputs.count() == 1;
    }

    Builtin_harness<Constant_value> constant{"const1"};
};

TEST_F(Constant, DefaultsSendOneEmptyText)
{
    constant.run();
    // Even a sensor without values triggers on this pipe.
    constant.deliver("input", keldo::test::double_sensor_message({}));
    const auto sent = constant.outputs.on("output");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->get_source_id(), "const1");
    const auto container = container_of(sent[0]);
    EXPECT_EQ(container.sourceid(), "const1");
    EXPECT_EQ(container.coordinates_size(), 1);
    ASSERT_EQ(container.sensors_size(), 1);
    const Sensor& sensor = container.sensors(0);
    EXPECT_EQ(sensor.name(), "Constant value");
    // The number sent for the default unit, "m".
    EXPECT_EQ(sensor.units().unitvalue(), 33);
    // One element makes a scalar of dimension 1; two or more elements are sent as a vector, as
    // "a,b" shows below with dimension 2.
    EXPECT_EQ(sensor.structure(), Sensor::SCALAR);
    EXPECT_EQ(std::vector<int>(sensor.dimension().begin(), sensor.dimension().end()), std::vector<int>{1});
    EXPECT_EQ(sensor.data(), Sensor::STRING);
    ASSERT_EQ(sensor.strvalue_size(), 1);
    EXPECT_EQ(sensor.strvalue(0), "");
}

TEST_F(Constant, ChoicesAreTheSchemasNames)
{
    const auto units = constant.component->properties().get_property(Constant_value::units_key);
    EXPECT_EQ(units->get_value(), keldo::cmp::Property_value(std::string("m")));
    // A name outside the choices is refused as soon as it is set, not only at initialize.
    EXPECT_THROW(units->set_value(keldo::cmp::Property_value(std::string("metre"))),
                 keldo::cmp::Bad_property_value);
    const auto types = constant.component->properties().get_property(Constant_value::type_key);
    std::vector<std::string> names;
    for (const auto& entry : types->valid_values()->entries())
        names.push_back(std::get<std::string>(entry.value));
    // Compared as a list, so the order of the choices is checked along with their names.
    EXPECT_EQ(names, (std::vector<std::string>{"UNKNOWN_DATATYPE", "STRING", "INTEGER", "DOUBLE", "FLOAT",
                                               "LONG", "UNSIGNED_INTEGER", "UNSIGNED_LONG"}));
}

TEST_F(Constant, NameAndUnitComeFromTheProperties)
{
    constant.set(Constant_value::name_key, std::string("level"))
        .set(Constant_value::units_key, std::string("A"));
    // emit() sets only the type and the value, then initializes, so the name and the unit set
    // above are in force.
    const auto sensor = emit("DOUBLE", "2.5");
    ASSERT_TRUE(sensor);
    EXPECT_EQ(sensor->name(), "level");
    EXPECT_EQ(sensor->units().unitvalue(), 29);
}

TEST_F(Constant, ConvertsEveryElementByTheDataType)
{
    auto s = emit("STRING", "a,b");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->strvalue_size(), 2);
    EXPECT_EQ(s->strvalue(1), "b");
    EXPECT_EQ(s->structure(), Sensor::VECTOR);
    EXPECT_EQ(s->dimension(0), 2);

    // The first element is the smallest signed 32-bit value and has to pass without overflow.
    s = emit("INTEGER", "-2147483648,7");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data(), Sensor::INTEGER);
    EXPECT_EQ(s->intvalue(0), std::numeric_limits<std::int32_t>::min());

    // A negative number is accepted for an unsigned type and wraps round: -1 becomes 2^32 - 1, and
    // 2^64 - 1 for the long type below.
    s = emit("UNSIGNED_INTEGER", "-1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data(), Sensor::UNSIGNED_INTEGER);
    EXPECT_EQ(s->unsignedintvalue(0), 4294967295u);

    s = emit("UNSIGNED_LONG", "-1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->unsignedlongvalue(0), 18446744073709551615ull);

    // The largest signed 64-bit value has to arrive exactly. A double on the way could not hold it
    // and would round it to 2^63.
    s = emit("LONG", "9223372036854775807");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->longvalue(0), std::numeric_limits<std::int64_t>::max());

    // Infinity is read in any mix of upper and lower case, "nan" is a value too, and 1e3 is 1000.
    s = emit("DOUBLE", "-InFiNiTy,nan,1e3");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data(), Sensor::DOUBLE);
    EXPECT_EQ(s->doublevalue(0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(s->doublevalue(1)));
    EXPECT_EQ(s->doublevalue(2), 1000.0);

    s = emit("FLOAT", "0.5");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data(), Sensor::FLOAT);
    EXPECT_EQ(s->floatvalue(0), 0.5f);

    // The unknown type is sent as text, and the sensor then names STRING as its type.
    s = emit("UNKNOWN_DATATYPE", "x");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->data(), Sensor::STRING);
}

TEST_F(Constant, AnElementThatDoesNotConvertSendsNothing)
{
    keldo::test::Captured_log log;
    // Blanks are not trimmed, a trailing comma leaves an empty element, and hexadecimal is not
    // read. 2147483648 and 4294967296 are each one past the largest value of their type. In "1, 2"
    // the first element is fine, but one bad element holds back the whole message.
    const std::pair<const char*, const char*> refused[] = {
        {"INTEGER", "1, 2"}, {"INTEGER", "1,"},  {"INTEGER", "2147483648"},          {"INTEGER", "0x10"},
        {"DOUBLE", "1e"},    {"DOUBLE", "1.5+"}, {"UNSIGNED_INTEGER", "4294967296"}, {"LONG", " 1"},
    };
    for (const auto& [type, value] : refused)
        EXPECT_FALSE(emit(type, value)) << type << " " << value;
    EXPECT_TRUE(log.contains("Constant Value 'const1': Exception while processing an input message: bad "
                             "lexical cast: source type value "
                             "could not be interpreted as target"));
}

TEST_F(Constant, TheClockTriggersOnANonZeroFirstValue)
{
    constant.run();
    // Sets the data type and leaves the value to the caller, so that a case can also give a type
    // without any value.
    const auto sensor_of = [](Sensor::DataType type, auto add)
    {
        keldo::pb::container::v1::BaseType base_type;
        auto* sensor = base_type.add_sensors();
        sensor->set_data(type);
        add(*sensor);
        return base_type;
    };
    EXPECT_FALSE(clock_triggers(sensor_of(Sensor::DOUBLE, [](Sensor& s) { s.add_doublevalue(0.0); })));
    // Any value other than zero triggers, negative ones included; there is no threshold.
    EXPECT_TRUE(clock_triggers(sensor_of(Sensor::DOUBLE, [](Sensor& s) { s.add_doublevalue(-0.5); })));
    EXPECT_TRUE(clock_triggers(sensor_of(Sensor::DOUBLE, [](Sensor& s) { s.add_doublevalue(1.0); })));
    // NaN triggers because it compares unequal to zero.
    EXPECT_TRUE(clock_triggers(sensor_of(Sensor::FLOAT, [](Sensor& s) { s.add_floatvalue(std::nanf("")); })));
    EXPECT_TRUE(clock_triggers(sensor_of(Sensor::INTEGER, [](Sensor& s) { s.add_intvalue(1); })));
    EXPECT_FALSE(
        clock_triggers(sensor_of(Sensor::UNSIGNED_LONG, [](Sensor& s) { s.add_unsignedlongvalue(0); })));
    // A text does not trigger, even when it reads as a number.
    EXPECT_FALSE(clock_triggers(sensor_of(Sensor::STRING, [](Sensor& s) { s.add_strvalue("1"); })));
    EXPECT_FALSE(clock_triggers(sensor_of(Sensor::INTEGER, [](Sensor&) {})));
    EXPECT_FALSE(clock_triggers(keldo::pb::container::v1::BaseType()));
    // The value is there but no data type is set, and without one the container does not trigger.
    keldo::pb::container::v1::BaseType untyped;
    untyped.add_sensors()->add_doublevalue(1.0);
    EXPECT_FALSE(clock_triggers(untyped));
}

TEST_F(Constant, EachTriggerSendsItsOwnMessage)
{
    constant.run();
    constant.deliver("input", keldo::test::double_sensor_message({}));
    constant.deliver("input", keldo::test::double_sensor_message({}));
    const auto sent = constant.outputs.on("output");
    ASSERT_EQ(sent.size(), 2u);
    // The pointers are compared: one message object sent twice would fail here.
    EXPECT_NE(sent[0], sent[1]);
    EXPECT_NE(sent[0]->get_synchronization_timestamp(), sent[1]->get_synchronization_timestamp());
}

} // namespace
