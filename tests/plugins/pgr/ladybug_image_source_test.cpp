// The Ladybug image source's adjustment step: the white balance, then the
// shutter and the gain made automatic, the wait, and back to manual with the
// values the camera settled on.
#include "ladybug_image_source.h"

#include "support/peers/ladybug_bus.h"

#include <gtest/gtest.h>

#include <chrono>

namespace keldo::test
{
namespace
{

using cmp::plg::pgr::grabber::Ladybug_grabber_properties;
using cmp::plg::pgr::grabber::Ladybug_image_source;

struct Adjustment
{
    const char* name;
    bool white_balance;
    bool exposure;
    const char* failure; // a bus line, or ""
    std::vector<std::string> calls;
    bool waits;
};

class Ladybug_image_source_adjustment : public ::testing::TestWithParam<Adjustment>
{
};

// The calls of the adjustment, in order.
std::vector<std::string> adjustment_calls()
{
    std::vector<std::string> found;
    for (const auto& line : ladybug_calls())
        if (line.rfind("ladybugDoOneShotAutoWhiteBalance", 0) == 0 ||
            line.rfind("ladybugGetProperty ", 0) == 0 || line.rfind("ladybugSetProperty ", 0) == 0)
            found.push_back(line);
    return found;
}

TEST_P(Ladybug_image_source_adjustment, calls_the_camera_in_order)
{
    const Adjustment& c = GetParam();
    Ladybug_bus bus("camera serial=7 kind=3\n");
    Ladybug_grabber_properties settings;
    settings.one_shot_auto_white_balance = c.white_balance;
    settings.auto_exposure_mode = c.exposure;
    Ladybug_image_source source(settings);
    ASSERT_TRUE(source.initialize());
    ASSERT_TRUE(source.start());
    bus.write(std::string("camera serial=7 kind=3\n") + c.failure);
    ladybugSimClearCallLog();

    const auto begin = std::chrono::steady_clock::now();
    source.adjust();
    const auto took = std::chrono::steady_clock::now() - begin;

    EXPECT_EQ(adjustment_calls(), c.calls);
    if (c.waits)
        EXPECT_GE(took, std::chrono::milliseconds(5000));
    else
        EXPECT_LT(took, std::chrono::milliseconds(4000));
    EXPECT_TRUE(source.stop());
}

const std::string white_balance = "ladybugDoOneShotAutoWhiteBalance";
const std::vector<std::string> read = {"ladybugGetProperty 12", "ladybugGetProperty 13"};
const std::vector<std::string> made_automatic = {"ladybugSetProperty 12 300 0 1",
                                                 "ladybugSetProperty 13 100 0 1"};
const std::vector<std::string> made_manual = {"ladybugSetProperty 12 300 0 0",
                                              "ladybugSetProperty 13 100 0 0"};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Pgr, Ladybug_image_source_adjustment,
    ::testing::Values(
        Adjustment{"white_balance_and_exposure", true, true, "",
                   joined({{white_balance}, read, made_automatic, read, made_manual}), true},
        Adjustment{"white_balance_only", true, false, "", {white_balance}, false},
        Adjustment{"nothing", false, false, "", {}, false},
        // The gain cannot be read: nothing is written and there is no wait.
        Adjustment{"first_read_fails", false, true, "fail ladybugGetProperty times=1 after=1\n", read, false},
        // The second read of the shutter fails: both stay automatic.
        Adjustment{"second_read_fails", false, true, "fail ladybugGetProperty times=1 after=2\n",
                   joined({read, made_automatic, read}), true}),
    [](const ::testing::TestParamInfo<Adjustment>& info) { return std::string(info.param.name); });

} // namespace
} // namespace keldo::test
