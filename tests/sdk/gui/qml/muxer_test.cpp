// The recorder of QML items on a real window (Xvfb, Mesa's software OpenGL):
// a layered Rectangle whose colour changes every second is recorded, and
// ffprobe and ffmpeg, reading the file on their own, say what it holds.
#include "keldo/gui/qml/muxer.h"
#include "keldo/gui/qml/qml_plugin.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/gst_test_support.h"
#include "support/qt/qt_test.h"
#include "support/temporary_folder.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gmock/gmock.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace keldo::gui::qml
{
namespace
{

namespace fs = std::filesystem;

constexpr int scene_width = 320;
constexpr int scene_height = 240;
// The white strip across the top of the scene, which tells up from down.
constexpr int strip_height = 40;

// The scene's colours, one a second once the clock runs.
const std::array<std::array<int, 3>, 3> colours = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};

const char* const scene_qml = R"(
import QtQuick 2.15
import QtQuick.Window 2.15
import Keldo 1.0

Window {
    id: window
    width: 400; height: 400
    visible: true
    property int step: 0
    property var colours: ["#ff0000", "#00ff00", "#0000ff"]
    property alias scene: scene
    property alias small: small
    property alias recorder: recorder
    property alias clock: clock

    Rectangle {
        id: scene
        width: 320; height: 240
        layer.enabled: true
        color: window.colours[window.step]
        Rectangle { width: parent.width; height: 40; color: "white" }
    }
    Rectangle {
        id: small
        y: 260; width: 160; height: 120
        layer.enabled: true
        color: "#00ff00"
    }
    // Keeps the window drawing every frame, outside the recorded item.
    Rectangle {
        x: 350; y: 20; width: 20; height: 20; color: "black"
        NumberAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
    }
    Timer {
        id: clock
        interval: 1000; repeat: true
        onTriggered: if (window.step < 2) window.step = window.step + 1
    }
    // Set before the window has a scene graph: connected once it has one.
    Muxer { id: recorder; item: scene }
}
)";

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// "codec_name=h264", "width=320", ... of the first video stream, and the
// container's format name.
std::vector<std::string> probed(const fs::path& file)
{
    return keldo::test::command_output_lines("ffprobe -v error -select_streams v:0 -show_entries "
                                             "stream=codec_name,width,height:format=format_name "
                                             "-of default=noprint_wrappers=1 " +
                                             quoted(file) + " 2>/dev/null");
}

// What ffprobe says of an MP4 file of H.264 video at the scene's size.
::testing::Matcher<std::vector<std::string>> h264_mp4_of_the_scene()
{
    return ::testing::IsSupersetOf(
        {"codec_name=h264", "width=320", "height=240", "format_name=mov,mp4,m4a,3gp,3g2,mj2"});
}

// Every coded frame of the file as RGB bytes, of the scene's size or another.
std::vector<std::string> frames_of(const fs::path& file, int width = scene_width, int height = scene_height)
{
    const std::string command = "ffmpeg -v error -i " + quoted(file) +
                                " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    const std::string bytes = keldo::test::command_bytes(command);
    const std::size_t frame_size = std::size_t(width) * std::size_t(height) * 3;
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + frame_size <= bytes.size(); at += frame_size)
        frames.push_back(bytes.substr(at, frame_size));
    return frames;
}

std::array<int, 3> pixel(const std::string& frame, int x, int y)
{
    const std::size_t at = (std::size_t(y) * scene_width + std::size_t(x)) * 3;
    return {static_cast<unsigned char>(frame[at]), static_cast<unsigned char>(frame[at + 1]),
            static_cast<unsigned char>(frame[at + 2])};
}

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 40)
            return false;
    return true;
}

// The index of the one colour that every sampled pixel below the strip
// shows, -1 when they show none or more than one; -2 when the strip is not
// white at the top.
int colour_of(const std::string& frame)
{
    for (int x = 5; x < scene_width; x += 30)
        if (!near(pixel(frame, x, strip_height / 2), {255, 255, 255}))
            return -2;
    int found = -1;
    for (int y = strip_height + 20; y < scene_height; y += 15)
        for (int x = 5; x < scene_width; x += 15)
        {
            int index = -1;
            for (int c = 0; c < 3; ++c)
                if (near(pixel(frame, x, y), colours[std::size_t(c)]))
                    index = c;
            if (index < 0 || (found >= 0 && index != found))
                return -1;
            found = index;
        }
    return found;
}

// The frames' colours, one entry per run of equal colours.
std::vector<int> colour_runs(const std::vector<std::string>& frames)
{
    std::vector<int> runs;
    for (const auto& frame : frames)
    {
        const int colour = colour_of(frame);
        if (runs.empty() || runs.back() != colour)
            runs.push_back(colour);
    }
    return runs;
}

class Muxer_test : public keldo::test::qt::Qt_test
{
  protected:
    void SetUp() override
    {
        keldo::test::gst_init_once();
        Plugin().registerTypes("Keldo");
        component_ = std::make_unique<QQmlComponent>(&engine_);
        component_->setData(scene_qml, QUrl("file:///muxer_test/scene.qml"));
        window_.reset(qobject_cast<QQuickWindow*>(component_->create()));
        ASSERT_TRUE(window_) << component_->errorString().toStdString();
        ASSERT_TRUE(wait_until([this] { return window_->isExposed() && window_->openglContext(); }));
    }

    QQuickItem* scene() const { return window_->property("scene").value<QQuickItem*>(); }
    QQuickItem* small() const { return window_->property("small").value<QQuickItem*>(); }
    Muxer* declared_recorder() const
    {
        return qobject_cast<Muxer*>(window_->property("recorder").value<QObject*>());
    }

    // Lets the window draw for the time given.
    void run_for(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        wait_until([&] { return timer.elapsed() >= ms; }, ms + 1000);
    }

    // Starts the recorder, waits until its file is open, draws for the time
    // given (running the colour clock when asked) and stops it.
    void record(Muxer& recorder, const fs::path& file, int ms, bool clock = false)
    {
        recorder.start();
        ASSERT_TRUE(wait_until([&] { return fs::exists(file); }, 30000)) << file;
        if (clock)
            QMetaObject::invokeMethod(window_->property("clock").value<QObject*>(), "start");
        run_for(ms);
        QSignalSpy stopped(&recorder, &Muxer::stopped);
        recorder.stop();
        ASSERT_TRUE(wait_until([&] { return stopped.count() == 1; }, 30000));
    }

    QQmlEngine engine_;
    std::unique_ptr<QQmlComponent> component_;
    std::unique_ptr<QQuickWindow> window_;
    keldo::test::Temporary_folder folder_;
};

TEST_F(Muxer_test, records_the_item_as_h264_at_its_size_with_its_colours_in_order)
{
    Muxer* recorder = declared_recorder();
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(wait_until([&] { return recorder->item() == scene(); }));
    const fs::path file = folder_.path() / "colours.mp4";
    recorder->setLocation(QUrl::fromLocalFile(QString::fromStdString(file.string())));

    record(*recorder, file, 3000, true);

    EXPECT_THAT(probed(file), h264_mp4_of_the_scene());
    const auto frames = frames_of(file);
    EXPECT_GE(frames.size(), 10u);
    // Red, then green, then blue: no frame mixes two or is upside down.
    EXPECT_EQ(colour_runs(frames), (std::vector<int>{0, 1, 2}));
}

TEST_F(Muxer_test, stop_before_any_frame_still_ends_with_stopped)
{
    struct Case
    {
        const char* name;
        bool started;
    };
    for (const Case& c : {Case{"never started", false}, Case{"started without an item", true}})
    {
        SCOPED_TRACE(c.name);
        Muxer recorder;
        recorder.setLocation(
            QUrl::fromLocalFile(QString::fromStdString((folder_.path() / "empty.mp4").string())));
        if (c.started)
            recorder.start();
        QSignalSpy stopped(&recorder, &Muxer::stopped);
        recorder.stop();
        EXPECT_TRUE(wait_until([&] { return stopped.count() == 1; }, 30000));
        run_for(100);
        EXPECT_EQ(stopped.count(), 1);
    }
}

TEST_F(Muxer_test, started_twice_records_one_file_and_a_start_after_stop_records_the_next)
{
    Muxer recorder;
    recorder.setItem(scene());
    const fs::path first = folder_.path() / "first.mp4";
    const fs::path second = folder_.path() / "second.mp4";
    recorder.setLocation(QUrl::fromLocalFile(QString::fromStdString(first.string())));
    recorder.start();
    record(recorder, first, 1000);
    recorder.setLocation(QUrl::fromLocalFile(QString::fromStdString(second.string())));
    record(recorder, second, 1000);

    for (const auto& file : {first, second})
    {
        SCOPED_TRACE(file.string());
        EXPECT_THAT(probed(file), h264_mp4_of_the_scene());
        const auto frames = frames_of(file);
        EXPECT_GE(frames.size(), 3u);
        EXPECT_EQ(colour_runs(frames), (std::vector<int>{0}));
    }
}

// A new item stops the recording of the one before; the next recording has
// the new item's size and colour.
TEST_F(Muxer_test, a_new_item_is_recorded_at_its_own_size)
{
    Muxer recorder;
    QSignalSpy item_changed(&recorder, &Muxer::itemChanged);
    recorder.setItem(scene());
    const fs::path large = folder_.path() / "large.mp4";
    const fs::path small_file = folder_.path() / "small.mp4";
    recorder.setLocation(QUrl::fromLocalFile(QString::fromStdString(large.string())));
    recorder.start();
    ASSERT_TRUE(wait_until([&] { return fs::exists(large); }, 30000));
    run_for(1000);
    recorder.setItem(small());
    EXPECT_EQ(item_changed.count(), 2);
    EXPECT_THAT(probed(large), h264_mp4_of_the_scene());
    recorder.setLocation(QUrl::fromLocalFile(QString::fromStdString(small_file.string())));
    record(recorder, small_file, 1000);

    EXPECT_THAT(probed(small_file), ::testing::IsSupersetOf({"codec_name=h264", "width=160", "height=120"}));
    const auto frames = frames_of(small_file, 160, 120);
    ASSERT_GE(frames.size(), 3u);
    for (const auto& frame : frames)
        ASSERT_TRUE(near({static_cast<unsigned char>(frame[0]), static_cast<unsigned char>(frame[1]),
                          static_cast<unsigned char>(frame[2])},
                         colours[1]));
}

// Without stop(): the item set to null stops the recording at once, and so
// does the destruction of the last owner; either way the file is finished.
TEST_F(Muxer_test, a_recording_ended_by_a_null_item_or_by_destruction_is_a_finished_file)
{
    for (const bool destroyed : {false, true})
    {
        SCOPED_TRACE(destroyed ? "destroyed" : "null item");
        const fs::path file = folder_.path() / (destroyed ? "destroyed.mp4" : "null_item.mp4");
        auto recorder = std::make_unique<Muxer>();
        recorder->setItem(scene());
        recorder->setLocation(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        recorder->start();
        ASSERT_TRUE(wait_until([&] { return fs::exists(file); }, 30000));
        run_for(1000);
        QSignalSpy item_changed(recorder.get(), &Muxer::itemChanged);
        if (destroyed)
        {
            recorder.reset();
        }
        else
        {
            recorder->setItem(nullptr);
            EXPECT_EQ(item_changed.count(), 0);
            EXPECT_EQ(recorder->item(), nullptr);
        }
        EXPECT_THAT(probed(file), h264_mp4_of_the_scene());
        EXPECT_GE(frames_of(file).size(), 3u);
    }
}

TEST_F(Muxer_test, the_default_location_is_video_mkv_in_the_working_folder_holding_mp4)
{
    const fs::path before = fs::current_path();
    fs::current_path(folder_.path());
    Muxer recorder;
    EXPECT_EQ(recorder.location(), QUrl::fromLocalFile("video.mkv"));
    recorder.setItem(scene());
    record(recorder, folder_.path() / "video.mkv", 1000);
    fs::current_path(before);

    EXPECT_THAT(probed(folder_.path() / "video.mkv"), h264_mp4_of_the_scene());
}

TEST_F(Muxer_test, a_location_is_kept_as_a_local_file_and_told)
{
    Muxer recorder;
    QSignalSpy changed(&recorder, &Muxer::locationChanged);
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString((folder_.path() / "sub/clip.mp4").string()));
    recorder.setLocation(url);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(recorder.location(), url);
    EXPECT_EQ(recorder.location().toLocalFile().toStdString(), (folder_.path() / "sub/clip.mp4").string());
}

// A file that cannot be opened: GStreamer's error, naming it, goes to the
// log, nothing is written, and a stop still ends with stopped.
TEST_F(Muxer_test, a_location_that_cannot_be_written_is_logged_and_stop_still_ends)
{
    keldo::test::Captured_log log;
    const fs::path file = folder_.path() / "missing-folder" / "clip.mp4";
    Muxer recorder;
    recorder.setItem(scene());
    recorder.setLocation(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    recorder.start();
    EXPECT_TRUE(wait_until([&] { return log.mentions(file.string()); }, 30000));
    EXPECT_TRUE(log.mentions("filesink"));
    QSignalSpy stopped(&recorder, &Muxer::stopped);
    recorder.stop();
    EXPECT_TRUE(wait_until([&] { return stopped.count() == 1; }, 30000));
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

// Without the encoder the chain cannot be built: nothing is written, and a
// stop still ends with stopped.
TEST_F(Muxer_test, without_the_encoder_nothing_is_recorded_and_stop_still_ends)
{
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* encoder = gst_registry_lookup_feature(registry, "x264enc");
    ASSERT_TRUE(encoder);
    gst_registry_remove_feature(registry, encoder);
    const fs::path file = folder_.path() / "clip.mp4";
    {
        Muxer recorder;
        recorder.setItem(scene());
        recorder.setLocation(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        recorder.start();
        run_for(1000);
        QSignalSpy stopped(&recorder, &Muxer::stopped);
        recorder.stop();
        EXPECT_TRUE(wait_until([&] { return stopped.count() == 1; }, 30000));
    }
    gst_registry_add_feature(registry, encoder);
    EXPECT_FALSE(fs::exists(file));
}

} // namespace
} // namespace keldo::gui::qml
