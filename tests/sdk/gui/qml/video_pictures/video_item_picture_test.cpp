// Pictures of a VideoItem on a virtual display: the item registered with a
// real presentation layer, its source handed the layer's choice and then the
// frames of the SMPTE test pattern (raw RGB24 and gray8 frames, an H.264
// stream from GStreamer, MJPEG and HEVC streams from ffmpeg); the decoded
// picture and the grabbed window show each bar in its colour. The grabs are
// kept for review in the test's output folder.
#include "keldo/gui/qml/keldo_video_source.h"
#include "keldo/gui/qml/video_item.h"
#include "keldo/gui/qml/video_item_handler.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/tsf/data.h"

#include "bar_pictures.h"

#include "support/component/video_stream_frames.h"
#include "support/data/json_tree.h"
#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"
#include "support/temporary_folder.h"

#include <QQuickWindow>

namespace keldo::gui::qml
{
namespace
{

namespace prs = keldo::lyr::prs;
namespace video = keldo::test::video;
namespace pbd = keldo::pb::container::v1::data;

using video::full_bar_colours;
using video::upright_bar_differences;

constexpr int width = 320;
constexpr int height = 240;

class Video_item_picture_test : public keldo::test::qt::Qt_test
{
  protected:
    Video_item_picture_test()
    {
        handler.set_presentation_access(access);
        item = video::shown_bars_item(window, width, height);
    }
    ~Video_item_picture_test() override { handler.unregister_all(); }

    // Registers the item and gives its source the layer's choice; the status
    // walks from "Unregistered" to "Connected".
    std::shared_ptr<Keldo_video_source> connect(const std::string& chosen)
    {
        EXPECT_EQ(item->status(), "Unregistered");
        handler.register_video_item(item);
        EXPECT_EQ(item->status(), "Registered and awaiting first image.");
        if (handler.sources().empty())
            return nullptr;
        auto source = handler.sources().begin()->second;
        source->set_source_description(keldo::test::from_json(chosen));
        source->transformation_changed();
        EXPECT_EQ(item->status(), "Connected");
        return source;
    }

    // Waits until the decoded picture and the window show the colours; saves
    // the grab under the name.
    void expect_bars(const std::array<QColor, 7>& colours, const QString& name, int tolerance = 40)
    {
        std::string decoded = "no picture";
        EXPECT_TRUE(wait_until(
            [&]
            {
                const QImage image = item->last_frame_image();
                decoded = upright_bar_differences(image, colours, tolerance);
                return decoded.empty();
            },
            30000))
            << decoded;
        std::string shown = "no grab";
        EXPECT_TRUE(wait_until(
            [&]
            {
                item->update();
                const QImage grab = window.grabWindow();
                shown = upright_bar_differences(grab, colours, tolerance);
                return shown.empty();
            },
            30000))
            << shown;
        EXPECT_FALSE(keldo::test::qt::save_screenshot(window.grabWindow(), name).isEmpty());
    }

    prs::Prs_layer layer{prs::Presentation_options{}};
    std::shared_ptr<keldo::lyr::Presentation_access> access = layer.presentation_access("Video");
    Video_item_handler handler;
    QQuickWindow window;
    Video_item* item = nullptr;
};

std::string raw_choice(int pixel)
{
    return R"({"transport": "2", "data": [{"media": "2", "codec": "14", "pixel": ")" + std::to_string(pixel) +
           R"(", "width": "320", "height": "240", "framerate": "25"}]})";
}

TEST_F(Video_item_picture_test, raw_rgb24_and_gray8_frames_show_their_bars)
{
    struct Case
    {
        const char* name;
        int pixel;
        std::string bytes;
        std::array<QColor, 7> colours;
    };
    for (const Case& c :
         {Case{"raw_rgb24", pbd::VideoCodecProperties::PIX_FMT_RGB24, video::rgb24_bars(width, height),
               video::smpte_bar_colours()},
          Case{"raw_gray8", pbd::VideoCodecProperties::PIX_FMT_GRAY8, video::gray8_bars(width, height),
               video::gray_bar_colours()}})
    {
        SCOPED_TRACE(c.name);
        if (item->status() != "Unregistered")
        {
            handler.unregister_video_item(item);
            delete item;
            item = new Video_item(window.contentItem());
            item->setWidth(width);
            item->setHeight(height);
            item->set_query("?name=bars&sink=cam1");
        }
        const auto source = connect(raw_choice(c.pixel));
        ASSERT_TRUE(source);
        QElapsedTimer timer;
        timer.start();
        // Frames keep coming, as from a camera, until the picture is checked.
        std::atomic<bool> running{true};
        std::thread camera(
            [&]
            {
                while (running)
                {
                    source->receive_data(keldo::tsf::make_buffer_item(c.bytes));
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
            });
        expect_bars(c.colours, c.name);
        running = false;
        camera.join();
    }
}

TEST_F(Video_item_picture_test, compressed_streams_show_their_bars)
{
    keldo::test::Temporary_folder folder;
    struct Case
    {
        const char* name;
        pbd::MediaCodecProperties::MediaCodecId codec;
        const char* demuxer;
        std::function<bool(const std::filesystem::path&)> write;
        std::array<QColor, 7> colours;
    };
    const std::vector<Case> cases = {
        {"h264_gstreamer", pbd::MediaCodecProperties::CODEC_ID_H264, "h264",
         [](const std::filesystem::path& path) { return video::write_gst_smpte_h264(path, 60, width, height, 15); },
         full_bar_colours()},
        {"mjpeg_ffmpeg", pbd::MediaCodecProperties::CODEC_ID_MJPEG, "mjpeg",
         [](const std::filesystem::path& path)
         { return video::write_ffmpeg_smpte(path, 30, width, height, "-c:v mjpeg -q:v 2 -f mjpeg"); },
         video::smpte_bar_colours()},
        {"hevc_ffmpeg", pbd::MediaCodecProperties::CODEC_ID_HEVC, "hevc",
         [](const std::filesystem::path& path)
         {
             return video::write_ffmpeg_smpte(path, 60, width, height,
                                              "-c:v libx265 -x265-params log-level=none -f hevc");
         },
         video::smpte_bar_colours()},
    };
    bool first = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto path = folder.path() / (std::string(c.name) + ".es");
        ASSERT_TRUE(c.write(path));
        const auto units = video::access_units(path, c.demuxer);
        ASSERT_FALSE(units.empty());
        if (!first)
        {
            handler.unregister_video_item(item);
            delete item;
            item = new Video_item(window.contentItem());
            item->setWidth(width);
            item->setHeight(height);
            item->set_query("?name=bars&sink=cam1");
        }
        first = false;
        const auto source = connect(R"({"transport": "1", "data": [{"media": "2", "codec": ")" +
                                    std::to_string(c.codec) + R"(", "width": "320", "height": "240",
                                    "framerate": "25"}]})");
        ASSERT_TRUE(source);
        std::atomic<bool> running{true};
        std::thread camera(
            [&]
            {
                for (std::size_t i = 0; running; i = (i + 1) % units.size())
                {
                    const auto message =
                        video::video_message({c.codec, std::nullopt, width, height}, units[i].bytes, units[i].key);
                    source->receive_data(keldo::tsf::make_message_data_item(message, 0));
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                }
            });
        expect_bars(c.colours, c.name, 48);
        running = false;
        camera.join();
    }
}

TEST_F(Video_item_picture_test, an_unregistered_item_gets_no_more_frames)
{
    const auto source = connect(raw_choice(pbd::VideoCodecProperties::PIX_FMT_RGB24));
    ASSERT_TRUE(source);
    handler.unregister_video_item(item);
    EXPECT_EQ(item->status(), "Unregistered");
    for (int i = 0; i < 10; ++i)
        source->receive_data(keldo::tsf::make_buffer_item(video::rgb24_bars(width, height)));
    process_events();
    EXPECT_TRUE(item->last_frame_image().isNull());
}

} // namespace
} // namespace keldo::gui::qml
