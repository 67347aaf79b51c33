// What the Obscape extension reads of the service's answers, and how it
// writes its queries: the targets, entry times, units, the scan for the
// newest entry and the sensors of an entry.
#include "obscape_component.h"
#include "obscape_requests.h"
#include "obscape_service.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using namespace keldo::xtn::obscape;
using json = nlohmann::json;
using Unit = keldo::pb::container::v1::units::Unit;

TEST(Obscape_requests, targets_keep_their_parameter_order_and_encode_the_values)
{
    EXPECT_EQ(stations_target("user", "k3y"), "/portal/api/v2/api?username=user&key=k3y");
    EXPECT_EQ(stations_target("", ""), "/portal/api/v2/api?username=&key=");
    EXPECT_EQ(station_data_target("user", "k3y", "st-1"),
              "/portal/api/v2/api?username=user&key=k3y&station=st-1");
    EXPECT_EQ(image_target("user", "k3y", "st-1", "1700000000"),
              "/portal/api/v2/api?username=user&key=k3y&station=st-1&image=1700000000");
    struct Case
    {
        std::string value;
        std::string encoded;
    };
    for (const auto& c :
         {Case{"a-Z_0.9~", "a-Z_0.9~"}, Case{"a&b c", "a%26b%20c"}, Case{"x=1#?/", "x%3D1%23%3F%2F"},
          Case{"%", "%25"}, Case{"\xc3\xa9", "%C3%A9"}, Case{"", ""}})
        EXPECT_EQ(percent_encode(c.value), c.encoded) << c.value;
}

TEST(Obscape_readers, entry_times_convert_as_strtoul_does_within_32_bits)
{
    struct Case
    {
        std::string text;
        std::optional<std::uint32_t> time;
    };
    const Case cases[] = {
        {"1700000000", 1700000000u},
        {"12abc", 12u},
        {"  +42", 42u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-0", 0u},
        {"-5", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(entry_time(c.text), c.time) << c.text;
}

TEST(Obscape_readers, unit_texts_name_their_unit_types)
{
    struct Case
    {
        std::string text;
        Unit::UnitType unit;
        bool warned;
    };
    const Case cases[] = {
        {"V", Unit::V, false},          {"deg C", Unit::Celcius, false},
        {"%", Unit::Percentage, false}, {"kPa", Unit::kPa, false},
        {"deg", Unit::Degree, false},   {"-", Unit::Unknown, false},
        {"mm", Unit::mm, false},        {"UNKNOWN_UNITTYPE", Unit::UNKNOWN_UNITTYPE, false},
        {"v", Unit::Unknown, true},     {"furlong", Unit::Unknown, true},
        {"", Unit::Unknown, true},
    };
    for (const auto& c : cases)
    {
        Captured_log log;
        EXPECT_EQ(sensor_unit_type(c.text), c.unit) << c.text;
        EXPECT_EQ(log.contains("Obscape sensor: Unknown unit type"), c.warned) << c.text;
    }
}

TEST(Obscape_readers, the_scan_takes_the_first_entry_of_the_greatest_new_time)
{
    auto document = json::parse(R"({"data":[{"time":"10","a":1},{"time":"30","a":2},{"time":"30","a":3},
                                            {"time":"x"},{"time":"20"}]})");
    std::uint32_t last = 0;
    Captured_log log;
    const auto entry = newest_entry(document, last);
    ASSERT_TRUE(entry);
    EXPECT_EQ((*entry)["a"], 2);
    EXPECT_EQ(last, 30u);
    EXPECT_TRUE(log.contains("Obscape: Failed to parse timestamp"));
    EXPECT_FALSE(newest_entry(document, last));

    // An object's members go in name order.
    auto object = json::parse(R"({"data":{"b":{"time":"5","k":"b"},"a":{"time":"5","k":"a"}}})");
    last = 0;
    EXPECT_EQ((*newest_entry(object, last))["k"], "a");

    for (const char* empty : {R"({})", R"({"data":null})", R"({"data":[]})"})
    {
        auto none = json::parse(empty);
        last = 0;
        EXPECT_FALSE(newest_entry(none, last)) << empty;
    }
    for (const char* bad : {R"({"data":"text"})", R"({"data":7})", R"({"data":[1]})",
                            R"({"data":[{"time":5}]})", R"({"data":[null]})", R"([1,2])"})
    {
        auto broken = json::parse(bad);
        last = 0;
        EXPECT_THROW(newest_entry(broken, last), json::exception) << bad;
    }
}

TEST(Obscape_readers, an_entry_becomes_sensors_in_name_order_with_the_last_matching_unit)
{
    auto document = json::parse(R"({"parameters":[
        {"name":"volt","unit":"V"},{"name":"temp","unit":"deg C"},{"name":"hum","unit":"%"},
        {"name":"press","unit":"kPa"},{"name":"dir","unit":"deg"},{"name":"n","unit":"-"},
        {"name":"both","unit":"V"},{"name":"both","unit":"%"},{"name":1,"unit":"V"}]})");
    const auto entry = json::parse(R"({"volt":12.5,"temp":-3,"hum":80,"press":101.3,"dir":"NW","n":1,
                                       "both":2,"time":"1700000000","other":0})");
    cmp::builtin::Base_type_builder builder("1");
    add_entry_sensors(builder, entry, document);
    const auto& container = *builder.container();
    struct Expected
    {
        std::string name;
        Unit::UnitType unit;
    };
    const std::vector<Expected> expected{
        {"both", Unit::Percentage}, {"dir", Unit::Degree},    {"hum", Unit::Percentage},
        {"n", Unit::Unknown},       {"other", Unit::Unknown}, {"press", Unit::kPa},
        {"temp", Unit::Celcius},    {"time", Unit::Unknown},  {"volt", Unit::V}};
    ASSERT_EQ(container.sensors_size(), static_cast<int>(expected.size()));
    for (int i = 0; i < container.sensors_size(); ++i)
    {
        const auto& sensor = container.sensors(i);
        SCOPED_TRACE(sensor.name());
        EXPECT_EQ(sensor.name(), expected[static_cast<std::size_t>(i)].name);
        EXPECT_EQ(sensor.units().unitvalue(), expected[static_cast<std::size_t>(i)].unit);
        EXPECT_EQ(sensor.structure(), keldo::pb::container::v1::sensors::Sensor::SCALAR);
        ASSERT_EQ(sensor.dimension_size(), 1);
        EXPECT_EQ(sensor.dimension(0), 1);
    }
    EXPECT_EQ(container.sensors(1).strvalue(0), "NW");
    EXPECT_EQ(container.sensors(7).strvalue(0), "1700000000");
    EXPECT_DOUBLE_EQ(container.sensors(6).doublevalue(0), -3.0);
    EXPECT_DOUBLE_EQ(container.sensors(8).doublevalue(0), 12.5);

    for (const char* bad : {R"({"x":true})", R"({"x":null})", R"({"x":[1]})", R"({"x":{}})"})
    {
        cmp::builtin::Base_type_builder other("1");
        EXPECT_THROW(add_entry_sensors(other, json::parse(bad), document), json::type_error) << bad;
    }
    auto bad_parameters = json::parse(R"({"parameters":[{"name":"x","unit":5}]})");
    cmp::builtin::Base_type_builder other("1");
    EXPECT_THROW(add_entry_sensors(other, json::parse(R"({"x":1})"), bad_parameters), json::type_error);
}

TEST(Obscape_readers, station_data_that_is_not_one_json_document_does_not_parse)
{
    EXPECT_TRUE(parse_json_body(R"({"data":[]})"));
    for (const char* bad : {"", "<html>", R"({"a":1} {"b":2})", "{"})
        EXPECT_FALSE(parse_json_body(bad)) << bad;
}

} // namespace
} // namespace keldo::test
