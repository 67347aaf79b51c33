/*
 * Feeds sensors through a matrix filter and checks which part of each comes out, with what
 * structure, dimensions and element type. The shaped helper builds inputs as closures that fill a
 * sensor when a message is made, and a table of windows runs them against a new component per
 * case. The other tests cover selection by name and index, windows refused at initialize, messages
 * that are dropped and a debug line. Parameters have to be set before run or initialize, and
 * results are then read from the harness outputs.
 */
#include "keldo/cmp/builtin/matrix_filter_component.h"

#include "sdk/cmp/builtin/builtin_harness.h"
#include "sdk/cmp/builtin/sensor_messages.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{

using keldo::cmp::builtin::Matrix_filter_component;
using keldo::test::Builtin_harness;
using keldo::test::Captured_log;
using keldo::test::count_lines;
using keldo::test::Sensor;
using namespace keldo::test; // the sensor fills

// Both ranges are half-open: the start is included and the end is not. On a 3 by 4 matrix, {1, 3,
// 1, 3} covers rows 1 and 2 and columns 1 and 2, which gives 5, 6, 9, 10.
struct Window
{
    std::uint32_t row_start, row_end, column_start, column_end;
};

std::function<void(Sensor&)> shaped(Sensor::StructureType structure, std::vector<std::int32_t> dimension,
                                    std::function<void(Sensor&)> fill)
{
    // Captures by copy, because the case table keeps the closure long after this function's
    // parameters are gone.
    return [=](Sensor& s)
    {
        // The fill runs first, so the name and structure set below win over any it sets. The
        // element type is left to the fill, as nothing here sets it.
        fill(s);
        s.set_name("m");
        s.set_structure(structure);
        for (auto d : dimension)
            s.add_dimension(d);
        // The unit is there to be lost: Windows expects the filtered sensor to have none.
        s.mutable_units()->set_unitvalue(keldo::pb::container::v1::units::Unit::m);
    };
}

// Each value equals its flat position, so with 4 columns the element at row r, column c reads 4 *
// r + c. Row 2, column 1 is 9, which makes an expected window easy to work out by hand.
std::vector<double> matrix_values(int count)
{
    std::vector<double> values(count);
    std::iota(values.begin(), values.end(), 0.0);
    return values;
}

// The values may be fewer than the dimensions declare, since the filter does not pad a window out
// to its full size.
struct Filtered
{
    Sensor::StructureType structure;
    std::vector<std::int32_t> dimension;
    std::vector<double> values;
};

TEST(Matrix_filter, Windows)
{
    struct Case
    {
        Window window;
        std::function<void(Sensor&)> input;
        Filtered expected;
    };
    const auto matrix = shaped(Sensor::MATRIX, {3, 4}, doubles(matrix_values(12)));
    const auto vector = shaped(Sensor::VECTOR, {3}, doubles({7, 8, 9}));
    // The expected shape follows the window, not the input. One row by one column gives a SCALAR,
    // a single row or a single column a VECTOR, anything else a MATRIX of rows by columns. A
    // VECTOR's dimension is the window's column count, so rows 0..5 of column 2 report 1 while
    // yielding 2, 6 and 10. Rows past the end of the matrix add no values.
    const std::vector<Case> cases = {
        {{0, 1, 0, 1}, matrix, {Sensor::SCALAR, {1}, {0}}},
        {{1, 3, 1, 3}, matrix, {Sensor::MATRIX, {2, 2}, {5, 6, 9, 10}}},
        {{0, 5, 2, 3}, matrix, {Sensor::VECTOR, {1}, {2, 6, 10}}},
        {{0, 1, 1, 3}, vector, {Sensor::VECTOR, {2}, {8, 9}}},
        {{0, 1, 0, 5}, vector, {Sensor::VECTOR, {5}, {7, 8, 9}}},
        // Declared elements that the list lacks read as 0 in the last row the
        // values reach; a vector ends with its values.
        {{0, 2, 0, 2},
         shaped(Sensor::MATRIX, {2, 2}, doubles({1, 2, 3})),
         {Sensor::MATRIX, {2, 2}, {1, 2, 3, 0}}},
        {{0, 1, 1, 5}, shaped(Sensor::VECTOR, {4}, doubles({1, 2})), {Sensor::VECTOR, {4}, {2}}},
        {{3, 7, 1, 2}, shaped(Sensor::SCALAR, {1}, doubles({4.5})), {Sensor::VECTOR, {1}, {4.5}}},
        {{2, 2, 0, 1}, matrix, {Sensor::VECTOR, {1}, {}}},
        // A declared size far beyond the values, under a window as large: the
        // output holds no more than the values, not what the size claims.
        {{0, 2, 0, 2},
         shaped(Sensor::MATRIX, {2147483647, 2147483647}, doubles({1, 2})),
         {Sensor::MATRIX, {2, 2}, {1, 2}}},
        {{0, 3000, 0, 3000},
         shaped(Sensor::MATRIX, {3000, 3000}, doubles({1, 2, 3, 4})),
         {Sensor::MATRIX, {3000, 3000}, {1, 2, 3, 4}}},
        {{0, 2, 0, 2},
         shaped(Sensor::MATRIX, {3000, 2}, doubles({1, 2, 3})),
         {Sensor::MATRIX, {2, 2}, {1, 2, 3, 0}}},
        {{0, 1, 0, 1000000},
         shaped(Sensor::VECTOR, {1000000}, doubles({7, 8, 9})),
         {Sensor::VECTOR, {1000000}, {7, 8, 9}}},
        {{0, 2, 0, 2}, shaped(Sensor::MATRIX, {2}, doubles({1, 2})), {Sensor::MATRIX, {2, 2}, {}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "rows " << c.window.row_start << ".." << c.window.row_end << ", columns "
                     << c.window.column_start << ".." << c.window.column_end);
        // A new component per case keeps parameters and outputs of one window from reaching the
        // next.
        Builtin_harness<Matrix_filter_component> filter;
        filter.set("sensor_name_id", std::string("m"))
            .set("row_start_id", c.window.row_start)
            .set("row_end_id", c.window.row_end)
            .set("column_start_id", c.window.column_start)
            .set("column_end_id", c.window.column_end)
            .run();
        EXPECT_TRUE(filter.deliver("input", sensors_message({c.input})));
        const auto outputs = filter.outputs.on("output");
        // An assertion rather than an expectation, since outputs[0] is read next. A failure here
        // ends the whole test, so the later cases do not run.
        ASSERT_EQ(outputs.size(), 1u);
        const auto sensors = sensors_of(outputs[0]);
        ASSERT_EQ(sensors.size(), 1u);
        const Sensor& s = sensors[0];
        EXPECT_EQ(s.name(), "m");
        EXPECT_EQ(s.structure(), c.expected.structure);
        EXPECT_EQ(std::vector<std::int32_t>(s.dimension().begin(), s.dimension().end()),
                  c.expected.dimension);
        // Exact comparison is fine for doubles here, as the filter picks elements and does no
        // arithmetic on them.
        EXPECT_EQ(std::vector<double>(s.doublevalue().begin(), s.doublevalue().end()), c.expected.values);
        EXPECT_EQ(s.data(), Sensor::DOUBLE);
        EXPECT_FALSE(s.has_units());
    }
}

// The largest 64-bit unsigned value has no exact double, so a filter that went through double
// would change it. Only the column end is set; the rows stay at their defaults, and the first two
// of three elements come out.
TEST(Matrix_filter, KeepsTheElementType)
{
    Builtin_harness<Matrix_filter_component> filter;
    filter.set("sensor_name_id", std::string("m")).set("column_end_id", std::uint32_t(2)).run();
    filter.deliver("input", sensors_message({shaped(Sensor::VECTOR, {3},
                                                    unsigned_longs({1, 18446744073709551615ull, 3}))}));
    // The call to at throws when nothing was sent, which fails the test instead of reading past
    // the end.
    const auto sensors = sensors_of(filter.outputs.on("output").at(0));
    EXPECT_EQ(sensors[0].data(), Sensor::UNSIGNED_LONG);
    EXPECT_EQ(std::vector<std::uint64_t>(sensors[0].unsignedlongvalue().begin(),
                                         sensors[0].unsignedlongvalue().end()),
              (std::vector<std::uint64_t>{1, 18446744073709551615ull}));
}

// The index narrows the sensors that already match the name. Index 2 yields nothing although the
// message holds a third sensor, because that one is named x.
TEST(Matrix_filter, SelectionByIndex)
{
    const auto two = sensors_message({shaped(Sensor::VECTOR, {1}, doubles({1})),
                                      shaped(Sensor::VECTOR, {1}, doubles({2})), named("x", doubles({3}))});
    // The index is given as text. "x1" is reported as invalid and then ignored, so both sensors
    // named m come out, whereas "4294967295" is accepted as a number and simply matches no sensor.
    for (const auto& [index_text, expected] : std::vector<std::pair<std::string, std::vector<double>>>{
             {"1", {2}}, {"", {1, 2}}, {"x1", {1, 2}}, {"2", {}}, {"4294967295", {}}})
    {
        SCOPED_TRACE(index_text);
        Builtin_harness<Matrix_filter_component> filter;
        // Has to exist before run, or the complaint about the index would not be captured.
        Captured_log log;
        filter.set("sensor_name_id", std::string("m")).set("sensor_index_id", index_text).run();
        // Checks both directions: the line appears for "x1" and for no other text.
        EXPECT_EQ(log.contains("Invalid sensor index: Should be a valid integer"), index_text == "x1");
        filter.deliver("input", two);
        const auto outputs = filter.outputs.on("output");
        // With no match there is no output message at all, not one with an empty sensor list, so
        // there is nothing to read below.
        if (expected.empty())
        {
            EXPECT_TRUE(outputs.empty());
            continue;
        }
        std::vector<double> firsts;
        for (const auto& s : sensors_of(outputs.at(0)))
            firsts.push_back(s.doublevalue(0));
        EXPECT_EQ(firsts, expected);
    }
}

TEST(Matrix_filter, RefusedWindowsAndDroppedMessages)
{
    {
        Builtin_harness<Matrix_filter_component> filter;
        Captured_log log;
        // A start above its end, here 3 against 2, is refused at initialize, before any message
        // arrives. Equal bounds are allowed, as the 2..2 row case in Windows shows.
        filter.set("row_start_id", std::uint32_t(3)).set("row_end_id", std::uint32_t(2));
        EXPECT_FALSE(filter.initialize());
        EXPECT_TRUE(log.contains("Invalid indiced: Row start cannot be higher then end."));
    }
    {
        Builtin_harness<Matrix_filter_component> filter;
        Captured_log log;
        filter.set("column_start_id", std::uint32_t(2)).set("column_end_id", std::uint32_t(0));
        EXPECT_FALSE(filter.initialize());
        EXPECT_TRUE(log.contains("Invalid indiced: Column start cannot be higher then end."));
    }
    Builtin_harness<Matrix_filter_component> filter;
    filter.run();
    filter.deliver("input", sensors_message({named("", doubles({1}))}));
    EXPECT_EQ(filter.outputs.count(), 0u);

    Builtin_harness<Matrix_filter_component> named_filter;
    named_filter.set("sensor_name_id", std::string("m")).run();
    Captured_log log;
    // Both sensors match the name. The text sensor costs the whole message, including the numeric
    // sensor before it, which could have been filtered alone.
    named_filter.deliver("input", sensors_message({shaped(Sensor::SCALAR, {1}, doubles({1})),
                                                   shaped(Sensor::SCALAR, {1}, texts({"a"}))}));
    named_filter.deliver("input", sensors_message({named("m")}));
    EXPECT_EQ(named_filter.outputs.count(), 0u);
    EXPECT_TRUE(log.contains("DataType String not implemented, ignoring"));
    EXPECT_TRUE(log.contains("Message had unknown unit type, ignoring"));

    // The window is checked as a 32-bit signed difference; an end beyond int32
    // with a start of 0 reads as lying before it.
    Builtin_harness<Matrix_filter_component> inverted;
    inverted.set("column_end_id", std::uint32_t(4294967295u));
    EXPECT_FALSE(inverted.initialize());
    // A window beyond int32 fails the message where it is used.
    Builtin_harness<Matrix_filter_component> wide;
    // The difference is 2, so the check at initialize lets this window through, although both
    // bounds exceed 2147483647. The failure shows up as deliver returning false.
    wide.set("sensor_name_id", std::string("m"))
        .set("column_start_id", std::uint32_t(2147483648u))
        .set("column_end_id", std::uint32_t(2147483650u))
        .run();
    EXPECT_FALSE(wide.deliver("input", sensors_message({shaped(Sensor::VECTOR, {2}, doubles({1, 2}))})));
    EXPECT_EQ(wide.outputs.count(), 0u);
}

// The count runs over the whole captured log. Two messages in the first run add one line, and stop
// followed by start allows one more, hence 2 at the end.
TEST(Matrix_filter, DebugLineOncePerStart)
{
    Builtin_harness<Matrix_filter_component> filter{"mf"};
    const std::string line = "Matrix filter 'mf' has functioned for the first time since start.";
    Captured_log log;
    filter.set("sensor_name_id", std::string("m")).run();
    filter.deliver("input", sensors_message({shaped(Sensor::VECTOR, {1}, doubles({1}))}));
    filter.deliver("input", sensors_message({shaped(Sensor::VECTOR, {1}, doubles({1}))}));
    EXPECT_EQ(count_lines(log, "Debug", line), 1);
    filter.stop();
    filter.start();
    filter.deliver("input", sensors_message({shaped(Sensor::VECTOR, {1}, doubles({1}))}));
    EXPECT_EQ(count_lines(log, "Debug", line), 2);
}

} // namespace
