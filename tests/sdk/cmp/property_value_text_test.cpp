/*
 * Checks the conversion between a Property_value and its storage text in both directions, with the
 * helpers around it. Text_case rows feed two parameterised suites, one for texts that are read and
 * one for texts that are refused, and further tests cover what a row cannot express, such as NaN
 * or a different exception. The round trip joins both directions: it writes a value, reads the
 * text back with the value's own type and expects the same value. File sizes in readable units,
 * the stream writers and the table of value types follow at the end.
 */
#include "keldo/cmp/property_value_text.h"
#include "keldo/enum_info.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace keldo::cmp
{
namespace
{

namespace t = property_value_type;

// One row for the suites below. The Refusal rows leave expected at its default, since that suite
// does not read it.
struct Text_case
{
    std::string text;
    // A plain integer, so that a row can also carry a number outside the table, such as -1 or 11.
    std::int32_t type;
    Property_value expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Text_case. Without it a failing row would be printed as raw bytes.
void PrintTo(const Text_case& c, std::ostream* os)
{
    *os << "\"" << c.text << "\" as type " << c.type;
}

// Its rows run under the name Every_alternative/Reading, so the plain tests of the suite Reading
// further down can stand beside them without this fixture.
class Reading : public ::testing::TestWithParam<Text_case>
{
};

TEST_P(Reading, gives_the_value)
{
    const auto& c = GetParam();
    // The comparison covers the alternative as well as the content, so an Int 1 would not pass for
    // a Bool true.
    EXPECT_EQ(property_value_from_string(c.text, c.type), c.expected);
}

// Numbers may have a plus sign and leading zeros. "-1" read as Unsigned_int wraps to 4294967295.
// Strings keep their blanks; a sensor configuration and a key value lose the outer ones, while a
// blank before an inner comma stays, so " a,b ,c " gives "a", "b " and "c". A type number outside
// the table yields false and raises nothing. The smallest int is written as -2147483647 - 1 to
// avoid a literal too large for int.
INSTANTIATE_TEST_SUITE_P(
    Every_alternative, Reading,
    ::testing::Values(
        Text_case{"1", t::Bool, true}, Text_case{"0", t::Bool, false}, Text_case{"001", t::Bool, true},
        Text_case{"+1", t::Bool, true}, Text_case{"-0", t::Bool, false}, Text_case{"-000", t::Bool, false},
        Text_case{"-2147483648", t::Int, std::int32_t{-2147483647 - 1}},
        Text_case{"2147483647", t::Int, std::int32_t{2147483647}}, Text_case{"+42", t::Int, std::int32_t{42}},
        Text_case{"007", t::Int, std::int32_t{7}},
        Text_case{"4294967295", t::Unsigned_int, std::uint32_t{4294967295u}},
        Text_case{"-1", t::Unsigned_int, std::uint32_t{4294967295u}},
        Text_case{"+5", t::Unsigned_int, std::uint32_t{5}}, Text_case{"0.10000000000000001", t::Double, 0.1},
        Text_case{"-2.5e3", t::Double, -2500.0}, Text_case{"1.", t::Double, 1.0},
        Text_case{".5", t::Double, 0.5}, Text_case{"1E-2", t::Double, 0.01},
        Text_case{"-INF", t::Double, -std::numeric_limits<double>::infinity()},
        Text_case{"Infinity", t::Double, std::numeric_limits<double>::infinity()},
        Text_case{" padded, text ", t::String, std::string(" padded, text ")},
        Text_case{"", t::String, std::string()},
        Text_case{"/var/lib/x.kdp", t::File_path, make_file_path("/var/lib/x.kdp")},
        Text_case{"", t::File_path, make_file_path("")},
        Text_case{"/srv/rec", t::Directory_path, make_directory_path("/srv/rec")},
        Text_case{"3,1,front,7,8", t::Sensor_configuration, Sensor_configuration{3, 1, "front", {7, 8}}},
        Text_case{"  0,2,Heading  ", t::Sensor_configuration, Sensor_configuration{0, 2, "Heading", {}}},
        Text_case{"0,2,,-1", t::Sensor_configuration, Sensor_configuration{0, 2, "", {-1}}},
        Text_case{" a,b ,c ", t::Key_value, make_key_value("a", "b ", "c")},
        Text_case{",,", t::Key_value, make_key_value("", "", "")},
        Text_case{"18446744073709551615", t::File_size, File_size{18446744073709551615ull}},
        Text_case{" 5", t::File_size, File_size{5}},
        Text_case{"hunter2", t::Secret, keldo::auth::Secret("hunter2")},
        Text_case{"", t::Secret, keldo::auth::Secret("")}, Text_case{"anything", -1, false},
        Text_case{"1", 11, false}));

class Refusal : public ::testing::TestWithParam<Text_case>
{
};

// Reaching FAIL means that the text was accepted. An exception of an unrelated type is not caught
// here and fails the test as well.
TEST_P(Refusal, names_the_text_and_the_type)
{
    const auto& c = GetParam();
    try
    {
        property_value_from_string(c.text, c.type);
        FAIL() << "no exception";
    }
    catch (const Bad_property_value_storage_string& e)
    {
        const std::string expected = "keldo::cmp: \"" + c.text + "\" is not a valid representation of a " +
                                     property_value_type_info().display_text(c.type).str() +
                                     " property value.";
        // One side is a std::string, so the contents are compared and not the pointers.
        EXPECT_EQ(e.what(), expected);
    }
}

// The limits lie just past the accepted rows. "10" is no Bool although "001" is, because the
// number itself has to be 0 or 1. "-4294967296" has too large a magnitude even for the wrapping of
// Unsigned_int. A File_size may have a leading blank but no trailing one. "1e400" exceeds the
// range of a double, and hexadecimal numbers are refused. In a sensor configuration a trailing
// comma asks for one more number, and an empty number is invalid.
INSTANTIATE_TEST_SUITE_P(
    Invalid_texts, Refusal,
    ::testing::Values(Text_case{"true", t::Bool, {}}, Text_case{"-1", t::Bool, {}},
                      Text_case{"2", t::Bool, {}}, Text_case{"10", t::Bool, {}}, Text_case{"", t::Bool, {}},
                      Text_case{"+", t::Bool, {}}, Text_case{"2147483648", t::Int, {}},
                      Text_case{"-2147483649", t::Int, {}}, Text_case{"99999999999999999999999", t::Int, {}},
                      Text_case{" 5", t::Int, {}}, Text_case{"5 ", t::Int, {}}, Text_case{"", t::Int, {}},
                      Text_case{"-", t::Int, {}}, Text_case{"1.0", t::Int, {}}, Text_case{"0x10", t::Int, {}},
                      Text_case{"4294967296", t::Unsigned_int, {}},
                      Text_case{"-4294967296", t::Unsigned_int, {}}, Text_case{"", t::Unsigned_int, {}},
                      Text_case{"1e", t::Double, {}}, Text_case{"2.5E+", t::Double, {}},
                      Text_case{"1-", t::Double, {}}, Text_case{"", t::Double, {}},
                      Text_case{".", t::Double, {}}, Text_case{" 1", t::Double, {}},
                      Text_case{"0x1p3", t::Double, {}}, Text_case{"nan(1)", t::Double, {}},
                      Text_case{"1e400", t::Double, {}}, Text_case{"1,5", t::Double, {}},
                      Text_case{"5 ", t::File_size, {}}, Text_case{"", t::File_size, {}},
                      Text_case{"x", t::File_size, {}}, Text_case{"18446744073709551616", t::File_size, {}},
                      Text_case{"a,1,front", t::Sensor_configuration, {}},
                      Text_case{"1, 2,front", t::Sensor_configuration, {}},
                      Text_case{"1,2,front,", t::Sensor_configuration, {}}));

TEST(Reading, an_integer_storage_text_keeps_its_sign_and_refuses_the_rest)
{
    EXPECT_EQ(int_from_storage_string("+80"), 80);
    EXPECT_EQ(int_from_storage_string("-7"), -7);
    // "8a0" shows that the whole text has to be a number; a valid start is not enough. The message
    // is the one an Int property value gives.
    for (const char* refused : {"8a0", " 80", "", "-", "2147483648"})
    {
        try
        {
            int_from_storage_string(refused);
            // ADD_FAILURE lets the loop go on to the remaining texts, where FAIL would return from
            // the test.
            ADD_FAILURE() << refused;
        }
        catch (const Bad_property_value_storage_string& e)
        {
            EXPECT_EQ(e.what(),
                      "keldo::cmp: \"" + std::string(refused) + "\" is not a valid representation of a " +
                          property_value_type_info().display_text(t::Int).str() + " property value.");
        }
    }
}

TEST(Reading, a_key_value_without_three_parts_is_an_invalid_value)
{
    // A wrong number of parts is reported as an invalid value here, not as a bad storage string.
    for (const char* text : {"a,b", "a,b,c,d", ""})
        EXPECT_THROW(property_value_from_string(text, t::Key_value), Bad_property_value) << text;
    try
    {
        property_value_from_string("a,b", t::Key_value);
    }
    catch (const Bad_property_value& e)
    {
        // The reader knows of no property, so the message names none, unlike the one that a
        // Property raises.
        EXPECT_STREQ(e.what(), "keldo::cmp: Property value is not valid.");
    }
}

TEST(Reading, a_sensor_configuration_of_fewer_than_three_parts_is_out_of_range)
{
    // Too few parts end in std::out_of_range. With three parts present, a bad number gives
    // Bad_property_value_storage_string instead, as in the rows above.
    for (const char* text : {"3,1", "", "3"})
        EXPECT_THROW(property_value_from_string(text, t::Sensor_configuration), std::out_of_range) << text;
}

// NaN differs from itself, so these texts cannot be rows with an expected value. std::isnan
// ignores the sign, which is why std::signbit is checked separately.
TEST(Reading, nan_in_any_case_with_a_sign)
{
    for (const char* text : {"nan", "NaN", "-nan", "+NAN"})
        EXPECT_TRUE(std::isnan(std::get<double>(property_value_from_string(text, t::Double)))) << text;
    EXPECT_TRUE(std::signbit(std::get<double>(property_value_from_string("-nan", t::Double))));
}

TEST(Writing, every_alternative)
{
    // Doubles are written with up to 17 significant digits, enough to read the same double back,
    // and without trailing zeros: 0.1 becomes "0.10000000000000001" and 2.0 becomes "2". In
    // "0,-2," the last comma precedes the empty name and does not announce a sensor. A Secret
    // comes out as its plain text.
    const struct
    {
        Property_value value;
        const char* text;
    } cases[] = {
        {true, "1"},
        {false, "0"},
        {std::int32_t{-2147483647 - 1}, "-2147483648"},
        {std::uint32_t{4294967295u}, "4294967295"},
        {0.1, "0.10000000000000001"},
        {2.0, "2"},
        {1e300, "1.0000000000000001e+300"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
        {std::string("a, b"), "a, b"},
        {make_file_path("/tmp/a b"), "/tmp/a b"},
        {make_directory_path("/tmp/d/"), "/tmp/d/"},
        {Sensor_configuration{3, 1, "front", {7, 8}}, "3,1,front,7,8"},
        {Sensor_configuration{0, -2, "", {}}, "0,-2,"},
        {make_key_value("n", "k", "v"), "n,k,v"},
        {File_size{18446744073709551615ull}, "18446744073709551615"},
        {keldo::auth::Secret("pw"), "pw"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(property_value_to_string(c.value), c.text) << c.text;
}

TEST(Writing, a_separator_inside_a_key_value_or_sensor_name_is_refused)
{
    // Written out, this would be "a,b,k,v": four parts, which the reader refuses. For the sensor
    // name below, "right" would land where a number is expected. The writer therefore refuses a
    // comma inside a part.
    EXPECT_THROW(property_value_to_string(make_key_value("a,b", "k", "v")), Bad_property_value);
    EXPECT_THROW(property_value_to_string(make_key_value("a", "k", "v,")), Bad_property_value);
    EXPECT_THROW(property_value_to_string(Sensor_configuration{1, 2, "left,right", {}}), Bad_property_value);
}

TEST(Round_trip, storage_texts_read_back_with_their_own_type)
{
    // The doubles include the smallest denormal and the largest magnitude, where lost digits would
    // show. NaN is left out because it would not compare equal after reading.
    const Property_value values[] = {
        true,
        std::int32_t{-7},
        std::uint32_t{7},
        0.1,
        1.0 / 3.0,
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::max(),
        std::string("x"),
        make_file_path("/a/b"),
        make_directory_path("rel/dir"),
        Sensor_configuration{-1, 4, "n", {0, 3, 5}},
        make_key_value("Default Button Map", "", ""),
        File_size{1ull << 40},
        keldo::auth::Secret("s3cret"),
    };
    // The text does not tell its type: "7" could be an Int, an Unsigned_int or a File_size. The
    // type has to be kept beside it and passed back in.
    for (const auto& v : values)
        EXPECT_EQ(property_value_from_string(property_value_to_string(v), get_property_value_type(v)), v)
            << property_value_to_string(v);
}

TEST(File_size_text, formats_in_powers_of_1024_up_to_terabytes)
{
    // 1127 / 1024 is 1.1005859375, printed in full without rounding. Terabytes are the largest
    // unit, so 2 to the power of 50 stays at 1024TB.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0B"},        {512, "512B"},          {1536, "1.5KB"},
        {1048576, "1MB"}, {1ull << 50, "1024TB"}, {1127, "1.1005859375KB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(format_file_size(bytes), text) << bytes;
}

TEST(File_size_text, parses_case_sensitive_units_and_refuses_the_rest_with_0)
{
    // A fraction needs a unit: "1.5 KB" is 1536 bytes, while "1.5" alone is refused. "17179869184
    // GB" is 2 to the power of 34 times 2 to the power of 30, one more than 64 bits can hold. As
    // refusal is 0, a caller cannot tell it from a size of zero.
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"1.5 KB", 1536},
        {"2MB", 2097152},
        {"  100  ", 100},
        {"10 B", 10},
        {"+7", 7},
        {"1 kb", 0},
        {"KB", 0},
        {"1e KB", 0},
        {"-1 KB", 0},
        {"-5", 0},
        {"nan KB", 0},
        {"1.5", 0},
        {"", 0},
        {"1 TB", 1ull << 40},
        {"99999999999999999999", 0},
        {"17179869184 GB", 0},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(parse_file_size(text), bytes) << '"' << text << '"';
    for (const std::uint64_t bytes : {0ull, 512ull, 1536ull, 1048576ull, 3ull << 30})
        EXPECT_EQ(parse_file_size(format_file_size(bytes)), bytes) << bytes;
}

TEST(Storage_writers, write_the_storage_texts_and_refuse_the_separator)
{
    std::ostringstream out;
    // The writers append straight to the stream, so the bars put between the calls show where one
    // text ends. Without sensor numbers no comma follows the name.
    write_key_value(out, Key_value{"a", "b", "c"});
    out << "|";
    write_sensor_configuration(out, Sensor_configuration{1, 2, "x", {3, 4}});
    out << "|";
    write_sensor_configuration(out, Sensor_configuration{1, 2, "x", {}});
    EXPECT_EQ(out.str(), "a,b,c|1,2,x,3,4|1,2,x");
    EXPECT_TRUE(key_value_is_storable(Key_value{"a", "b", "c"}));
    EXPECT_FALSE(key_value_is_storable(Key_value{"a", "b,", "c"}));

    // A text holding the separator would read back as another value.
    std::ostringstream refused;
    EXPECT_THROW(write_key_value(refused, Key_value{"a,b", "c", "d"}), Bad_property_value);
    EXPECT_THROW(write_sensor_configuration(refused, Sensor_configuration{1, 2, "x,y", {}}),
                 Bad_property_value);
    // The check comes before the first character is written, so a refused value leaves nothing
    // half written in the stream.
    EXPECT_TRUE(refused.str().empty());
}

TEST(Value_type_table, storage_and_display_texts)
{
    const auto& table = property_value_type_info();
    // The numbers run from 0 for Bool to 10 for Secret, which makes 11 the first one outside the
    // table.
    EXPECT_EQ(table.values().size(), 11u);
    EXPECT_EQ(table.storage_text(0), "Bool");
    EXPECT_EQ(table.storage_text(2), "Unsigned_int");
    EXPECT_EQ(table.display_text(3).str(), "Double Precision Floating Point Number");
    EXPECT_EQ(table.value_from_storage_string("Secret"), 10);
    EXPECT_EQ(table.display_text(10).str(), "Secret String");
    EXPECT_TRUE(table.description(7).str().empty());
    // Storage names are matched with their case.
    EXPECT_THROW(table.value_from_storage_string("secret"), Bad_enum_storage_string);
    // A default Property_value is a Bool holding false, not an empty state. The same value fills
    // the gaps when a collection grows.
    EXPECT_EQ(get_property_value_type(Property_value{}), t::Bool);
    EXPECT_EQ(Property_value{}, Property_value{false});
}

} // namespace
} // namespace keldo::cmp
