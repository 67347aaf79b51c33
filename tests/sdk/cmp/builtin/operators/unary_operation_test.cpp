#include "keldo/cmp/builtin/unary_operation.h"

#include "sdk/cmp/builtin/operators/same_sensor_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using keldo::cmp::builtin::apply_unary_operation;
using keldo::cmp::builtin::Sensor_value;
using keldo::cmp::builtin::Unary_operation;
using keldo::test::same;
using Op = Unary_operation;
using std::int32_t;
using std::int64_t;
using std::uint32_t;
using std::uint64_t;

struct Case
{
    Op op;
    Sensor_value value;
    std::optional<Sensor_value> expected;
};

TEST(Unary_operation, Values)
{
    const int32_t min32 = std::numeric_limits<int32_t>::min();
    const int64_t min64 = std::numeric_limits<int64_t>::min();
    const std::vector<Case> cases = {
        {Op::ABS, -2.0, 2.0},
        {Op::ABS, -1.5f, 1.5f},
        {Op::ABS, int32_t(-5), int32_t(5)},
        {Op::ABS, int32_t(min32), int32_t(min32)},
        {Op::ABS, int64_t(min64), int64_t(min64)},
        {Op::ABS, uint32_t(1), std::nullopt},
        {Op::ABS, uint64_t(1), std::nullopt},
        {Op::INCREMENT, int32_t(2147483647), int32_t(min32)},
        {Op::INCREMENT, uint64_t(std::numeric_limits<uint64_t>::max()), uint64_t(0)},
        {Op::INCREMENT, 1.5f, 2.5f},
        {Op::DECREMENT, uint32_t(0), uint32_t(4294967295u)},
        {Op::DECREMENT, int64_t(min64), int64_t(std::numeric_limits<int64_t>::max())},
        {Op::DECREMENT, 0.5, -0.5},
        {Op::SQRT, 2.0f, std::sqrt(2.0f)},
        {Op::SQRT, int32_t(2), 1.4142135623730951},
        {Op::SQRT, int32_t(-4), std::numeric_limits<double>::quiet_NaN()},
        {Op::SQRT, uint64_t(18446744073709551615ull), std::sqrt(18446744073709551615.0)},
        {Op::COS, int64_t(0), 1.0},
        {Op::SIN, 0.0f, 0.0f},
        {Op::TAN, uint32_t(0), 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "operation " << static_cast<int>(c.op) << ", index " << c.value.index());
        std::optional<Sensor_value> result;
        try
        {
            result = apply_unary_operation(c.op, c.value);
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(e.what(), "Can't apply this unary operator this type.");
        }
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result)
        {
            EXPECT_TRUE(same(*result, *c.expected));
        }
    }
}

TEST(Unary_operation, RefusesTextInEveryOperation)
{
    for (const auto op : keldo::cmp::builtin::unary_operation_info().values())
        EXPECT_THROW(apply_unary_operation(static_cast<Op>(op), Sensor_value(std::string("1"))),
                     std::invalid_argument);
}

TEST(Unary_operation, Table)
{
    const auto& table = keldo::cmp::builtin::unary_operation_info();
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"ABS", "Absolute"}, {"SQRT", "Square root"}, {"INCREMENT", "Increment"}, {"DECREMENT", "Decrement"},
        {"SIN", "Sine"},     {"COS", "Cosine"},       {"TAN", "Tangent"}};
    ASSERT_EQ(table.values().size(), entries.size());
    for (std::size_t v = 0; v < entries.size(); ++v)
    {
        EXPECT_EQ(table.storage_text(static_cast<int32_t>(v)), entries[v].first);
        EXPECT_EQ(table.display_text(static_cast<int32_t>(v)).str(), entries[v].second);
    }
    EXPECT_EQ(table.description(static_cast<int32_t>(Op::SIN)).str(),
              "Computes the sine (measured in radians).");
}

} // namespace
