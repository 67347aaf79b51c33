// The scene viewer window on a virtual display: its layout and visibility
// reports, the Video tab over the streams of a real presentation layer's
// resource store, the Setup tab from set-up files and from the connected
// system's data content, cameras bound to video items, and "Save screenshots".
// The layer's headers come before Qt's (their members are named "slots").
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/folder_scanner.h"
#include "keldo/lyr/prs/playback_manager.h"

#include "keldo/gui/qml/qml_plugin.h"
#include "keldo/gui/qml/video_item.h"
#include "keldo/gui/scv/scene_viewer.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/pb/controlmessages/v1/DataContent.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/view.h"
#include "keldo/prj/setup_file.h"

#include "sdk/prj/setup_samples.h"
#include "support/captured_log.h"
#include "support/component/gui_transformers.h"
#include "support/component/video_stream_frames.h"
#include "support/data/raw_video.h"
#include "support/data/recording_files.h"
#include "support/data/written_recording.h"
#include "support/peers/free_port.h"
#include "support/peers/zmq_publisher.h"
#include "support/qt/plain_text.h"
#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"
#include "support/temporary_folder.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QUrl>

#include <boost/signals2/connection.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace scv = keldo::gui::scv;
namespace prs = keldo::lyr::prs;
namespace v1 = keldo::pb::controlmessages::v1;
namespace video = keldo::test::video;
using keldo::test::Captured_log;
using keldo::test::load_gui_transformers;
using keldo::test::Temporary_folder;
using keldo::test::write_recording;
using keldo::test::qt::save_screenshot;

std::string setup_json(const std::string& first_scene_name)
{
    auto setup = keldo::test::six_camera_setup();
    setup.mutable_scenes(0)->mutable_metadata()->set_name(first_scene_name);
    return keldo::prj::setup_to_json(setup);
}

std::string write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

constexpr std::uint64_t t0 = 1700000000000000ull;
constexpr int frame_width = 112;
constexpr int frame_height = 64;

// 30 s of raw RGB24 frames of the seven bars, 200 ms apart, one data entry
// per stream: long enough to be playing still when the items connect.
std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>>
bar_frames(const std::string& source, const std::vector<std::string>& streams)
{
    std::vector<std::shared_ptr<keldo::pb::container::v1::BaseType>> frames;
    const auto bars = video::rgb24_bars(frame_width, frame_height);
    for (int i = 0; i < 150; ++i)
    {
        auto message = keldo::test::stamped_message(source, t0 + static_cast<std::uint64_t>(i) * 200000u);
        for (const auto& stream : streams)
        {
            auto& item = *message->add_data();
            item.add_streamindices(stream);
            item.set_buffer(bars);
            keldo::test::set_raw_video(item,
                                       keldo::pb::container::v1::data::VideoCodecProperties::PIX_FMT_RGB24,
                                       frame_width, frame_height);
        }
        frames.push_back(std::move(message));
    }
    return frames;
}

// What the control node's "play" does once the sources are announced: a
// seek to the recordings' start and the clock running at 1/1.
void play(prs::Prs_layer& layer)
{
    const auto start = prs::clock_time(prs::Seekable::Time(std::chrono::microseconds(t0)));
    layer.playback_manager()->seek(start);
    layer.clock()->set_time(start);
    layer.clock()->set_speed(1, 1);
}

struct Entry
{
    std::optional<v1::DataContentType> type;
    std::optional<std::string> data;
    std::optional<std::string> id;
};

scv::Video_controller::Control_message_handle data_content(const std::vector<Entry>& entries)
{
    auto message = std::make_shared<keldo::Reader_writer_safe<v1::MessageBase>>();
    {
        auto writer = message->write();
        auto* response = writer->mutable_response();
        response->set_responseto(1);
        response->set_type(v1::GET_DATA_CONTENT);
        auto* content = response->MutableExtension(v1::GetDataContentResponseMessage::GetDataContentResponse);
        for (const auto& e : entries)
        {
            auto* item = content->add_datacontent();
            if (e.type)
                item->set_type(*e.type);
            if (e.data)
                item->set_data(*e.data);
            if (e.id)
                item->set_id(*e.id);
        }
    }
    return message;
}

class Scene_viewer : public keldo::test::qt::Qt_test
{
  protected:
    void SetUp() override
    {
        controller_ = std::make_unique<scv::Scene_viewer_controller>();
        window_ = std::make_unique<scv::Scene_viewer_window>();
        window_->set_controller(controller_.get());
        window_->resize(1500, 800);
    }
    void TearDown() override
    {
        window_.reset();
        controller_.reset();
        process_events();
    }

    scv::Video_controller& video() { return *controller_->video_controller(); }
    QQuickView& view() { return *window_->video_widget()->view(); }
    QObject* root() { return view().rootObject(); }
    QObject* child(const char* name) { return root()->findChild<QObject*>(QString::fromLatin1(name)); }
    QStringList context_list(const char* name)
    {
        return view().rootContext()->contextProperty(QString::fromLatin1(name)).toStringList();
    }
    // The video items in the scene's item tree.
    QList<keldo::gui::qml::Video_item*> video_items()
    {
        QList<keldo::gui::qml::Video_item*> found;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item)
        {
            if (auto* video_item = qobject_cast<keldo::gui::qml::Video_item*>(item))
                found.append(video_item);
            for (auto* child : item->childItems())
                walk(child);
        };
        walk(view().rootObject());
        return found;
    }
    int repeater_count() { return child("o_videoItemRepeater")->property("count").toInt(); }
    void show_tab(int index)
    {
        child(index == 0 ? "o_topVideoTab" : "o_topSetupTab")
            ->metaObject()
            ->invokeMethod(child(index == 0 ? "o_topVideoTab" : "o_topSetupTab"), "clicked");
        process_events();
    }
    // Picks the path in the set-up selector's dialog ("" cancels it).
    void pick_setup(const QString& path)
    {
        keldo::test::qt::Qt_test_environment::set_file_dialog_answer(
            [path](const keldo::gui::util::File_dialog_request&) { return path; });
        auto* button = window_->setup_selector()->findChild<QWidget*>(QStringLiteral("limited_size"));
        ASSERT_NE(button, nullptr);
        QMetaObject::invokeMethod(button, "click");
        process_events();
    }
    // The window as shown: its widgets with the Quick scene drawn in at the
    // video pane's place (a widget grab leaves native windows out).
    QString picture(const QString& name)
    {
        if (!wait_until([&] { return view().isExposed(); }))
            return QString();
        process_events();
        QImage image = window_->grab().toImage();
        const QImage scene = view().grabWindow();
        const QPoint at = window_->video_widget()->mapTo(window_.get(), QPoint(0, 0));
        QPainter painter(&image);
        painter.drawImage(QRect(at, window_->video_widget()->size() * window_->devicePixelRatioF()), scene);
        painter.end();
        return save_screenshot(image, name);
    }
    QString selector_text() { return window_->setup_selector()->findChild<QLineEdit*>()->text(); }
    // "Save screenshots" with the folder picked in its dialog; true once the
    // dialog was made and asked to save (the pictures follow, one per item).
    bool save_screenshots(const fs::path& folder)
    {
        QMetaObject::invokeMethod(child("o_saveScreenshots"), "clicked");
        QObject* dialog = nullptr;
        if (!wait_until(
                [&]
                {
                    for (auto* o : child("o_topBar")->findChildren<QObject*>())
                        if (QString::fromLatin1(o->metaObject()->className()).contains("File_dialog"))
                            dialog = o;
                    return dialog != nullptr;
                }))
            return false;
        fs::create_directories(folder);
        QMetaObject::invokeMethod(
            dialog, "saveAll",
            Q_ARG(QVariant, QVariant(QUrl::fromLocalFile(QString::fromStdString(folder.string())))));
        QMetaObject::invokeMethod(dialog, "close");
        return true;
    }

    std::unique_ptr<scv::Scene_viewer_controller> controller_;
    std::unique_ptr<scv::Scene_viewer_window> window_;
};

// A real presentation layer, made before the window and gone after it,
// playing a recordings folder of two sources through its disk sources:
// grabber "cam" with stream 0 (a recording at the folder's top) and grabber
// "nav" with streams 1 and 2 (in a sub-folder), each frame the seven bars.
// The controller gets the layer's access and notifications, as the shell
// hands them over.
class Scene_viewer_over_a_layer : public Scene_viewer
{
  protected:
    void SetUp() override
    {
        load_gui_transformers();
        layer_ = std::make_unique<prs::Prs_layer>(prs::Presentation_options{});
        access_ = layer_->presentation_access("Scene_viewer_controller");
        Scene_viewer::SetUp();
        controller_->on_new_presentation_access(access_);
        notifications_ = layer_->notification_signal().connect(
            [this](prs::Prs_layer_notifications n) { controller_->on_presentation_layer_notification(n); });
    }
    void TearDown() override
    {
        notifications_.disconnect();
        Scene_viewer::TearDown();
        access_.reset();
        layer_.reset();
    }
    // Writes and scans the folder and plays it; true once the three streams
    // are in the resource store.
    bool play_recordings()
    {
        const fs::path folder = recordings_.path() / "recordings";
        write_recording(folder, "run1", bar_frames("cam", {"0"}));
        write_recording(folder / "b", "run2", bar_frames("nav", {"1", "2"}));
        layer_->folder_scanner()->add_playback_path(folder.string());
        if (!wait_until([&] { return layer_->playback_manager()->categories().size() == 2; }, 30000))
            return false;
        play(*layer_);
        return wait_until([&] { return access_->resources().size() == 3; }, 30000);
    }
    // Shows the window and lists the streams; true once the Video tab has
    // one item per stream.
    bool show_streams()
    {
        window_->show();
        if (!wait_until([&] { return window_->isVisible(); }))
            return false;
        controller_->on_presentation_layer_notification(prs::Prs_layer_notifications::resources_changed);
        return wait_until([&] { return repeater_count() == 3 && video_items().size() == 3; });
    }

    Temporary_folder recordings_;
    std::unique_ptr<prs::Prs_layer> layer_;
    std::shared_ptr<keldo::lyr::Presentation_access> access_;
    boost::signals2::scoped_connection notifications_;
};

TEST_F(Scene_viewer, the_window_is_the_module_scene_viewer_and_reports_its_visibility)
{
    EXPECT_EQ(window_->windowTitle().toStdString(), "Scene Viewer");
    EXPECT_GE(window_->minimumWidth(), 1500);
    EXPECT_GE(window_->minimumHeight(), 700);
    EXPECT_TRUE(window_->styleSheet().isEmpty());
    EXPECT_TRUE(controller_->connects_on_visibility());
    EXPECT_EQ(controller_->module_id(), 1);
    EXPECT_EQ(controller_->name(), "Scene_viewer_controller");
    {
        QWidget parent;
        QFont font = parent.font();
        font.setFamily(QStringLiteral("DejaVu Sans"));
        parent.setFont(font);
        scv::Scene_viewer_window child_window(&parent);
        EXPECT_EQ(child_window.styleSheet().toStdString(), "font: \"DejaVu Sans\";");
    }

    QSignalSpy spy(controller_.get(), &scv::Scene_viewer_controller::module_visibility_changed);
    window_->show();
    ASSERT_TRUE(wait_until([&] { return window_->isVisible() && spy.count() == 1; }));
    window_->hide();
    window_->show();
    ASSERT_TRUE(wait_until([&] { return spy.count() == 3; }));
    window_->close();
    ASSERT_TRUE(wait_until([&] { return spy.count() >= 4; }));
    std::vector<std::pair<int, bool>> reports;
    for (const auto& call : spy)
        reports.emplace_back(call.at(0).toInt(), call.at(1).toBool());
    EXPECT_EQ(reports[0], std::make_pair(1, true));
    EXPECT_EQ(reports[1], std::make_pair(1, false));
    EXPECT_EQ(reports[2], std::make_pair(1, true));
    EXPECT_EQ(reports[3], std::make_pair(1, false));
    EXPECT_FALSE(video().window_visible());
}

// The tab name and query of a stream of the resource store.
TEST(Scene_viewer_sources, each_stream_is_named_and_queried_from_what_it_has)
{
    const std::vector<std::tuple<std::string, std::string, std::string, std::string, std::string>> cases = {
        {"S", "", "", "S", "?name=S&sink=S&playback=true"},
        {"", "g", "1", "g-1", "?name=g-1&grabber=g&streams=1&playback=true"},
        {"S", "g", "1", "g-1", "?name=g-1&sink=S&grabber=g&streams=1&playback=true"},
        {"", "g", "", "g", "?name=g&grabber=g&playback=true"},
        {"", "", "2", "Stream 2", "?name=Stream 2&streams=2&playback=true"},
        {"", "", "", "nameless", "?name=nameless&playback=true"},
        {"", "a&b", "0", "a&b-0", "?name=a%26b-0&grabber=a%26b&streams=0&playback=true"},
    };
    for (const auto& [sink, grabber, stream, name, query] : cases)
    {
        const auto [q, n] = scv::Video_controller::source_of_stream(sink, grabber, stream);
        EXPECT_EQ(n, name) << sink << "|" << grabber << "|" << stream;
        EXPECT_EQ(q, query) << sink << "|" << grabber << "|" << stream;
    }
}

TEST_F(Scene_viewer_over_a_layer, the_video_tab_shows_one_item_per_stream_of_a_played_recordings_folder)
{
    // Hidden, the window lists nothing while the disk sources start.
    ASSERT_TRUE(play_recordings()) << access_->resources().size() << " streams listed";
    process_events();
    EXPECT_EQ(repeater_count(), 0);

    // Shown, the layer's next change of its resource store lists every
    // stream: here a second folder scanned, with grabber "pos" stream 3.
    window_->show();
    ASSERT_TRUE(wait_until([&] { return window_->isVisible(); }));
    const fs::path more = recordings_.path() / "more";
    write_recording(more / "c", "run3", bar_frames("pos", {"3"}));
    layer_->folder_scanner()->add_playback_path(more.string());
    ASSERT_TRUE(wait_until([&] { return repeater_count() == 4 && video_items().size() == 4; }, 30000))
        << repeater_count() << " items";
    const auto resources = access_->resources();
    ASSERT_EQ(resources.size(), 4u);
    QStringList expected_names;
    QStringList expected_queries;
    for (const auto& r : resources)
    {
        const auto [query, name] = scv::Video_controller::source_of_stream(r.name, r.source_id, r.stream);
        expected_queries << QString::fromStdString(query);
        expected_names << QString::fromStdString(name);
    }
    EXPECT_EQ(context_list("videoItemQueries"), expected_queries);
    EXPECT_EQ(context_list("videoItemNames"), expected_names);
    auto sorted_names = expected_names;
    sorted_names.sort();
    EXPECT_EQ(sorted_names, (QStringList{"cam-0", "nav-1", "nav-2", "pos-3"}));
    EXPECT_TRUE(
        expected_queries.contains("?name=cam-0&sink=Folder Scanner&grabber=cam&streams=0&playback=true"))
        << expected_queries.join(",").toStdString();
    // Each item has its source registered with the layer.
    QStringList item_queries;
    for (auto* item : video_items())
    {
        item_queries << item->query();
        EXPECT_FALSE(item->source_key().empty()) << item->query().toStdString();
        EXPECT_TRUE(item->status() == "Registered and awaiting first image." || item->status() == "Connected")
            << item->query().toStdString() << ": " << item->status().toStdString();
    }
    item_queries.sort();
    expected_queries.sort();
    EXPECT_EQ(item_queries, expected_queries);
    EXPECT_EQ(video().video_items().sources().size(), resources.size());
    EXPECT_GE(window_->width(), 1500);
    EXPECT_GE(window_->height(), 700);
    EXPECT_FALSE(picture("scene_viewer_video_tab").isEmpty());

    // Hiding tears the items down; showing alone lists nothing, the next
    // resource change does.
    window_->hide();
    ASSERT_TRUE(wait_until([&] { return repeater_count() == 0 && video_items().isEmpty(); }));
    EXPECT_EQ(video().video_items().sources().size(), 0u);
    window_->show();
    ASSERT_TRUE(wait_until([&] { return window_->isVisible(); }));
    process_events();
    EXPECT_EQ(repeater_count(), 0);
    controller_->on_presentation_layer_notification(prs::Prs_layer_notifications::resources_changed);
    ASSERT_TRUE(wait_until([&] { return repeater_count() == static_cast<int>(resources.size()); }));

    // Notification 0 (the layer's rebuild) tears them down too.
    controller_->on_presentation_layer_notification(prs::Prs_layer_notifications::before_rebuild);
    ASSERT_TRUE(wait_until([&] { return repeater_count() == 0 && video_items().isEmpty(); }));
    EXPECT_EQ(video().video_items().sources().size(), 0u);
    window_->hide();
    process_events();
}

// H.264 frames of a stream without their key frames, as a writer that
// starts recording mid-stream keeps them: the player decodes none.
std::vector<std::string> frames_without_key_frames(const fs::path& folder)
{
    const auto path = folder / "bars.h264";
    if (!video::write_gst_smpte_h264(path, 60, frame_width * 2, frame_height * 2, 30))
        return {};
    std::vector<std::string> frames;
    for (const auto& unit : video::access_units(path, "h264"))
        if (!unit.key)
            frames.push_back(
                video::video_message({keldo::pb::container::v1::data::MediaCodecProperties::CODEC_ID_H264,
                                      std::nullopt, frame_width * 2, frame_height * 2},
                                     unit.bytes, false)
                    ->read()
                    ->SerializeAsString());
    return frames;
}

// A stream the layer connects an item to but that brings no picture: the
// item's status stays shown, and says that no picture has come and why it
// may not.
TEST_F(Scene_viewer_over_a_layer, an_item_without_a_picture_keeps_its_status_shown_and_says_so)
{
    const auto frames = frames_without_key_frames(recordings_.path());
    ASSERT_FALSE(frames.empty());
    const std::string address = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
    keldo::test::Zmq_publisher publisher(address, frames);
    window_->show();
    ASSERT_TRUE(wait_until([&] { return view().isExposed(); }));
    // The stream reaches the resource store, which lists it in the Video tab.
    keldo::test::announce_publisher(*layer_->router(), address, "cam1");
    // Each listing makes the items anew: looked up at each look.
    const auto item = [&]() -> keldo::gui::qml::Video_item*
    {
        const auto items = video_items();
        return items.size() == 1 && items.front()->status() == "Connected" ? items.front() : nullptr;
    };
    const auto label = [&]() -> QQuickItem*
    { return item() ? item()->findChild<QQuickItem*>(QStringLiteral("o_videoStatus")) : nullptr; };
    ASSERT_TRUE(wait_until([&] { return label() != nullptr; }, 30000)) << repeater_count() << " items";
    EXPECT_TRUE(label()->isVisible());
    EXPECT_TRUE(wait_until(
        [&] { return label() && label()->property("text").toString().contains("No picture"); }, 15000))
        << (label() ? label()->property("text").toString().toStdString() : "no item");
    ASSERT_NE(label(), nullptr);
    EXPECT_TRUE(label()->isVisible());
    EXPECT_FALSE(item()->property("hasPicture").toBool());
    EXPECT_FALSE(picture("scene_viewer_item_without_a_picture").isEmpty());
}

// The connected system is lost (its service went away): the items let go of
// their sources and say so, instead of freezing on their last pictures.
// A rebuilt layer fills its resource store, and tells of it, while the
// shell is still handing its new access over: the access itself lists the
// streams it holds, with no notification after it.
TEST_F(Scene_viewer_over_a_layer, a_new_access_lists_the_streams_its_store_holds)
{
    ASSERT_TRUE(play_recordings());
    // The store's changes were told before the access came: none reach
    // the controller from now on.
    notifications_.disconnect();
    process_events();
    window_->show();
    ASSERT_TRUE(wait_until([&] { return window_->isVisible(); }));
    process_events();
    ASSERT_EQ(repeater_count(), 0);
    controller_->on_new_presentation_access(access_);
    EXPECT_TRUE(wait_until([&] { return repeater_count() == 3 && video_items().size() == 3; }, 30000))
        << repeater_count() << " items";
    window_->hide();
    process_events();
}

TEST_F(Scene_viewer_over_a_layer, a_lost_system_s_items_say_they_are_unregistered)
{
    ASSERT_TRUE(play_recordings());
    ASSERT_TRUE(show_streams());
    ASSERT_TRUE(wait_until(
        [&]
        {
            const auto items = video_items();
            return items.size() == 3 &&
                   std::all_of(items.begin(), items.end(),
                               [](auto* item) { return item->property("hasPicture").toBool(); });
        },
        60000));
    auto lost = std::make_shared<keldo::Reader_writer_safe<v1::MessageBase>>();
    {
        auto writer = lost->write();
        auto* event = writer->add_events();
        event->set_type(v1::events::CONNECTION_STATE);
        event->mutable_connectionstateevent()->set_connectionstate(
            v1::events::ConnectionStateEventMessage::LOST);
    }
    video().on_control_message(lost);
    ASSERT_TRUE(wait_until([&] { return video().video_items().sources().empty(); }));
    for (auto* item : video_items())
    {
        EXPECT_EQ(item->status().toStdString(), "Unregistered") << item->query().toStdString();
        auto* label = item->findChild<QQuickItem*>(QStringLiteral("o_videoStatus"));
        ASSERT_NE(label, nullptr);
        // Only the current camera tab's item is on screen.
        EXPECT_TRUE(label->isVisible() || !item->isVisible()) << item->query().toStdString();
        EXPECT_EQ(label->property("text").toString().toStdString(), "Unregistered");
    }
    EXPECT_FALSE(picture("scene_viewer_lost_system").isEmpty());
    window_->hide();
}

// The recordings' pictures in the items, through the layer's own delivery.
TEST_F(Scene_viewer_over_a_layer, each_item_shows_the_pictures_of_its_stream)
{
    ASSERT_TRUE(play_recordings());
    ASSERT_TRUE(show_streams());
    // The items as they stand at each look (a change of the resource store
    // makes them anew).
    std::string seen;
    EXPECT_TRUE(wait_until(
        [&]
        {
            seen.clear();
            const auto items = video_items();
            if (items.size() != 3)
                seen = std::to_string(items.size()) + " items";
            for (auto* item : items)
            {
                const std::string difference =
                    item->status() != "Connected"
                        ? "status " + item->status().toStdString()
                        : video::bar_differences(item->last_frame_image(), video::smpte_bar_colours());
                if (!difference.empty())
                    seen += item->query().toStdString() + ": " + difference + "; ";
            }
            return seen.empty();
        },
        60000))
        << seen;
    // The Video tab shows the first stream's picture across the pane.
    std::string shown;
    EXPECT_TRUE(wait_until(
        [&]
        {
            shown = video::bar_differences(view().grabWindow(), video::smpte_bar_colours());
            return shown.empty();
        }))
        << shown;
    EXPECT_FALSE(picture("scene_viewer_video_tab_playing").isEmpty());

    // "Save screenshots" keeps each item's picture, shown or not.
    const auto shots = recordings_.path() / "shots";
    ASSERT_TRUE(save_screenshots(shots));
    for (const char* name : {"cam-0.png", "nav-1.png", "nav-2.png"})
    {
        const auto file = shots / name;
        EXPECT_TRUE(wait_until([&] { return fs::exists(file); })) << name;
        EXPECT_EQ(
            video::bar_differences(QImage(QString::fromStdString(file.string())), video::smpte_bar_colours()),
            "")
            << name;
    }
    window_->hide();
    process_events();
}

// Names that systems and set-up files give streams and scenes, markup in
// them: the tabs and their tool tips show them as they stand.
TEST_F(Scene_viewer, stream_and_scene_names_with_markup_are_shown_as_they_stand)
{
    const QStringList names{"<img src='file:///x.png'>a", "<b>b</b>", "&lt;c"};
    QStringList queries;
    for (int i = 0; i < names.size(); ++i)
        queries << QStringLiteral("?name=s%1&grabber=g%1&playback=true").arg(i);
    window_->show();
    ASSERT_TRUE(wait_until([&] { return view().isExposed(); }));
    window_->video_widget()->on_model_changed(queries, names);
    window_->video_widget()->on_scene_changed(names);
    ASSERT_TRUE(wait_until([&] { return repeater_count() == names.size(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_FALSE(picture("scene_viewer_markup_names").isEmpty());
    for (const char* bar : {"o_cameraTabs", "o_setupTab"})
        for (const auto& name : names)
            EXPECT_EQ(keldo::test::qt::markup_problems(child(bar), name).join("; ").toStdString(), "")
                << bar << ": " << name.toStdString();
    // The scene's shared tool tip (every hovered tab's) reads its text as plain text.
    QQmlComponent probe(view().engine());
    probe.setData("import QtQuick 2.15\nimport QtQuick.Controls 2.15\n"
                  "Item { property int format: ToolTip.toolTip.contentItem.textFormat }",
                  QUrl(QStringLiteral("qrc:/tool_tip_probe.qml")));
    std::unique_ptr<QObject> read(probe.create(view().rootContext()));
    ASSERT_TRUE(read) << probe.errorString().toStdString();
    EXPECT_EQ(read->property("format").toInt(), 0);
}

TEST_F(Scene_viewer, the_setup_tab_shows_the_file_setup_before_the_system_one)
{
    Temporary_folder folder;
    const auto file = write_file(folder.path() / "rig.json", setup_json("from file"));
    window_->show();
    ASSERT_TRUE(wait_until([&] { return window_->isVisible(); }));

    // Before any set-up the tab is empty; the system's set-up shows.
    EXPECT_TRUE(context_list("sceneNames").isEmpty());
    controller_->on_control_message(
        data_content({{v1::PROJECTION_SETUP, setup_json("from system"), "rig.json"}}));
    ASSERT_TRUE(wait_until([&] { return context_list("sceneNames").value(0) == "from system"; }));
    EXPECT_EQ(video().scenes()->count(), 2);

    // The file's set-up wins and stays after a later system set-up.
    pick_setup(QString::fromStdString(file));
    ASSERT_TRUE(wait_until([&] { return context_list("sceneNames").value(0) == "from file"; }));
    EXPECT_EQ(selector_text().toStdString(), file);
    const auto names = context_list("sceneNames");
    ASSERT_EQ(names.size(), 2);
    // The second scene has no metadata: its name is its uid's bytes.
    EXPECT_EQ(names[1].toLatin1().toStdString(), keldo::test::sample_uid('Z', 1));
    controller_->on_control_message(
        data_content({{v1::PROJECTION_SETUP, setup_json("later system"), "b.json"}}));
    process_events();
    EXPECT_EQ(context_list("sceneNames").value(0).toStdString(), "from file");
    auto* stack = qobject_cast<QQuickItem*>(child("o_setupStack"));
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(
        wait_until([&] { return stack->findChildren<keldo::prj::qt::model::QScene*>().size() == 2; }));
    EXPECT_EQ(child("o_setupTab")->property("count").toInt(), 2);
    EXPECT_FALSE(picture("scene_viewer_video_tab_without_sources").isEmpty());
    show_tab(1);
    EXPECT_FALSE(picture("scene_viewer_setup_tab").isEmpty());

    // A cancelled dialog sends an empty path: the Error, no file set-up,
    // no path shown; the tab keeps its scenes until the next rebuild, which
    // then shows the system's set-up.
    {
        Captured_log log;
        pick_setup(QString());
        EXPECT_TRUE(log.contains("Error loading setup from file "))
            << ::testing::PrintToString(log.messages());
    }
    EXPECT_FALSE(video().file_setup());
    EXPECT_TRUE(selector_text().isEmpty());
    EXPECT_EQ(context_list("sceneNames").value(0).toStdString(), "from file");
    video().createSetupDisplay();
    EXPECT_EQ(context_list("sceneNames").value(0).toStdString(), "later system");

    // A file that is no set-up is the same failure.
    {
        Captured_log log;
        const auto bad = write_file(folder.path() / "bad.json", "{not json");
        controller_->on_setup_path_selected(bad);
        EXPECT_TRUE(log.contains("Error loading setup from file " + bad))
            << ::testing::PrintToString(log.messages());
        EXPECT_TRUE(log.mentions("Exception: "));
    }
    EXPECT_FALSE(video().file_setup());

    // Reset forgets the system's set-up and keeps the tab as it is.
    controller_->on_control_message(data_content({}));
    emit controller_->reset();
    EXPECT_FALSE(video().system_setup());
    EXPECT_EQ(context_list("sceneNames").value(0).toStdString(), "later system");
    window_->hide();
    process_events();
}

// PROJECTION_SETUP entries of a GET_DATA_CONTENT answer, in order, until the
// first that cannot be used.
TEST_F(Scene_viewer, data_content_entries_are_taken_until_the_first_unusable_one)
{
    window_->show();
    ASSERT_TRUE(wait_until([&] { return window_->isVisible(); }));
    keldo::pb::projection::Setup no_scene = keldo::test::six_camera_setup();
    no_scene.clear_scenes();
    struct Case
    {
        std::vector<Entry> entries;
        std::string scene;
        std::string log;
    };
    const std::vector<Case> cases = {
        {{{v1::PROJECTION_SETUP, setup_json("one"), "1"}, {v1::PROJECTION_SETUP, setup_json("two"), "2"}},
         "two",
         "Setup has been received: 2"},
        {{{v1::PROJECTION_SETUP, std::string(), "empty"}, {v1::PROJECTION_SETUP, setup_json("unread"), "3"}},
         "",
         "Video_controller: Empty PROJECTION_SETUP has been received: empty"},
        {{{v1::PROJECTION_SETUP, "{not json", "broken"}, {v1::PROJECTION_SETUP, setup_json("unread"), "3"}},
         "",
         "Error creating setup: broken"},
        {{{v1::PROJECTION_SETUP, R"({"no_such_field": 1})", "strict"}}, "", "Error creating setup: strict"},
        {{{v1::PROJECTION_SETUP, keldo::prj::setup_to_json(no_scene), "bare"},
          {v1::PROJECTION_SETUP, setup_json("unread"), "3"}},
         "",
         "Setup has no scene: bare"},
        {{{v1::CONFIGURATION, setup_json("config"), "c"},
          {std::nullopt, setup_json("untyped"), "u"},
          {v1::PROJECTION_SETUP, setup_json("no id"), std::nullopt},
          {v1::PROJECTION_SETUP, setup_json("kept"), "k"}},
         "kept",
         "Setup has been received: k"},
    };
    for (const auto& c : cases)
    {
        emit controller_->reset();
        Captured_log log;
        controller_->on_control_message(data_content(c.entries));
        process_events();
        EXPECT_TRUE(log.contains(c.log)) << c.log << ": " << ::testing::PrintToString(log.messages());
        EXPECT_FALSE(log.mentions("unread")) << c.log;
        if (c.scene.empty())
            EXPECT_FALSE(video().system_setup()) << c.log;
        else
            EXPECT_EQ(context_list("sceneNames").value(0).toStdString(), c.scene) << c.log;
    }
    window_->hide();
    process_events();
}

TEST_F(Scene_viewer, cameras_take_the_video_item_that_matches_their_query_best)
{
    Temporary_folder folder;
    // The items register their sources with a real layer.
    prs::Prs_layer layer(prs::Presentation_options{});
    controller_->on_new_presentation_access(layer.presentation_access("Scene_viewer_controller"));
    window_->show();
    ASSERT_TRUE(wait_until([&] { return window_->isVisible() && view().isExposed(); }));
    const QStringList queries{"?playback=true", "?name=c&grabber=CON&streams=1&playback=true",
                              "?name=Stream 2&streams=2&playback=true"};
    window_->video_widget()->on_model_changed(queries, {"plain", "con", "two"});
    ASSERT_TRUE(wait_until([&] { return video_items().size() == 3; }));
    EXPECT_EQ(video().video_items().sources().size(), 3u);

    // Camera 2 of the rig asks for "keldo:/pipe?streams=2".
    const auto file = write_file(folder.path() / "rig.json", setup_json("rig"));
    controller_->on_setup_path_selected(file);
    ASSERT_EQ(video().scenes()->count(), 2);
    auto* scene = qobject_cast<keldo::prj::qt::model::QScene*>(video().scenes()->get(0));
    ASSERT_NE(scene, nullptr);
    bool checked = false;
    for (auto* v : scene->viewList())
    {
        auto* camera = v->getCamera();
        if (camera->getSourceQuery() != "keldo:/pipe?streams=2")
            continue;
        ASSERT_NE(camera->getSource(), nullptr);
        EXPECT_EQ(camera->getSource()->property("query").toString(), queries[2]);
        checked = true;
    }
    EXPECT_TRUE(checked);

    // The same queries again make every item anew; the old items' sources
    // are withdrawn from the layer, the new ones' registered.
    QList<QPointer<keldo::gui::qml::Video_item>> old_items;
    std::set<std::string> old_keys;
    for (auto* item : video_items())
    {
        old_items << item;
        old_keys.insert(item->source_key());
    }
    window_->video_widget()->on_model_changed(queries, {"plain", "con", "two"});
    ASSERT_TRUE(wait_until(
        [&]
        {
            // The released delegates go at the next deferred deletion.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return video_items().size() == 3 && std::all_of(old_items.begin(), old_items.end(),
                                                            [](const auto& item) { return item.isNull(); });
        }));
    std::set<std::string> keys;
    for (const auto& [key, source] : video().video_items().sources())
        keys.insert(key);
    EXPECT_EQ(keys.size(), 3u);
    for (const auto& key : old_keys)
        EXPECT_EQ(keys.count(key), 0u) << key;

    window_->hide();
    process_events();
}

// The file names of "Save screenshots": the grabber and the stream, else
// the name, else the whole query, each sanitised.
TEST_F(Scene_viewer, save_screenshots_writes_one_picture_per_video_item)
{
    Temporary_folder folder;
    window_->show();
    ASSERT_TRUE(wait_until([&] { return window_->isVisible() && view().isExposed(); }));
    // Each query with the file name its picture gets.
    const std::vector<std::pair<QString, std::string>> cases = {
        {"?playback=true", "playback=true.png"},
        {"?name=c&grabber=CON&streams=1&playback=true", "-1.png"},
        {"?name=Stream 2&streams=2&playback=true", "-2.png"},
        {"?name=S&sink=S&playback=true", "S.png"},
    };
    QStringList queries;
    for (const auto& c : cases)
        queries << c.first;
    window_->video_widget()->on_model_changed(queries, queries);
    ASSERT_TRUE(wait_until([&] { return video_items().size() == static_cast<int>(cases.size()); }));
    const QSize item_size = video_items().value(0)->size().toSize();
    ASSERT_FALSE(item_size.isEmpty());

    const auto shots = folder.path() / "shots";
    ASSERT_TRUE(save_screenshots(shots));
    for (const auto& [query, name] : cases)
    {
        const auto file = shots / name;
        EXPECT_TRUE(wait_until([&] { return fs::exists(file); })) << name;
        // The picture is the item's grab: its size, its steel blue
        // background (no frame has come).
        const QImage image(QString::fromStdString(file.string()));
        EXPECT_EQ(image.size(), item_size) << name;
        if (!image.isNull())
        {
            EXPECT_EQ(image.pixelColor(2, 2).name().toStdString(), QColor("steelblue").name().toStdString())
                << name;
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(shots), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(cases.size()));
    window_->hide();
    process_events();
}

} // namespace
