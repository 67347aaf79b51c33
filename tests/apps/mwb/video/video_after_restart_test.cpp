// The Scene Viewer's live video across restarts of the real service, in the
// form a user meets it: the main job's camera pipeline (a moving test picture
// encoded by x264 in a shared GStreamer pipeline) with a heading signal
// beside its clocked signal, the app sink's H.264 frames and both signals
// published by one Network Writer. The GUI program, in process on a virtual
// display of its own, shows the live video in the Scene Viewer; then the
// service is killed with SIGKILL and started again with the same pipeline,
// four times in a row for each down time. A started pipeline sends its
// signals at once and its first frames a moment later (the encoder starts):
// after each start the video's stream is listed again from the rebuilt
// layer's resource store and its picture moves again.
#include "main_window.h"

#include "keldo/gui/scv/scene_viewer.h"
#include "keldo/gui/scv/video_widget.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include "support/captured_log.h"
#include "support/peers/free_port.h"
#include "support/qt/meshwright_with_service.h"
#include "support/qt/scene_viewer_items.h"
#include "support/qt/screenshots.h"
#include "support/service/example_pipeline.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;
using qt::wait_with_events;

const Python_client_files files{KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC,
                                KELDO_TEST_PROTO_ROOT};

// The video's stream as the Scene Viewer lists it: the app sink "frames",
// its stream 1, through the writer "publisher".
const std::string video_query_part = "grabber=frames&streams=1";
const std::string video_extracted = "Source extracted from Resource Store: ?name=frames-1&sink=publisher";

void add_property(v1::PipelineComponentDefinition& component, const std::string& key,
                  const std::string& value)
{
    auto& property = *component.add_properties();
    property.set_key(key);
    property.add_values()->set_stringvalue(value);
}

// camera.kdp with its SRT port and recording folder of the test, and a
// "heading" signal generator on its clock; the app sink's frames, the
// example's signal and the heading go to a Network Writer publishing on the
// port, in this order of their links: heading, signal, frames.
std::shared_ptr<v1::Pipeline> camera_publisher_pipeline(const fs::path& folder, int writer_port)
{
    const auto copy = example_pipeline_copy(
        "camera.kdp", folder,
        {{"srt", "port", "8890", std::to_string(free_loopback_port())},
         {"location", "recording_location_directory", "recordings", (folder / "recordings").string()}});
    auto pipeline = pb::controlmessages::read_pipeline_file(copy);
    if (!pipeline)
        return nullptr;
    auto& settings = *pipeline->mutable_recordingsettings();
    const auto component = [&](int id, const std::string& name, const std::string& type,
                               const std::vector<std::pair<std::string, std::string>>& properties)
    {
        auto& definition = *settings.add_pipelinecomponents();
        definition.set_id(id);
        definition.set_name(name);
        definition.set_componenttype(type);
        add_property(definition, "component_start_failure_handling", "Abort_starting_pipeline");
        add_property(definition, "user_data", "");
        for (const auto& [key, value] : properties)
            add_property(definition, key, value);
    };
    const auto link =
        [&](int from, const std::string& from_pipe, int to, const std::string& to_pipe, int order)
    {
        auto& connection = *settings.add_pipelinecomponentconnections();
        connection.set_fromid(from);
        connection.set_toid(to);
        connection.set_frompipeid(from_pipe);
        connection.set_topipeid(to_pipe);
        connection.set_order(order);
        connection.set_threadmode(v1::PipelineComponentConnection::SINGLE_THREADED);
    };
    component(20, "heading", "keldo::cmp::msg::Signal_generator",
              {{"name_id", "heading"},
               {"units_id", "Degree"},
               {"signal_gen_f", "0.05"},
               {"signal_gen_a", "170"},
               {"signal_phase", "0"},
               {"branch", "0"}});
    component(21, "publisher", "keldo::cmp::plg::network::writer::Network_writer",
              {{"host", "127.0.0.1"},
               {"port", std::to_string(writer_port)},
               {"protocol", "tcp"},
               {"network_behavior", "Publish_subscribe_fast"}});
    link(12, "output", 20, "clk", 1);   // the example's clock -> heading
    link(8, "src", 21, "input", 2);     // the app sink's H.264 frames -> publisher
    link(13, "output", 21, "input", 1); // the example's signal -> publisher
    link(20, "output", 21, "input", 0); // heading -> publisher
    return pipeline;
}

// The Scene Viewer's item of the video's stream once it is connected, or null.
keldo::gui::qml::Video_item* connected_video_item(keldo::gui::scv::Scene_viewer_window& viewer)
{
    return qt::connected_scene_viewer_item(viewer, video_query_part);
}

// The pixels of the item's area that differ between two grabs of the window
// 1.5 s apart, and the area's size: live video changes most of them. None
// when the item went meanwhile (a new listing of the streams makes new items).
std::pair<long, long> changed_pixels(QQuickWindow& window, QQuickItem& shown, const QString& name)
{
    const QPointer<QQuickItem> item(&shown);
    const auto area = [&]
    {
        const double ratio = window.devicePixelRatio();
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRect(static_cast<int>(rect.x() * ratio), static_cast<int>(rect.y() * ratio),
                     static_cast<int>(rect.width() * ratio), static_cast<int>(rect.height() * ratio));
    };
    const QImage first = window.grabWindow().copy(area()).convertToFormat(QImage::Format_RGB32);
    wait_with_events([] { return false; }, 1500);
    if (!item)
        return {0, 0};
    const QImage second = window.grabWindow().copy(area()).convertToFormat(QImage::Format_RGB32);
    qt::save_screenshot(second, name);
    if (first.isNull() || first.size() != second.size())
        return {0, 0};
    long changed = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            changed += first.pixel(x, y) != second.pixel(x, y) ? 1 : 0;
    return {changed, static_cast<long>(first.width()) * first.height()};
}

class Scene_viewer_video_after_restarts : public ::testing::TestWithParam<int>
{
  protected:
    void SetUp() override
    {
        const auto pipeline = camera_publisher_pipeline(gui_.folder(), free_loopback_port());
        ASSERT_TRUE(pipeline);
        ASSERT_EQ(gui_.run_pipeline(*pipeline), "");
    }

    qt::Meshwright_with_service gui_{files, KELDO_TEST_PROGRAM};
};

// Only what the GUI does by itself: no request of the test's own lists the
// streams, neither when the viewer opens nor after a restart.
TEST_P(Scene_viewer_video_after_restarts, the_live_video_comes_back_after_each_of_four_restarts)
{
    constexpr int restarts = 4;
    Captured_log debug_log(keldo::log::Severity::Debug);
    const auto extracted = [&]
    {
        std::size_t count = 0;
        for (const auto& message : debug_log.messages())
            count += message.find(video_extracted) != std::string::npos ? 1 : 0;
        return count;
    };
    const int result = gui_.run_connected(
        [&](app::mwb::gui::Program_objects& objects)
        {
            auto* viewer = objects.window.scene_viewer_window();
            ASSERT_NE(viewer, nullptr);
            objects.window.on_module_requested("Scene Viewer");
            ASSERT_TRUE(wait_with_events([&] { return viewer->isVisible(); }));
            QQuickWindow& scene = *viewer->video_widget()->view();
            ASSERT_TRUE(wait_with_events([&] { return scene.isExposed(); }));

            // Live: the item connects and its picture moves.
            const auto expect_live_video = [&](const std::string& when)
            {
                keldo::gui::qml::Video_item* item = nullptr;
                ASSERT_TRUE(wait_with_events(
                    [&] { return (item = connected_video_item(*viewer)) != nullptr; }, 60000))
                    << when << ": the video's item does not connect\n"
                    << qt::scene_viewer_item_states(*viewer) << gui_.service_output();
                std::pair<long, long> changed{0, 0};
                // The first pictures after the connection may still be coming.
                wait_with_events(
                    [&]
                    {
                        item = connected_video_item(*viewer);
                        if (!item)
                            return false;
                        changed =
                            changed_pixels(scene, *item, QString::fromStdString("scene_viewer_" + when));
                        return changed.second > 0 && changed.first * 5 > changed.second;
                    },
                    30000);
                EXPECT_GT(changed.first * 5, changed.second) << when << ": " << changed.first << " of "
                                                             << changed.second << " pixels changed in 1.5 s\n"
                                                             << qt::scene_viewer_item_states(*viewer);
            };
            expect_live_video("before_the_restarts");
            if (::testing::Test::HasFatalFailure())
                return;

            for (int restart = 1; restart <= restarts; ++restart)
            {
                SCOPED_TRACE("restart " + std::to_string(restart));
                const std::size_t extracted_before = extracted();
                auto restarted = std::async(
                    std::launch::async,
                    [&] { return gui_.kill_and_restart_service(std::chrono::milliseconds(GetParam())); });
                ASSERT_TRUE(wait_with_events(
                    [&] { return restarted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                    120000));
                ASSERT_EQ(restarted.get(), "");
                // The stream is listed again from the rebuilt layer's store.
                ASSERT_TRUE(wait_with_events([&] { return extracted() > extracted_before; }, 60000))
                    << "no '" << video_extracted << "' since the kill\n"
                    << qt::scene_viewer_item_states(*viewer);
                expect_live_video("after_restart_" + std::to_string(restart));
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            viewer->hide();
        });
    EXPECT_EQ(result, 0);
}

// Within the GUI's 10 s "connection lost" delay, and past it.
INSTANTIATE_TEST_SUITE_P(Down_time, Scene_viewer_video_after_restarts, ::testing::Values(500, 15000),
                         [](const ::testing::TestParamInfo<int>& info)
                         { return info.param < 1000 ? "half_a_second" : "fifteen_seconds"; });

} // namespace
} // namespace keldo::test
