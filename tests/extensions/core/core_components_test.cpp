// The core components extension: its factory and descriptions, the sensor
// lookups and comparison, and the three components that act on one selected
// sensor (high/low, rename, state sensor).
#include "core_fixture.h"
#include "sensor_message_selection.h"

#include "keldo/exception.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace keldo::test::core
{
namespace
{

const std::string timeout_type = "keldo::xtn::core::Message_timeout";
const std::string preserver_type = "keldo::xtn::core::Metadata_preserver";
const std::string delay_type = "keldo::xtn::core::Core_message_delay_component";
const std::string high_low_type = "keldo::xtn::core::Core_dataflow_sensor_high_low_component";
const std::string rename_type = "keldo::xtn::core::Core_sensor_rename_component";
const std::string state_type = "keldo::xtn::core::Core_state_sensor_changed_component";

TEST(Core_components_factory, lists_six_exclusive_types_in_order_whose_pipes_carry_base_type_safe)
{
    EXPECT_EQ(core_extension().name(), "keldo::xtn::core::Core_components_extension");
    const auto infos = core_factory().component_infos();
    std::vector<std::string> ids;
    for (const auto& info : infos)
    {
        ids.push_back(info.type_name());
        EXPECT_EQ(info.processing_policy(), 1) << info.type_name();
        for (const auto* pipes : {&info.input_pipes(), &info.output_pipes()})
            for (const auto& [key, pipe] : *pipes)
                EXPECT_EQ(pipe.type_set().type_names(), std::unordered_set<std::string>{"base_type_safe"})
                    << key;
        // A null second argument stands for no stored values; each listed type can be made without
        // them.
        EXPECT_TRUE(core_factory().create_component(info.type_name(), nullptr)) << info.type_name();
    }
    EXPECT_EQ(ids, (std::vector<std::string>{timeout_type, preserver_type, delay_type, high_low_type,
                                             rename_type, state_type}));
    // A second call must again give six entries, which shows that the list does not grow from call
    // to call.
    EXPECT_EQ(core_factory().component_infos().size(), 6u);

    // The description holds these quotes, the line break and the indentation as part of its text,
    // so the comparison is character for character.
    const std::string separator = "\"\n          \"";
    EXPECT_EQ(
        infos[5].description().str(),
        "The state sensor will output a message containing the new sensor state." + separator +
            "The State sensor component will only work on scaler or the first element of a vector." +
            separator +
            "The state sensor will only look at the values, if only certain sensors should influence this "
            "state then the 'sensor filter' " +
            separator + "can be placed infront to ensure that only a particular sensor is used.");
    EXPECT_EQ(infos[3].keywords().size(), 2u);
    EXPECT_EQ(infos[3].keywords()[0].id(), "control");
    EXPECT_EQ(infos[3].keywords()[1].id(), "sensor");
    EXPECT_EQ(infos[0].output_pipes().at("output").display_name().str(), "Timeout");
}

// An id has to match in full and in case. A near miss, an empty id and a type of another extension
// give an empty pointer, not an exception.
TEST(Core_components_factory, makes_nothing_for_other_or_differently_cased_type_ids)
{
    for (const std::string id :
         {"keldo::xtn::core::Message_timeout_component", "keldo::xtn::core::message_timeout",
          "KELDO::XTN::CORE::MESSAGE_TIMEOUT", "", "keldo::xtn::support::Support_component"})
        EXPECT_FALSE(core_factory().create_component(id, nullptr)) << id;
}

TEST(Sensor_lookup, finds_by_name_and_index_and_compares_the_first_value)
{
    // Index 0 is a, 1 and 2 are both b, and 3 has no name. A lookup by name stops at the first
    // match, so b gives 2.0, and the second b is reached by index 2. Index 4 is one past the end
    // and gives null.
    const auto message = sensor_message({{"a", 1.0}, {"b", 2.0}, {"b", 3.0}, {std::nullopt, 4.0}});
    const auto& container = container_of(message);
    EXPECT_EQ(xtn::core::find_sensor_by_name(container, "b")->doublevalue(0), 2.0);
    EXPECT_EQ(xtn::core::find_sensor_by_name(container, "c"), nullptr);
    // A sensor without Name matches no name, not even the empty one.
    EXPECT_EQ(xtn::core::find_sensor_by_name(container, ""), nullptr);
    EXPECT_EQ(xtn::core::find_sensor_by_index(container, 2)->doublevalue(0), 3.0);
    EXPECT_EQ(xtn::core::find_sensor_by_index(container, 4), nullptr);

    struct Case
    {
        Sensor_spec sensor;
        std::optional<int> expected;
    };
    // With the limit 0.5 and the tolerance 0.001, 0.5005 differs by 0.0005 and counts as equal,
    // while 0.502 differs by 0.002 and is above. Text is not parsed, so "0.5" has no result. 2^63
    // does not fit a signed 64-bit integer: read as signed it would turn negative and give -1.
    const std::vector<Case> cases{
        {{"s", 0.5005}, 0},
        {{"s", 0.502}, 1},
        {{"s", 0.4}, -1},
        {{"s", std::int32_t{1}}, 1},
        {{"s", std::int32_t{0}}, -1},
        {{"s", std::string("0.5")}, std::nullopt},
        {{"s", std::uint64_t{1} << 63}, 1},
    };
    for (const auto& c : cases)
    {
        const auto message = sensor_message({c.sensor});
        const auto& sensor = container_of(message).sensors(0);
        EXPECT_EQ(xtn::core::compare_sensor_value(sensor, 0.5, 0.001), c.expected)
            << sensor.ShortDebugString();
    }
    const auto text = sensor_message({{"s", std::string("x")}});
    EXPECT_FALSE(xtn::core::sensor_value_as_double(container_of(text).sensors(0)));
    pbc::sensors::Sensor unset;
    EXPECT_FALSE(xtn::core::compare_sensor_value(unset, 0.5, 0.001));
    // Neither less than nor greater than holds for NaN, so its place has to be fixed: it counts as
    // above the limit.
    pbc::sensors::Sensor nan;
    nan.set_data(pbc::sensors::Sensor::DOUBLE);
    nan.add_doublevalue(std::nan(""));
    EXPECT_EQ(xtn::core::compare_sensor_value(nan, 0.5, 0.001), 1);
}

TEST(Sensor_selection, an_index_text_that_is_no_number_is_logged_and_leaves_the_index_zero)
{
    // Built before the component, because the error is logged while create_component restores the
    // stored values.
    const Captured_log log(log::Severity::Error);
    cmp::Property_id_to_value_map values;
    values["instance_id"].values = {"stored"};
    values["component_start_failure_handling"].values = {"Abort_starting_pipeline"};
    values["user_data"].values = {""};
    values["sensor_name_id"].values = {"level"};
    // Stored values are text, and this one is not a number. The name stored beside it is still
    // taken over, and the component is created all the same.
    values["sensor_index_id"].values = {"three"};
    const auto component = core_factory().create_component(high_low_type, &values);
    ASSERT_TRUE(component);
    EXPECT_EQ(std::get<std::string>(component->properties().get_property("sensor_name_id")->get_value()),
              "level");
    EXPECT_EQ(std::get<std::uint32_t>(component->properties().get_property("sensor_index_id")->get_value()),
              0u);
    EXPECT_TRUE(log.mentions(
        "Could not get property values for 'class keldo::cmp::prop::Sensor_message_selection': "))
        << testing::PrintToString(log.messages());
}

TEST(Sensor_high_low, routes_by_the_selected_sensors_value_against_half)
{
    struct Case
    {
        std::string name;
        std::uint32_t index;
        std::vector<Sensor_spec> sensors;
        std::string expected; // "" for nothing sent
    };
    // A value of exactly 0.5 goes to low. An empty name selects by index: index 1 in a message
    // with one sensor finds nothing, and the message is not sent on, although receive still
    // accepts it. In the row where level holds text, which has no number to compare, the message
    // leaves on high.
    const std::vector<Case> cases{
        {"level", 0, {{"level", 0.7}}, "high"},
        {"level", 0, {{"level", 0.5}}, "low"},
        {"level", 0, {{"level", 0.2}}, "low"},
        {"level", 0, {{"x", std::int32_t{3}}, {"level", std::string("on")}}, "high"},
        {"", 1, {{"x", 0.9}}, ""},
        {"", 0, {{"x", std::uint64_t{1}}}, "high"},
        {"", 0, {{"x", std::int32_t{0}}}, "low"},
        {"", 0, {}, ""},
    };
    for (const auto& c : cases)
    {
        Running_component high_low(high_low_type,
                                   {{"sensor_name_id", c.name}, {"sensor_index_id", std::uint32_t{c.index}}});
        ASSERT_TRUE(high_low.started);
        const auto message = sensor_message(c.sensors);
        EXPECT_TRUE(high_low.receive(message));
        const auto sent = high_low.outputs->all();
        if (c.expected.empty())
            EXPECT_TRUE(sent.empty()) << c.name << " " << c.index;
        else
        {
            ASSERT_EQ(sent.size(), 1u) << c.name << " " << c.index;
            EXPECT_EQ(sent[0].pipe, c.expected);
            // Compares shared pointers, so the message has to be passed on itself and not as a
            // copy.
            EXPECT_EQ(sent[0].message, message);
        }
    }
}

TEST(Sensor_rename, renames_only_the_selected_sensor_in_the_message_itself)
{
    struct Case
    {
        std::string name;
        std::uint32_t index;
        std::string new_name;
        std::vector<Sensor_spec> sensors;
        std::vector<std::string> expected_names;
    };
    // Of two sensors named temp the first is renamed. An index past the end, such as 2 with two
    // sensors, changes nothing, and a name without a match does not fall back to index 0. An empty
    // new name is written too.
    const std::vector<Case> cases{
        {"temp", 0, "temperature", {{"temp", 1.0}, {"temp", 2.0}}, {"temperature", "temp"}},
        {"", 2, "z", {{"a", 1.0}, {"b", 2.0}}, {"a", "b"}},
        {"x", 0, "z", {{"a", 1.0}}, {"a"}},
        {"", 1, "", {{"a", 1.0}, {"b", 2.0}}, {"a", ""}},
    };
    for (const auto& c : cases)
    {
        Running_component rename(rename_type, {{"sensor_name_id", c.name},
                                               {"sensor_index_id", std::uint32_t{c.index}},
                                               {"sensor-id-property", c.new_name}});
        ASSERT_TRUE(rename.started);
        const auto message = sensor_message(c.sensors);
        EXPECT_TRUE(rename.receive(message));
        // The message goes on whether or not a sensor was renamed, and it is the same object, so
        // the names read below come from the message that was handed in.
        ASSERT_EQ(rename.outputs->on("output").size(), 1u);
        EXPECT_EQ(rename.outputs->on("output")[0], message);
        std::vector<std::string> names;
        for (const auto& sensor : container_of(message).sensors())
        {
            // Tells a name set to the empty string from a field that is not set, as name() returns
            // an empty string for both.
            EXPECT_TRUE(sensor.has_name());
            names.push_back(sensor.name());
        }
        EXPECT_EQ(names, c.expected_names) << c.name << " " << c.index;
    }
}

TEST(State_sensor, forwards_a_message_when_the_value_changed_by_more_than_a_thousandth)
{
    struct Case
    {
        std::vector<std::optional<double>> values; // none: the sensor is missing
        std::vector<std::size_t> forwarded;
    };
    // A value is compared with the last one forwarded, not with its neighbour. From 0.5, the step
    // to 0.5009 is below a thousandth, 0.5018 is 0.0018 away and goes out, and 0.5027 is just
    // 0.0009 from that. Compared with neighbours, none after the first would pass. The first value
    // is forwarded even when it is 0.0, and a message without the sensor neither passes nor clears
    // the remembered value.
    const std::vector<Case> cases{
        {{1, 1, 1, 0, 0, 1}, {0, 3, 5}}, {{0.5, 0.5005, 0.502}, {0, 2}},          {{0.0}, {0}},
        {{2.0, std::nullopt, 2.0}, {0}}, {{0.5, 0.5009, 0.5018, 0.5027}, {0, 2}},
    };
    for (const auto& c : cases)
    {
        // One component takes the whole row, since the remembered value lives in it; a new row
        // starts without one.
        Running_component state(state_type, {{"sensor_name_id", std::string("level")}});
        ASSERT_TRUE(state.started);
        std::vector<std::shared_ptr<const cmp::Message>> sent;
        for (const auto& value : c.values)
        {
            // The other sensor comes first, so level has to be found by its name and not by
            // position 0.
            sent.push_back(value ? sensor_message({{"other", 9.0}, {"level", *value}})
                                 : sensor_message({{"other", 9.0}}));
            state.receive(sent.back());
        }
        const auto out = state.outputs->on("output");
        ASSERT_EQ(out.size(), c.forwarded.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i], sent[c.forwarded[i]]);
    }
}

} // namespace
} // namespace keldo::test::core
