// The Gst context's restart at the real delay: with "retries" 2 the pipeline
// restarts once, 20 s after its first failure, and then stays stopped.
#include "gst_plugins.h"

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;

TEST(Gst_context_slow, restarts_once_20_s_after_the_failure_with_two_retries)
{
    Captured_gst_debug debug("kld_base");
    Gst_pipeline_harness harness;
    harness.set_retries(2);
    auto source =
        create_element("src", "videotestsrc/videotestsrc", {{"is-live", "True"}, {"num-buffers", "3"}});
    harness.below(source);
    harness.below(create_element("sink", "coreelements/fakesink"), source);
    ASSERT_TRUE(harness.run());
    const std::string restart = "PIPELINE_BASE - Encountered error, restarting";
    ASSERT_TRUE(wait_until([&] { return debug.contains(restart); }, 10s));
    const auto failed = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        wait_until([&] { return debug.contains("PIPELINE_BASE - Pipeline base wants to stop"); }, 40s));
    EXPECT_GE(std::chrono::steady_clock::now() - failed, 20s);
    EXPECT_EQ(debug.count(restart), 1u);
    EXPECT_TRUE(harness.stop());
}

} // namespace
} // namespace keldo::test
