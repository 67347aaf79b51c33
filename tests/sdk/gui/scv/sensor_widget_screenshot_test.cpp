// The sensor pane on a virtual display: pages made by the manager's signals,
// the compass needle and a drawn curve in the picture, pages gone with their
// sensors. The pictures are kept for review.
#include "keldo/gui/scv/sensor_widget.h"

#include "keldo/gui/scv/sensor_controller.h"
#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"
#include "support/qt/sensor_pane.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{

using keldo::gui::scv::Sensor_widget;
using keldo::gui::sen::logic::Sensor_page_kind;
using Sensor_widget_test = keldo::test::qt::Qt_test;

using keldo::test::qt::bluish;
using keldo::test::qt::page_count;
using keldo::test::qt::pixels_where;
using keldo::test::qt::reddish;
using keldo::test::qt::swipe_view;

QQuickItem* page(const Sensor_widget& widget, int index)
{
    return keldo::test::qt::page_at(widget, index);
}

// Sets the index and returns at once. The caller has to wait for the index and then for the
// drawing before it takes a picture.
void show_page(const Sensor_widget& widget, int index)
{
    QQmlProperty::write(swipe_view(widget), QStringLiteral("currentIndex"), index);
}

// Drives the widget through its manager only: each created sensor adds a page at the end, each
// deleted one takes its page away, and the checks read the QML items by object name.
TEST_F(Sensor_widget_test, pages_show_their_gauges_and_go_with_their_sensors)
{
    Sensor_widget widget;
    keldo::gui::scv::Sensor_controller controller;
    widget.attach_controller(&controller);
    // Attaching leaves the widget and the controller with one shared manager, so what is written
    // through either reaches the same pages.
    ASSERT_EQ(controller.sensor_manager(), widget.sensor_manager());
    widget.resize(600, 600);
    widget.show();
    // The root object is null if the QML failed to load, and the lookups below would have nothing
    // to search.
    ASSERT_TRUE(widget.view()->rootObject());
    auto& manager = *widget.sensor_manager();

    // The order of creation gives the page indexes used below: heading 0, altitude 1, water 2.
    manager.create_sensor("heading", "Degree", Sensor_page_kind::Compass, 1, 1);
    manager.create_sensor("altitude", "m", Sensor_page_kind::Time_series, 1, 1);
    manager.create_sensor("water", "Celcius", Sensor_page_kind::Thermometer, 1, 1);
    // The pages must exist before the values are written and before they are looked up by index.
    ASSERT_TRUE(wait_until([&] { return page_count(widget) == 3; }));

    manager.set_value_at_index("heading", 0, -90.0);
    manager.set_value_at_index("water", 0, 21.6);
    for (int i = 0; i < 6; ++i)
    {
        // Gives 0, -5, 20, -15, 40, -25: growing swings to both sides of zero, which make a long
        // curve with many pixels to count.
        manager.set_value_at_index("altitude", 0, (i % 2 == 0) ? 10.0 * i : -5.0 * i);
        process_events();
        // Spaces the points in time and lets the pane handle each change before the next value is
        // written.
        QTest::qWait(60);
    }
    QQuickItem* compass = page(widget, 0)->findChild<QQuickItem*>(QStringLiteral("compass"));
    ASSERT_TRUE(compass);
    ASSERT_TRUE(wait_until(
        [&]
        {
            // Reset on each poll to a value that cannot match, so a failed call is not taken for a
            // reading. The dial shows the heading within a full turn: -90 + 360 = 270.
            double value = -1;
            QMetaObject::invokeMethod(compass, "value", Q_RETURN_ARG(double, value));
            return std::abs(value - 270.0) < 1e-9;
        }));
    QQuickItem* heading = page(widget, 0)->findChild<QQuickItem*>(QStringLiteral("heading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(QQmlProperty::read(heading, QStringLiteral("text")).toString(), "heading");
    QQuickItem* therm_text = page(widget, 2)->findChild<QQuickItem*>(QStringLiteral("value_text"));
    ASSERT_TRUE(therm_text);
    // The page rounds 21.6 to 22 and appends the unit text given when the sensor was created.
    EXPECT_EQ(QQmlProperty::read(therm_text, QStringLiteral("text")).toString(), "22 Celcius");

    // The compass page: the dial's needle (Qwt's rose in the palette's
    // colours) is drawn; the time-series page: the red curve.
    QTest::qWait(200);
    const QImage compass_picture = widget.view()->grabWindow();
    EXPECT_FALSE(keldo::test::qt::save_screenshot(compass_picture, "sensor_compass_page").isEmpty());
    show_page(widget, 1);
    ASSERT_TRUE(
        wait_until([&] { return QQmlProperty::read(swipe_view(widget), "currentIndex").toInt() == 1; }));
    // The index says which page is chosen, not that it has been drawn; the picture needs this
    // further time.
    QTest::qWait(600);
    const QImage plot_picture = widget.view()->grabWindow();
    EXPECT_FALSE(keldo::test::qt::save_screenshot(plot_picture, "sensor_time_series_page").isEmpty());
    EXPECT_GT(pixels_where(plot_picture, reddish), 100) << "no curve on the time-series page";
    EXPECT_GT(pixels_where(compass_picture, bluish), 1000) << "no compass rose on the compass page";
    // With no reddish pixel on the compass page, those counted in the other picture can only come
    // from the time-series page.
    EXPECT_EQ(pixels_where(compass_picture, reddish), 0);
    EXPECT_NE(compass_picture, plot_picture);

    // The quaternion page's dials: yaw, pitch and roll in whole degrees.
    manager.create_sensor("attitude", "Quaternion", Sensor_page_kind::Quaternion, 3, 1);
    ASSERT_TRUE(wait_until([&] { return page_count(widget) == 4; }));
    // The three indexes are yaw, pitch and roll. The page rounds to whole degrees: 10.4 gives 10,
    // 20.6 gives 21, and -30 keeps its sign instead of turning into 330.
    for (const auto& [index, value] : {std::pair{0, 10.4}, {1, 20.6}, {2, -30.0}})
        manager.set_value_at_index("attitude", index, value);
    QStringList angles;
    ASSERT_TRUE(wait_until(
        [&]
        {
            // The condition runs repeatedly; without clearing, the list would grow past three
            // entries and could not match any more.
            angles.clear();
            for (const QQuickItem* text :
                 page(widget, 3)->findChildren<QQuickItem*>(QStringLiteral("angle_text")))
                angles << QQmlProperty::read(text, QStringLiteral("text")).toString();
            return angles == QStringList{QStringLiteral("10\u00b0"), QStringLiteral("21\u00b0"),
                                         QStringLiteral("-30\u00b0")};
        }))
        << angles.join(QStringLiteral(", ")).toStdString();
    manager.delete_sensor("attitude");
    ASSERT_TRUE(wait_until([&] { return page_count(widget) == 3; }));

    // Takes out the page in the middle, where the deletion before took the last one.
    widget.sensor_manager()->delete_sensor("altitude");
    ASSERT_TRUE(wait_until([&] { return page_count(widget) == 2; }));
    QQuickItem* indicator =
        widget.view()->rootObject()->findChild<QQuickItem*>(QStringLiteral("page_indicator"));
    EXPECT_EQ(QQmlProperty::read(indicator, QStringLiteral("count")).toInt(), 2);
    // A change signal of a sensor deleted in between changes nothing.
    emit widget.sensor_manager()->sensor_data_changed(QStringLiteral("altitude"));
    // Gives the pane the chance to react to the signal; checking at once could miss a page that
    // appears only later.
    process_events();
    EXPECT_EQ(page_count(widget), 2);
}

} // namespace
