// The only test of this program: the source marker's and the source ID
// renamer's first-time lines are written once per process, which needs a
// process of its own.
#include "keldo/cmp/builtin/source_id_renamer_component.h"
#include "keldo/cmp/builtin/source_marker.h"

#include "../builtin_harness.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

namespace
{

// Each component goes through two run and stop cycles with two messages per cycle. That gives its
// first-time line four chances to appear, so a count of 1 rules out a line per message as well as
// a line per start.
template <typename T> void run_twice(keldo::test::Builtin_harness<T>& component)
{
    for (int run = 0; run < 2; ++run)
    {
        component.run();
        component.deliver("input", keldo::test::double_sensor_message({1.0}));
        component.deliver("input", keldo::test::double_sensor_message({1.0}));
        component.stop();
    }
}

// The order of the runs carries the test: renamer_a runs first and uses up the line, so renamer_b
// must find it already written. Running renamer_b first would turn both expected counts round.
TEST(First_time_lines, AreWrittenOncePerProcess)
{
    using keldo::test::Builtin_harness;
    keldo::test::Captured_log log;

    Builtin_harness<keldo::cmp::builtin::Source_id_renamer_component> renamer_a{"renamer_a"};
    Builtin_harness<keldo::cmp::builtin::Source_id_renamer_component> renamer_b{"renamer_b"};
    run_twice(renamer_a);
    run_twice(renamer_b);
    EXPECT_EQ(
        keldo::test::count_lines(
            log, "Debug", "Source ID renamer 'renamer_a' has functioned for the first time since start."),
        1);
    EXPECT_EQ(
        keldo::test::count_lines(
            log, "Debug", "Source ID renamer 'renamer_b' has functioned for the first time since start."),
        0);

    // The renamers have spent their own line by now, yet marker_a is still expected to write one,
    // so the two component types must not share one flag.
    Builtin_harness<keldo::cmp::builtin::Source_marker> marker_a{"marker_a"};
    Builtin_harness<keldo::cmp::builtin::Source_marker> marker_b{"marker_b"};
    marker_a.set("source-id-property", std::string("S"));
    marker_b.set("source-id-property", std::string("S"));
    run_twice(marker_a);
    run_twice(marker_b);
    EXPECT_EQ(keldo::test::count_lines(
                  log, "Debug", "Source marker 'marker_a' has functioned for the first time since start."),
              1);
    EXPECT_EQ(keldo::test::count_lines(
                  log, "Debug", "Source marker 'marker_b' has functioned for the first time since start."),
              0);
}

} // namespace
