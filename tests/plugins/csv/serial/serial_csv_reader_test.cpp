// The Serial CSV Reader: delimiter sets, sensor profiles and dropped lines,
// with lines written on a pseudo-terminal and by the instrument script.
#include "csv_fields.h"
#include "support/peers/serial_device.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/peers/pty_pair.h"
#include "support/peers/replaced_device.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <google/protobuf/unknown_field_set.h>

#include <fstream>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using keldo::cmp::Sensor_configuration;
using namespace std::chrono_literals;

// The unit number of a sensor, also one that the unit table does not name.
int unit_number(const pbc::units::Unit& unit)
{
    // Protobuf does not report an enum number missing from its table as a set value but keeps it
    // among the unknown fields. The loop therefore looks there for field 1, and -1 means that
    // neither place holds a unit.
    if (unit.has_unitvalue())
        return unit.unitvalue();
    const auto& unknown = unit.GetReflection()->GetUnknownFields(unit);
    for (int i = 0; i < unknown.field_count(); ++i)
        if (unknown.field(i).number() == 1)
            return static_cast<int>(unknown.field(i).varint());
    return -1;
}

// The parts of a sensor that the tests compare, in plain types so that expected sensors can be
// written as lists. Values are compared exactly, which suits the short decimal numbers used here.
struct Sensor_text
{
    std::string name;
    int unit;
    int structure;
    std::vector<int> dimension;
    std::vector<double> values;
    bool operator==(const Sensor_text& o) const
    {
        return name == o.name && unit == o.unit && structure == o.structure && dimension == o.dimension &&
               values == o.values;
    }
};

// GoogleTest finds this function through the type's namespace and uses it when a comparison fails.
// The dimension is not printed.
void PrintTo(const Sensor_text& s, std::ostream* out)
{
    *out << s.name << " unit " << s.unit << " structure " << s.structure << " values "
         << testing::PrintToString(s.values);
}

// Expects one sensor in each message, so two profiles on one line appear as two messages and as
// two entries here, in the order of publication.
std::vector<Sensor_text> sensors_of(const Component_outputs& outputs)
{
    std::vector<Sensor_text> result;
    for (const auto& message : outputs.on("output"))
    {
        const auto container =
            cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        EXPECT_EQ(container->sensors_size(), 1);
        const auto& s = container->sensors(0);
        result.push_back({s.name(), unit_number(s.units()), s.structure(),
                          std::vector<int>(s.dimension().begin(), s.dimension().end()),
                          std::vector<double>(s.doublevalue().begin(), s.doublevalue().end())});
        // The data type is set only along with values; a sensor whose indices all missed the line
        // has neither.
        if (s.doublevalue_size() > 0)
            EXPECT_EQ(s.data(), pbc::sensors::Sensor::DOUBLE);
        else
            EXPECT_FALSE(s.has_data());
    }
    return result;
}

constexpr int scalar = pbc::sensors::Sensor::SCALAR;
constexpr int vector = pbc::sensors::Sensor::VECTOR;

class Serial_csv_reader_test : public ::testing::Test
{
  protected:
    // A null pointer leaves the default sensor profile of the plugin in place, whereas a pointer
    // to an empty list replaces it with no profiles at all.
    std::shared_ptr<cmp::Component> reader(const std::string& device, const std::string& delimiter,
                                           const std::vector<Sensor_configuration>* profiles)
    {
        auto component = create_plugin("csv_serial_reader", "csv");
        set_value(*component, "device_name", device);
        set_value(*component, "delimiter", delimiter);
        if (profiles)
            component->properties().get_property("sensors")->set_values(
                std::vector<cmp::Property_value>(profiles->begin(), profiles->end()));
        return component;
    }

    Temporary_folder folder_;
};

TEST_F(Serial_csv_reader_test, splits_lines_at_the_delimiter_set_and_serves_every_profile)
{
    struct Case
    {
        std::string what;
        std::string delimiter;
        std::optional<std::vector<Sensor_configuration>> profiles;
        std::string line;
        std::vector<Sensor_text> expected;
    };
    // One index gives a scalar, several give a vector, and an index may repeat: 2 0 2 on 1,2,3
    // yields 3, 1, 3. Adjacent separators count as one, but a separator at either end leaves a
    // field without a number. The carriage return arrives as a blank, so with a blank as delimiter
    // it is such an end. Every field must start with a number that fits a double, even one no
    // profile uses: "1,abc,3" is dropped although the default reads only field 0.
    const std::vector<Case> cases = {
        {"defaults", ",", std::nullopt, "12.5,7,3\r\n", {{"Default Sensor", 0, scalar, {1}, {12.5}}}},
        {"indices 2 0 2",
         ",",
         {{{0, 0, "Depth", {2, 0, 2}}}},
         "1,2,3\r\n",
         {{"Depth", 0, vector, {3}, {3, 1, 3}}}},
        {"two profiles",
         ",",
         {{{0, 4, "Water", {0}}, {0, 52, "Air", {1, 2}}}},
         "1,2,3\r\n",
         {{"Water", 4, scalar, {1}, {1}}, {"Air", 52, vector, {2}, {2, 3}}}},
        {"adjacent separators", ",", {{{0, 0, "S", {0, 1}}}}, "1,,2\r\n", {{"S", 0, vector, {2}, {1, 2}}}},
        {"trailing separator", ",", std::nullopt, "1,2,\r\n", {}},
        {"leading separator", ",", std::nullopt, ",1,2\r\n", {}},
        {"a set of two", ";,", {{{0, 0, "S", {0, 1, 2}}}}, "1;2,3\r\n", {{"S", 0, vector, {3}, {1, 2, 3}}}},
        {"blank with CR LF", " ", std::nullopt, "1 2 3\r\n", {}},
        {"a field of letters", ",", std::nullopt, "1,abc,3\r\n", {}},
        {"number prefixes",
         ",",
         {{{0, 0, "S", {0, 1}}}},
         "3.5 x,2e1y\r\n",
         {{"S", 0, vector, {2}, {3.5, 20}}}},
        {"out of range", ",", std::nullopt, "1e999,1\r\n", {}},
        {"no profiles", ",", {{}}, "1,2,3\r\n", {}},
        {"empty delimiter", "", std::nullopt, "7.25\r\n", {{"Default Sensor", 0, scalar, {1}, {7.25}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a folder of its own, so the device links of the pairs do not collide.
        std::filesystem::create_directories(folder_.path() / c.what);
        Pty_pair pair(folder_.path() / c.what);
        auto component = reader(pair.a(), c.delimiter, c.profiles ? &*c.profiles : nullptr);
        Component_outputs outputs(*component);
        ASSERT_TRUE(component->initialize_component({}));
        ASSERT_TRUE(component->start_component());
        // Written after the start, so that the line meets a component which is already reading.
        Pty_end end(pair.b());
        end.write(std::vector<std::uint8_t>(c.line.begin(), c.line.end()));
        // That nothing is published cannot be waited for, so these cases get a fixed time in which
        // a wrong message would show up.
        if (c.expected.empty())
            std::this_thread::sleep_for(300ms);
        else
            EXPECT_TRUE(wait_until([&] { return outputs.count() >= c.expected.size(); }));
        // Leaves time for a message too many, which the wait for the expected count would not
        // notice.
        std::this_thread::sleep_for(50ms);
        component->stop_component();
        EXPECT_EQ(sensors_of(outputs), c.expected);
        for (const auto& e : outputs.all())
            EXPECT_EQ(e.source_id, "csv");
    }
}

TEST_F(Serial_csv_reader_test, an_index_beyond_the_fields_is_skipped_and_told_to_the_caller)
{
    // Standard output is captured because the function must report a skipped index through the
    // callback alone and print nothing itself.
    testing::internal::CaptureStdout();
    std::vector<std::string> skipped;
    // Of the indices 5, 1 and -1 only 1 lies within the three fields, which gives the value 2. The
    // other two are skipped one by one, with a call for each, and do not end the selection.
    const auto values = cmp::plg::csv::serial::select_values({1, 2, 3}, {5, 1, -1},
                                                             [&](const std::string& what) { skipped.push_back(what); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(values, std::vector<double>{2});
    EXPECT_EQ(skipped, std::vector<std::string>(2, "invalid vector<T> subscript"));

    Serial_device instrument(folder_.path(), "instrument");
    const auto lines = folder_.path() / "lines.csv";
    std::ofstream(lines) << "1,2,3\n";
    // The only index misses the three fields. The line is still published, as an empty vector of
    // dimension 0, because its fields are all numbers.
    const std::vector<Sensor_configuration> profiles = {{0, 4, "Far", {5}}};
    auto component = reader(instrument.device(), ",", &profiles);
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    // The instrument starts last: it writes its single line only once the component is reading.
    instrument.start("csv_instrument.py", lines.string() + " 0");
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 1; }));
    component->stop_component();
    EXPECT_EQ(sensors_of(outputs), (std::vector<Sensor_text>{{"Far", 4, vector, {0}, {}}}));
}

TEST_F(Serial_csv_reader_test, dropped_lines_are_counted_in_one_warning_a_second_and_totalled_at_stop)
{
    Pty_pair pair(folder_.path());
    auto component = reader(pair.a(), ",", nullptr);
    Component_outputs outputs(*component);
    // Limited to warnings, because the whole list of messages is compared at the end and lesser
    // records would upset it.
    Captured_log log(keldo::log::Severity::Warning);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    const Pty_end end(pair.b());
    const auto write = [&](const std::string& text)
    { end.write(std::vector<std::uint8_t>(text.begin(), text.end())); };
    // The first bad line is reported at once; the next two fall within the same second and are
    // only counted. The good line at the end shows that all four have been processed.
    write("1,x\r\n2,y\r\n3,z\r\n4.5,6\r\n");
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 1; }));
    // Lets the second since the first warning pass, so that the next bad line may report again.
    std::this_thread::sleep_for(1100ms);
    write("5,w\r\n");
    ASSERT_TRUE(wait_until([&] { return log.messages().size() == 2; }));
    component->stop_component();
    EXPECT_EQ(sensors_of(outputs), (std::vector<Sensor_text>{{"Default Sensor", 0, scalar, {1}, {4.5}}}));
    const std::string prefix = "Serial CSV Reader 'csv': ";
    // The second warning covers 2,y and 3,z from the quiet second together with 5,w, making 3 new
    // and 4 so far. The blank after x and w is the carriage return of the line.
    EXPECT_EQ(
        log.messages(),
        (std::vector<std::string>{
            prefix + "1 line(s) dropped, holding a field that is no number; the last: \"1,x \" (1 so far)",
            prefix + "3 line(s) dropped, holding a field that is no number; the last: \"5,w \" (4 so far)",
            prefix + "4 line(s) dropped in all, holding a field that is no number."}));
}

// The device vanishes in the middle of a line; the one that takes its name
// starts a line of its own: "12" of the old one is no start of "7.5".
TEST_F(Serial_csv_reader_test, a_device_opened_again_starts_a_new_line)
{
    Captured_log log;
    Replaced_device device(folder_.path());
    auto component = reader(device.device(), ",", nullptr);
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component({}));
    ASSERT_TRUE(component->start_component());
    // Without a line end these characters wait in the reader. If they outlived the change of
    // device, the next line would read 127.5 instead of 7.5.
    device.write("12");
    // The rest is written only after the exchange succeeded; otherwise it could still reach the
    // old device and complete its line.
    ASSERT_TRUE(device.replace(log));
    device.write("7.5,1\r\n");
    ASSERT_TRUE(wait_until([&] { return outputs.count() == 1; }));
    component->stop_component();
    EXPECT_EQ(sensors_of(outputs), (std::vector<Sensor_text>{{"Default Sensor", 0, scalar, {1}, {7.5}}}));
}

} // namespace
} // namespace keldo::test
