// Video end to end: the real keldo_system_service replays a recording of the
// H.264 SMPTE test stream (File Reader) into a Network Writer that publishes
// it over ZeroMQ; the GUI program, in process on a virtual X display and
// connected to the service, learns the writer's output from the system's
// catalog and shows the stream in a QML VideoItem found by query and in the
// graph editor's inspector window of the writer's node (GStreamer item).
// Each picture is grabbed from its window, its bars checked and saved.
#include "main_controller.h"
#include "main_window.h"

#include "keldo/ext/qan/node.h"
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/gbu/ui/graph_builder_window.h"
#include "keldo/gui/qml/app_context.h"
#include "keldo/gui/qml/video_controller.h"
#include "keldo/gui/qml/video_item.h"
#include "keldo/gui/scv/scene_viewer.h"
#include "keldo/gui/scv/video_widget.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/captured_log.h"
#include "support/component/video_stream_frames.h"
#include "support/data/recording_files.h"
#include "support/data/written_recording.h"
#include "support/peers/free_port.h"
#include "support/qt/meshwright_with_service.h"
#include "support/qt/scene_viewer_items.h"
#include "support/qt/screenshots.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <memory>
#include <string>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using qt::wait_with_events;

constexpr int width = 320, height = 240;
constexpr int frame_count = 60;
const std::string writer_name = "writer";

const Python_client_files files{KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC,
                                KELDO_TEST_PROTO_ROOT};

// The SMPTE pattern as GStreamer encodes it from 8-bit 4:2:0 pictures (as
// cameras give them), one access unit per message of the recording
// "take/cam", 40 ms apart, a key frame every 10 frames.
bool record_smpte_h264(const fs::path& root)
{
    fs::create_directories(root);
    const fs::path stream = root / "smpte.h264";
    if (!video::write_gst_smpte_h264(stream, frame_count, width, height, 10, "I420"))
        return false;
    const auto units = video::access_units(stream, "h264");
    if (units.size() != static_cast<std::size_t>(frame_count))
        return false;
    std::vector<std::shared_ptr<pb::container::v1::BaseType>> messages;
    std::uint64_t stamp = 1767225600ULL * 1000000;
    for (const auto& unit : units)
    {
        const auto frame = video::video_message(
            {pb::container::v1::data::MediaCodecProperties::CODEC_ID_H264, std::nullopt, width, height},
            unit.bytes, unit.key);
        auto message = stamped_message("cam", stamp);
        message->mutable_data()->CopyFrom(frame->read()->data());
        messages.push_back(std::move(message));
        stamp += 40000;
    }
    write_recording(root / "take", "cam", messages);
    return true;
}

// Recording Location -> File Reader (looping) -> Network Writer publishing
// on the loopback port.
std::string replay_pipeline(const fs::path& root, int port)
{
    return component(1, "location", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                     property("recording_location_directory", root.string())) +
           component(2, "reader", "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader",
                     property("filename_stem", "cam") + property("recording_directory", "take") +
                         property("loop", "1")) +
           component(3, writer_name, "keldo::cmp::plg::network::writer::Network_writer",
                     property("host", "127.0.0.1") + property("port", std::to_string(port))) +
           connection(1, "file_reader_output", 2, "recording_location_input") +
           connection(2, "output", 3, "input");
}

// The area of the grab that shows the picture: the item's rectangle in the
// window, narrowed to the picture's aspect ratio (both items fit it in).
QImage shown_picture(QQuickWindow& window, QQuickItem& item, double picture_width, double picture_height)
{
    const QImage grab = window.grabWindow();
    if (grab.isNull() || picture_width <= 0 || picture_height <= 0)
        return QImage();
    const double ratio = grab.width() / static_cast<double>(window.width());
    const QRectF area = item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
    const double scale = std::min(area.width() / picture_width, area.height() / picture_height);
    const double w = picture_width * scale, h = picture_height * scale;
    const QRectF picture(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    const QRect pixels(static_cast<int>(std::ceil(picture.x() * ratio)),
                       static_cast<int>(std::ceil(picture.y() * ratio)),
                       static_cast<int>(std::floor(picture.width() * ratio)) - 1,
                       static_cast<int>(std::floor(picture.height() * ratio)) - 1);
    return grab.copy(pixels);
}

// Waits until the window shows the bars in the item that item() gives at
// the time (null: none yet); writes the last grab as the PNG.
void expect_bars(QQuickWindow& window, const std::function<QQuickItem*()>& item, const QString& picture_name,
                 const std::function<std::string()>& context)
{
    ASSERT_TRUE(wait_with_events([&] { return window.isExposed(); })) << "the window was never exposed";
    QImage picture;
    std::string differences = "no picture";
    wait_with_events(
        [&]
        {
            QQuickItem* shown = item();
            if (!shown)
                return false;
            picture = shown_picture(window, *shown, width, height);
            differences =
                video::bar_differences(picture, video::smpte_bar_colours(video::gstreamer_bar_level));
            return differences.empty();
        },
        60000);
    EXPECT_FALSE(qt::save_screenshot(window.grabWindow(), picture_name).isEmpty());
    EXPECT_EQ(differences, "") << context();
}

class Video_end_to_end : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(record_smpte_h264(gui_.folder() / "in"))
            << "gst-launch-1.0 could not encode the test stream";
        const std::string failure =
            gui_.run_pipeline(replay_pipeline(gui_.folder() / "in", free_loopback_port()));
        ASSERT_EQ(failure, "");
    }

    std::string service_output() const { return gui_.service_output(); }

    qt::Meshwright_with_service gui_{files, KELDO_TEST_PROGRAM};
};

keldo::gui::qml::Video_controller& video_controller(app::mwb::gui::Program_objects& objects)
{
    return *objects.window.graph_builder_window()->app_context()->video_controller();
}

// The query of the layer's stream that names the writer's output, or "".
QString writer_stream(keldo::gui::qml::Video_controller& video)
{
    QString found;
    wait_with_events(
        [&]
        {
            video.refreshResources();
            for (const auto& query : video.resources())
                if (query.contains(QString::fromStdString("sink=" + writer_name)))
                    found = query;
            return !found.isEmpty();
        },
        60000);
    return found;
}

TEST_F(Video_end_to_end, a_video_item_found_by_query_shows_the_writer_s_stream)
{
    const int result = gui_.run_connected(
        [&](app::mwb::gui::Program_objects& objects)
        {
            auto& video = video_controller(objects);
            const QString query = writer_stream(video);
            ASSERT_FALSE(query.isEmpty()) << video.resources().join("\n").toStdString() << "\n"
                                          << service_output();

            QQmlComponent component(objects.window.engine());
            component.setData("import QtQuick 2.12\n"
                              "import QtQuick.Window 2.12\n"
                              "import Keldo 1.0\n"
                              "Window {\n"
                              "    width: 640; height: 480; visible: true; color: \"black\"\n"
                              "    property string query\n"
                              "    property var walk: []\n"
                              "    property alias item: video\n"
                              "    VideoItem {\n"
                              "        id: video\n"
                              "        anchors.fill: parent\n"
                              "        opengl: true\n"
                              "        onStatus_changed: walk.push(status)\n"
                              "    }\n"
                              "    function show() {\n"
                              "        walk.push(video.status)\n"
                              "        video.query = query\n"
                              "        keldo.video.register_video_item(video)\n"
                              "    }\n"
                              "    Component.onDestruction: keldo.video.unregister_video_item(video)\n"
                              "}\n",
                              QUrl("qrc:/video_end_to_end.qml"));
            std::unique_ptr<QObject> shown(component.create(objects.window.engine()->rootContext()));
            ASSERT_TRUE(shown) << component.errorString().toStdString();
            auto* window = qobject_cast<QQuickWindow*>(shown.get());
            auto* item = shown->property("item").value<QQuickItem*>();
            ASSERT_TRUE(window && item);
            shown->setProperty("query", query);
            QMetaObject::invokeMethod(shown.get(), "show");

            // The status texts told, repeats collapsed. The layer may choose
            // before the registration has returned: the middle step may be missing.
            const auto walk = [&]
            {
                std::vector<std::string> steps;
                for (const auto& step : shown->property("walk").toStringList())
                    if (steps.empty() || steps.back() != step.toStdString())
                        steps.push_back(step.toStdString());
                return steps;
            };
            const auto walked_in_order = [&]
            {
                const std::vector<std::string> order{"Unregistered", "Registered and awaiting first image.",
                                                     "Connected"};
                const auto steps = walk();
                std::size_t at = 0;
                for (const auto& step : steps)
                {
                    while (at < order.size() && order[at] != step)
                        ++at;
                    if (at == order.size())
                        return false;
                }
                return !steps.empty() && steps.front() == order.front() && steps.back() == order.back();
            };
            EXPECT_TRUE(
                wait_with_events([&] { return item->property("status").toString() == "Connected"; }, 60000))
                << testing::PrintToString(walk()) << "\n"
                << service_output();
            expect_bars(
                *window, [&] { return item; }, "video_item_of_the_writer_s_stream",
                [&] { return query.toStdString() + "\n" + service_output(); });
            // Signals queued from the delivery thread have arrived by now.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
            EXPECT_TRUE(walked_in_order()) << testing::PrintToString(walk());
            EXPECT_EQ(item->property("status").toString().toStdString(), "Connected");
            shown.reset();
        });
    EXPECT_EQ(result, 0);
}

std::string log_text(const Captured_log& log)
{
    std::string text;
    for (const auto& message : log.messages())
        text += message + "\n";
    return text;
}

// The scene viewer's item of the writer's stream once it is connected, or null.
keldo::gui::qml::Video_item* connected_writer_item(keldo::gui::scv::Scene_viewer_window& viewer)
{
    return qt::connected_scene_viewer_item(viewer, "sink=" + writer_name);
}

// The restart's pause: within the GUI's 10 s "connection lost" delay, or
// past it (the GUI has lost the system and connects anew).
class Video_after_a_restart : public Video_end_to_end, public ::testing::WithParamInterface<int>
{
};

// Only what the GUI does by itself: no request of the test's own lists the
// streams, neither when the viewer opens nor after the restart.
TEST_P(Video_after_a_restart, the_scene_viewer_s_video_comes_back_after_the_service_is_killed_and_started_again)
{
    // The GUI's own lines, told when the stream does not come back.
    Captured_log debug_log(keldo::log::Severity::Debug);
    const int result = gui_.run_connected(
        [&](app::mwb::gui::Program_objects& objects)
        {
            auto* viewer = objects.window.scene_viewer_window();
            ASSERT_NE(viewer, nullptr);
            objects.window.on_module_requested("Scene Viewer");
            ASSERT_TRUE(wait_with_events([&] { return viewer->isVisible(); }));
            // Every catalog lists the streams anew (new items): the item is
            // looked up again at each look.
            QQuickWindow& scene = *viewer->video_widget()->view();
            const auto item = [&]() -> QQuickItem* { return connected_writer_item(*viewer); };
            ASSERT_TRUE(wait_with_events([&] { return item() != nullptr; }, 60000))
                << qt::scene_viewer_item_states(*viewer) << service_output();
            expect_bars(scene, item, "scene_viewer_before_the_restart",
                        [&] { return qt::scene_viewer_item_states(*viewer) + service_output(); });

            // How often the writer's stream was listed from the layer's resource store.
            const auto extracted = [&]
            {
                std::size_t count = 0;
                for (const auto& message : debug_log.messages())
                    if (message.find("Source extracted from Resource Store: ") != std::string::npos &&
                        message.find("sink=" + writer_name) != std::string::npos)
                        ++count;
                return count;
            };
            const std::size_t extracted_before = extracted();
            // Killed and started again with the same pipeline.
            auto restarted = std::async(std::launch::async, [&]
                                        { return gui_.kill_and_restart_service(std::chrono::milliseconds(GetParam())); });
            // Gone, the source is no longer shown as connected.
            EXPECT_TRUE(wait_with_events([&] { return connected_writer_item(*viewer) == nullptr; }, 60000))
                << qt::scene_viewer_item_states(*viewer);
            ASSERT_TRUE(wait_with_events(
                [&] { return restarted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                120000));
            ASSERT_EQ(restarted.get(), "");
            // Back, the stream is listed again from the rebuilt layer's
            // resource store and its item connects.
            ASSERT_TRUE(wait_with_events([&] { return item() != nullptr; }, 60000))
                << qt::scene_viewer_item_states(*viewer) << log_text(debug_log) << service_output();
            EXPECT_GT(extracted(), extracted_before);
            expect_bars(scene, item, "scene_viewer_after_the_restart",
                        [&] { return qt::scene_viewer_item_states(*viewer) + service_output(); });
            viewer->hide();
        });
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(Pause, Video_after_a_restart, ::testing::Values(300, 15000),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return info.param < 1000 ? "fast" : "slow"; });

// The graph page of the graph builder window: the object that opens inspector windows.
QObject* graph_page(QObject* graph_window)
{
    for (auto* object : graph_window->findChildren<QObject*>())
        if (object->metaObject()->indexOfMethod("openPreview(QVariant,QVariant,QVariant)") >= 0)
            return object;
    return nullptr;
}

// The page's graph nodes, in the graph's order.
std::vector<QObject*> graph_nodes(QObject* page)
{
    std::vector<QObject*> nodes;
    QObject* graph = page->property("customGraph").value<QObject*>();
    int count = 0;
    if (!graph || !QMetaObject::invokeMethod(graph, "getNodeCount", Q_RETURN_ARG(int, count)))
        return nodes;
    for (int i = 0; i < count; ++i)
    {
        qan::Node* node = nullptr;
        QMetaObject::invokeMethod(graph, "getNodeAt", Q_RETURN_ARG(qan::Node*, node), Q_ARG(int, i));
        if (node)
            nodes.push_back(node);
    }
    return nodes;
}

// The page's node with the label, or null.
QObject* node_labelled(QObject* page, const QString& label)
{
    for (auto* node : graph_nodes(page))
        if (node->property("label") == label)
            return node;
    return nullptr;
}

std::string node_labels(QObject* page)
{
    std::string labels;
    for (auto* node : graph_nodes(page))
        labels += node->property("label").toString().toStdString() + " ";
    return labels;
}

QQuickWindow* window_titled(const QString& title)
{
    for (auto* window : QGuiApplication::topLevelWindows())
        if (window->title() == title && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    return nullptr;
}

TEST_F(Video_end_to_end, the_inspector_window_of_the_writer_s_node_shows_its_stream_through_gstreamer)
{
    // The GUI's own lines, told when the picture does not come.
    Captured_log debug_log(keldo::log::Severity::Debug);
    const int result = gui_.run_connected(
        [&](app::mwb::gui::Program_objects& objects)
        {
            QObject* root = objects.window.engine()->rootObjects().value(0);
            QObject* graph_window = root->property("graphBuilderWindow").value<QObject*>();
            ASSERT_NE(graph_window, nullptr);
            objects.window.on_module_requested("graphbuilder");
            ASSERT_TRUE(wait_with_events([&] { return graph_window->property("visible").toBool(); }));
            QObject* page = graph_page(graph_window);
            ASSERT_NE(page, nullptr);

            // The running pipeline reaches the page (asked for again while the plugins load).
            auto* graph = objects.controller.graph_builder_controller();
            QElapsedTimer since_request;
            since_request.start();
            ASSERT_TRUE(wait_with_events(
                [&]
                {
                    if (since_request.elapsed() > 2000)
                    {
                        graph->on_control_request(keldo::pb::controlmessages::v1::LIST_PIPELINE_COMPONENTS);
                        graph->on_control_request(keldo::pb::controlmessages::v1::GET_PIPELINE);
                        since_request.restart();
                    }
                    return node_labelled(page, QString::fromStdString(writer_name)) &&
                           page->property("isPipelineRunning").toBool();
                },
                60000))
                << "running: " << page->property("isPipelineRunning").toBool()
                << ", nodes: " << node_labels(page) << "\n"
                << service_output();

            // "Inspect" of the node's context menu.
            QObject* node = node_labelled(page, QString::fromStdString(writer_name));
            QObject* menu = page->property("contextMenu").value<QObject*>();
            ASSERT_NE(menu, nullptr);
            QMetaObject::invokeMethod(menu, "openFor", Q_ARG(QVariant, QVariant::fromValue(node)),
                                      Q_ARG(QVariant, QVariant()), Q_ARG(QVariant, QVariant()),
                                      Q_ARG(QVariant, true), Q_ARG(QVariant, QVariant()));
            QObject* inspect = nullptr;
            for (auto* entry : menu->findChildren<QObject*>())
                if (entry->metaObject()->indexOfSignal("triggered()") >= 0 &&
                    entry->property("text") == "Inspect")
                    inspect = entry;
            ASSERT_NE(inspect, nullptr);
            ASSERT_TRUE(inspect->property("enabled").toBool());
            QMetaObject::invokeMethod(inspect, "triggered");
            QMetaObject::invokeMethod(menu, "close");

            const QString title = QString::fromStdString(writer_name) + " - Inspector";
            QQuickWindow* inspector = nullptr;
            ASSERT_TRUE(wait_with_events([&] { return (inspector = window_titled(title)) != nullptr; }));
            const std::string source = inspector->property("source").toString().toStdString();
            // The writer sends a stream of the system's own: the window shows that.
            EXPECT_EQ(source, "?sink=" + writer_name);
            QQuickItem* loader = nullptr;
            for (auto* candidate : inspector->findChildren<QQuickItem*>())
                if (candidate->metaObject()->indexOfProperty("sourceComponent") >= 0)
                    loader = candidate;
            ASSERT_NE(loader, nullptr);
            EXPECT_TRUE(loader->property("source").toUrl().toString().endsWith("/GstGLVideoItem.qml"))
                << loader->property("source").toUrl().toString().toStdString();
            auto* shown = loader->property("item").value<QQuickItem*>();
            ASSERT_NE(shown, nullptr);
            // The file's type derives from the GStreamer Qt plugin's item.
            EXPECT_TRUE(shown->inherits("QtGLVideoItem")) << shown->metaObject()->superClass()->className();
            EXPECT_EQ(shown->property("query").toString().toStdString(), source);

            expect_bars(
                *inspector, [&] { return shown; }, "inspector_of_the_writer_s_node",
                [&] { return source + "\n" + log_text(debug_log) + service_output(); });
            inspector->close();
        });
    EXPECT_EQ(result, 0);
}

} // namespace
} // namespace keldo::test
