// Waits out the real restart delay once.
#include "probe_pipeline.h"

#include "support/component/gst_test_support.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;

TEST(Pipeline_base_slow_test, RestartsTwentySecondsAfterAFailure)
{
    gst_init_once();
    Captured_gst_debug log("kld_base");
    // identity fails after a couple of buffers on each run, so the restarted pipeline fails as
    // well and the thread comes to its end.
    Probe_pipeline pipeline("videotestsrc is-live=true ! identity error-after=2 ! fakesink", 2);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.errors >= 1; }));
    const auto failed = std::chrono::steady_clock::now();
    // The first run already counted one PLAYING, so 2 means the restart has happened.
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 2; }, 30s));
    const auto delay = std::chrono::steady_clock::now() - failed;
    // The clock started only after polling had noticed the error, so the measured delay may fall
    // slightly short of 20 s.
    EXPECT_GE(delay, 19900ms);
    EXPECT_LT(delay, 23s);
    // The budget of 2 allows this one restart only.
    ASSERT_TRUE(wait_until([&] { return log.contains("PIPELINE_BASE - END OF THREAD"); }, 30s));
    EXPECT_EQ(log.count("PIPELINE_BASE - Encountered error, restarting"), 1u);
}

} // namespace
} // namespace keldo::test
