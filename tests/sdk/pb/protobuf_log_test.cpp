// libprotobuf's own lines reach the process's logger at Debug instead of
// standard error: the unit schema's warning about two names that differ only
// in case, which every program printed when it first used units.
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include "support/captured_log.h"

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

TEST(Protobuf_log, libprotobufs_lines_reach_the_log_at_debug_and_not_standard_error)
{
    Captured_log log(keldo::log::Severity::Debug);
    testing::internal::CaptureStderr();
    // The first use builds the schema, which libprotobuf warns about.
    EXPECT_NE(keldo::pb::container::v1::units::Unit_UnitType_descriptor()->FindValueByName("G"), nullptr);
    GOOGLE_LOG(WARNING) << "a warning of libprotobuf's own";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    std::size_t debug_lines = 0;
    for (const auto& line : log.lines())
    {
        EXPECT_EQ(line.find("[Warning]"), std::string::npos) << line;
        debug_lines += line.find("[Debug]") != std::string::npos &&
                       (line.find("Enum name G has the same name as g") != std::string::npos ||
                        line.find("a warning of libprotobuf's own") != std::string::npos);
    }
    EXPECT_EQ(debug_lines, 2u) << testing::PrintToString(log.lines());
}

} // namespace
} // namespace keldo::test
