// The camera calls' thread: a control request waits for its call a bounded
// time, a second call meanwhile is refused, and a call that outlives its
// owner logs nothing more (the process may be ending by then).
#include "camera_calls.h"

#include "support/captured_log.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace keldo::test
{
namespace
{

using xtn::aravis::Camera_calls;

TEST(Camera_calls, wait_a_bounded_time_refuse_a_second_call_and_fall_silent_once_their_owner_has_gone)
{
    Captured_log log;
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        Camera_calls calls(std::chrono::milliseconds(100));
        EXPECT_EQ(
            calls.run([](const Camera_calls::Report& report) { report(log::Severity::Info, "quick call"); }),
            Camera_calls::Outcome::Done);
        EXPECT_TRUE(log.contains("quick call"));

        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(calls.run(
                      [release, ended](const Camera_calls::Report& report)
                      {
                          while (!*release)
                              std::this_thread::sleep_for(std::chrono::milliseconds(5));
                          report(log::Severity::Info, "late call");
                          *ended = true;
                      }),
                  Camera_calls::Outcome::Pending);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_EQ(calls.run([](const Camera_calls::Report&) {}), Camera_calls::Outcome::Busy);
    }
    *release = true;
    ASSERT_TRUE(wait_until([&] { return ended->load(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(log.mentions("late call")) << ::testing::PrintToString(log.messages());
}

} // namespace
} // namespace keldo::test
