// Live sensor gauges end to end: the real keldo_system_service runs a clock
// that samples two signal generators behind its network writer (ZeroMQ
// publish); the GUI program, run in process on a virtual X display and
// connected to it, shows their sensors in the scene viewer's sensor pane:
// the compass turned to the heading's constant value and the curve of the
// wave on the time-series page. Stopping the pipeline lets the sources and
// the pages go; started again, they come back. The pictures are kept for
// review.

// Before any Qt header: the layer's adapters have a member named emit,
// which Qt defines away.
#include "keldo/lyr/prs/presentation_manager.h"
#include "keldo/lyr/prs/prs_layer.h"

#include "application.h"
#include "main_controller.h"
#include "main_window.h"

#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/scv/scene_viewer.h"

#include "support/component/pipeline_text.h"
#include "support/peers/free_port.h"
#include "support/qt/event_wait.h"
#include "support/qt/meshwright_with_service.h"
#include "support/qt/screenshots.h"
#include "support/qt/sensor_pane.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace mwb = keldo::app::mwb::gui;
namespace prs = keldo::lyr::prs;
using qt::page_at;
using qt::page_count;
using qt::pixels_where;
using qt::reddish;
using qt::swipe_view;

const Python_client_files files{KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC,
                                KELDO_TEST_PROTO_ROOT};

// The heading: A * sin(2pi * 0 * t + pi/2) = A, whatever the time.
constexpr double heading_degrees = 30.0;

bool wait_until(const std::function<bool()>& condition, int timeout_ms = 30000)
{
    return qt::wait_with_events(condition, timeout_ms);
}

std::string connection(int from, const std::string& from_pipe, int to, const std::string& to_pipe, int order)
{
    return "PipelineComponentConnections { FromId: " + std::to_string(from) + " ToId: " + std::to_string(to) +
           " Order: " + std::to_string(order) + " ThreadMode: SINGLE_THREADED fromPipeId: \"" + from_pipe +
           "\" toPipeId: \"" + to_pipe + "\" }";
}

// clock (10 Hz) -> heading ("Degree", constant) and wave ("m", 0.5 Hz) ->
// the network writer publishing on the loopback port.
std::string gauges_pipeline(int writer_port)
{
    const auto generator = [](int id, const std::string& name, const std::string& unit, const std::string& f,
                              const std::string& a, const std::string& phase)
    {
        return component(id, name, "keldo::cmp::msg::Signal_generator",
                         property("name_id", name) + property("units_id", unit) +
                             property("signal_gen_f", f) + property("signal_gen_a", a) +
                             property("signal_phase", phase));
    };
    return component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "10")) +
           generator(2, "heading", "Degree", "0", "30", "1.5707963267948966") +
           generator(3, "wave", "m", "0.5", "2", "0") +
           component(4, "publisher", "keldo::cmp::plg::network::writer::Network_writer",
                     property("host", "127.0.0.1") + property("port", std::to_string(writer_port)) +
                         property("protocol", "tcp") + property("network_behavior", "Publish_subscribe_fast")) +
           connection(1, "output", 2, "clk", 0) + connection(1, "output", 3, "clk", 1) +
           connection(2, "output", 4, "input", 0) + connection(3, "output", 4, "input", 1);
}

// The page showing the sensor, null when there is none.
QQuickItem* page_of(const keldo::gui::scv::Sensor_widget& widget, const QString& sensor)
{
    for (int i = 0; i < page_count(widget); ++i)
        if (QQuickItem* item = page_at(widget, i); item && item->property("name").toString() == sensor)
            return item;
    return nullptr;
}

// Swipes to the page and waits until it has come to rest in the pane.
bool show_page_of(const keldo::gui::scv::Sensor_widget& widget, QQuickItem* page)
{
    for (int i = 0; i < page_count(widget); ++i)
        if (page_at(widget, i) == page)
            QQmlProperty::write(swipe_view(widget), QStringLiteral("currentIndex"), i);
    return wait_until([&] { return std::abs(page->mapToScene(QPointF(0, 0)).x()) < 0.5; });
}

// The item is drawn whole in the pane.
void expect_inside_the_pane(const keldo::gui::scv::Sensor_widget& widget, const QQuickItem* item)
{
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(widget.view()->size())).contains(area))
        << item->objectName().toStdString() << " at " << area.x() << "," << area.y() << " " << area.width()
        << "x" << area.height() << " in " << widget.view()->width() << "x" << widget.view()->height();
}

// The thorns of the compass rose (the palette's dark and light blues) and
// the dial's white face.
bool needle_coloured(const QColor& c)
{
    return c.blue() - c.red() > 40;
}
bool bare_dial(const QColor& c)
{
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

// Where a compass dial lies in a picture.
struct Compass_geometry
{
    QPointF centre;
    double radius;

    // The colour at the angle (degrees clockwise from the top) and the
    // fraction of the radius.
    QColor colour(const QImage& picture, double degrees, double fraction) const
    {
        const double a = degrees * M_PI / 180.0;
        const QPointF at = centre + QPointF(std::sin(a), -std::cos(a)) * fraction * radius;
        return picture.pixelColor(at.toPoint());
    }
};

// The layer's own adapter of a registered source, found by its presentation id.
std::shared_ptr<prs::Presentation_manager::Sink_adapter> layer_sink(prs::Prs_layer& layer,
                                                                    const std::string& id)
{
    prs::Document_tree tree;
    tree.put("ids.presentation", id);
    return layer.presentation_manager()->find_sink(prs::document_from_tree(tree));
}

TEST(Live_gauges, the_services_generators_turn_the_compass_and_draw_the_curve_while_the_pipeline_runs)
{
    // The pipeline is set, not started: the GUI starts it.
    qt::Meshwright_with_service gui(files, KELDO_TEST_PROGRAM);
    const std::string set = gui.set_pipeline(gauges_pipeline(free_loopback_port()));
    ASSERT_EQ(set, "");

    const int result = gui.run_connected(
        [&](mwb::Program_objects& objects)
        {
            auto& window = objects.window;
            QObject* root = window.engine()->rootObjects().value(0);
            ASSERT_NE(root, nullptr);
            ASSERT_TRUE(wait_until([&] { return root->property("hasPipeline").toBool(); }))
                << gui.service_output();

            // The scene viewer is shown before the pipeline runs: the output
            // catalog that the start brings registers its sensor sources.
            auto* viewer = window.scene_viewer_window();
            ASSERT_NE(viewer, nullptr);
            window.on_module_requested("Scene Viewer");
            ASSERT_TRUE(wait_until([&] { return viewer->isVisible(); }));
            auto& sensors = *viewer->sensor_widget();
            auto* sensor_controller = objects.controller.scene_viewer_controller()->sensor_controller();
            const auto manager = sensors.sensor_manager();
            ASSERT_TRUE(
                objects.controller.graph_builder_controller()->on_system_action_requested("START_PIPELINE"));
            ASSERT_TRUE(wait_until([&] { return root->property("isPipelineRunning").toBool(); }))
                << gui.service_output();

            ASSERT_TRUE(wait_until([&] { return page_of(sensors, "heading") && page_of(sensors, "wave"); }))
                << "sources: " << ::testing::PrintToString(sensor_controller->source_names())
                << "\nsensors: " << ::testing::PrintToString(manager->sensor_names()) << "\n"
                << gui.service_output();
            // The writer's catalog entry: its own source, one per generator
            // feeding it, and the one of their (empty) stream indices.
            auto names = sensor_controller->source_names();
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"Sensor heading", "Sensor nameless",
                                                       "Sensor publisher", "Sensor wave"}));
            // The page may come before the first value is written.
            EXPECT_TRUE(wait_until(
                [&] { return manager->get_value_at_index(QStringLiteral("heading"), 0) == heading_degrees; }))
                << manager->get_value_at_index(QStringLiteral("heading"), 0);
            QQuickItem* compass_page = page_of(sensors, "heading");
            QQuickItem* compass = compass_page->findChild<QQuickItem*>(QStringLiteral("compass"));
            ASSERT_NE(compass, nullptr);
            ASSERT_TRUE(wait_until(
                [&]
                {
                    double value = -1;
                    QMetaObject::invokeMethod(compass, "value", Q_RETURN_ARG(double, value));
                    return std::abs(value - heading_degrees) < 1e-9;
                }));

            ASSERT_TRUE(show_page_of(sensors, compass_page));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            const QImage compass_picture = sensors.view()->grabWindow();
            EXPECT_FALSE(qt::save_screenshot(compass_picture, "live_compass").isEmpty());
            expect_inside_the_pane(sensors, compass);
            // The rose turns with the scale, which brings the heading to the
            // top: its north thorn points at the heading's negative angle,
            // clockwise from the top, its dark half counter-clockwise of that
            // line and its light half clockwise. Halfway to the next thorn
            // the dial is bare.
            const Compass_geometry dial{
                compass->mapToScene(QPointF(compass->width() / 2, compass->height() / 2)),
                compass->width() / 2};
            const double north = -heading_degrees;
            for (const double radius : {0.3, 0.45})
            {
                SCOPED_TRACE(radius);
                const QColor dark = dial.colour(compass_picture, north - 4, radius);
                const QColor light = dial.colour(compass_picture, north + 4, radius);
                EXPECT_TRUE(needle_coloured(dark)) << dark.name().toStdString();
                EXPECT_TRUE(needle_coloured(light)) << light.name().toStdString();
                EXPECT_GT(light.green() - dark.green(), 50)
                    << dark.name().toStdString() << " " << light.name().toStdString();
                for (const double bare : {north - 45, north + 45})
                    EXPECT_TRUE(bare_dial(dial.colour(compass_picture, bare, radius)))
                        << bare << ": " << dial.colour(compass_picture, bare, radius).name().toStdString();
            }

            // The wave's curve: enough samples for a line across the plot.
            QQuickItem* plot_page = page_of(sensors, "wave");
            QQuickItem* plot = plot_page->findChild<QQuickItem*>(QStringLiteral("plot"));
            ASSERT_NE(plot, nullptr);
            ASSERT_TRUE(show_page_of(sensors, plot_page));
            // A full period of the wave (2 s): its samples reach both
            // extremes of its amplitude, 2 m.
            int received = 0;
            QRectF bounds;
            ASSERT_TRUE(wait_until(
                [&]
                {
                    int size = 0;
                    QMetaObject::invokeMethod(plot, "size", Q_RETURN_ARG(int, size));
                    received = 0;
                    for (int i = 0; i < size; ++i)
                    {
                        QPointF point;
                        QMetaObject::invokeMethod(plot, "sample", Q_RETURN_ARG(QPointF, point),
                                                  Q_ARG(int, i));
                        received += point.x() > 0 ? 1 : 0;
                    }
                    QMetaObject::invokeMethod(plot, "bounds", Q_RETURN_ARG(QRectF, bounds));
                    return received >= 25 && bounds.top() < -1.9 && bounds.bottom() > 1.9;
                },
                60000))
                << received << " samples, y from " << bounds.top() << " to " << bounds.bottom();
            EXPECT_GE(bounds.top(), -2.0);
            EXPECT_LE(bounds.bottom(), 2.0);
            const QImage plot_picture = sensors.view()->grabWindow();
            EXPECT_FALSE(qt::save_screenshot(plot_picture, "live_time_series").isEmpty());
            const QRectF plot_area = plot->mapRectToScene(QRectF(0, 0, plot->width(), plot->height()));
            EXPECT_GT(pixels_where(plot_picture, plot_area.toRect(), reddish), 100) << "no curve drawn";
            // The newest samples are drawn at the plot's right edge.
            expect_inside_the_pane(sensors, plot);
            // What the screen shows of the window the viewer is framed in: the
            // pane draws the curve there too, not only when asked for a
            // picture. (The frame's own id: asking a child widget for one
            // would make it a native window and unmap the panes' views.)
            QScreen* screen = QGuiApplication::primaryScreen();
            ASSERT_NE(screen, nullptr);
            const QImage on_screen = screen->grabWindow(viewer->window()->winId()).toImage();
            EXPECT_FALSE(qt::save_screenshot(on_screen, "live_scene_viewer").isEmpty());
            const QRect pane(sensors.mapTo(viewer->window(), QPoint(0, 0)), sensors.size());
            EXPECT_GT(pixels_where(on_screen, pane, reddish), 100) << "no curve on the screen";

            // The pipeline stops: every sensor source is released in the
            // layer, the sensors and their pages go.
            const auto keys = sensor_controller->source_keys();
            ASSERT_FALSE(keys.empty());
            for (const auto& key : keys)
                EXPECT_TRUE(layer_sink(objects.presentation, key)) << key;
            ASSERT_TRUE(
                objects.controller.graph_builder_controller()->on_system_action_requested("STOP_PIPELINE"));
            ASSERT_TRUE(wait_until([&] { return sensor_controller->source_keys().empty(); }))
                << gui.service_output();
            for (const auto& key : keys)
                EXPECT_FALSE(layer_sink(objects.presentation, key)) << key;
            EXPECT_TRUE(
                wait_until([&] { return manager->sensor_names().empty() && page_count(sensors) == 0; }));

            // Started again, the pipeline's next catalog brings the gauges back.
            ASSERT_TRUE(
                objects.controller.graph_builder_controller()->on_system_action_requested("START_PIPELINE"));
            ASSERT_TRUE(wait_until(
                [&]
                {
                    return page_of(sensors, "heading") && page_of(sensors, "wave") &&
                           manager->get_value_at_index(QStringLiteral("heading"), 0) == heading_degrees;
                }))
                << "sources: " << ::testing::PrintToString(sensor_controller->source_names()) << "\n"
                << gui.service_output();
            EXPECT_EQ(sensor_controller->source_keys().size(), keys.size());
        });
    EXPECT_EQ(result, 0);
    gui.stop_service();
}

} // namespace
} // namespace keldo::test
