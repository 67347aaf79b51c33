// The QML cases of the gauges, in a program with a QApplication (the Qwt
// widgets behind the items need one).
#include "keldo/ext/qwt/plugin.h"
#include "keldo/ext/qwt/time_series_view.h"

#include "support/qt/qt_test.h"
#include "support/qt/quick_test_setup.h"

#include <qwt_plot.h>
#include <qwt_text.h>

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

// A sensor's name and unit come from the system: the axis titles show them
// as they stand, never as markup (which would load the image it names).
TEST_F(Gauges, the_plot_s_axis_titles_are_plain_text)
{
    keldo::ext::qwt::Time_series_view view;
    view.init();
    view.set_label(QStringLiteral("<img src='file:///x.png'>depth"));
    view.set_unit(QStringLiteral("<b>m</b>"));
    ASSERT_NE(view.plot(), nullptr);
    // A title measures as its text does in the plain engine, not in the rich one.
    const auto measured_as = [](const QwtText& title, QwtText::TextFormat format)
    {
        QwtText as(title.text(), format);
        as.setFont(title.font());
        return as.textSize() == title.textSize();
    };
    const QwtText left = view.plot()->axisTitle(QwtPlot::yLeft);
    EXPECT_EQ(left.text().toStdString(), "<img src='file:///x.png'>depth [<b>m</b>]");
    EXPECT_TRUE(measured_as(left, QwtText::PlainText));
    EXPECT_FALSE(measured_as(left, QwtText::RichText));
    EXPECT_TRUE(measured_as(view.plot()->axisTitle(QwtPlot::xBottom), QwtText::PlainText));
}

} // namespace
