// The QML cases of the gauges, in a program with a QApplication (the Qwt
// widgets behind the items need one).
#include "keldo/ext/qwt/plugin.h"

#include "support/qt/qt_test.h"
#include "support/qt/quick_test_setup.h"

#include <gtest/gtest.h>

namespace
{

using Gauges = keldo::test::qt::Qt_test;

TEST_F(Gauges, compass_and_time_series)
{
    keldo::ext::qwt::Plugin().registerTypes("corvane.ext.qwt");
    EXPECT_EQ(keldo::test::qt::run_quick_tests("tst_gauges",
                                               QStringLiteral(KELDO_TEST_QML_DIR "/tst_gauges.qml"), {}),
              0);
}

} // namespace
