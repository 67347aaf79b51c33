// The renderer item in a window: raw bars played through the video item's
// player show in their colours when stretched, and a picture fitted into a
// wider item leaves the item's background colour beside it. The grabs go
// to build/tests/output/keldo_test_sdk_ext_qtav_render/.
#include "keldo/ext/qt/media/video_player.h"
#include "keldo/ext/qtav/quick_fbo_renderer.h"
#include "keldo/util/program_options.h"

#include "support/component/video_stream_frames.h"
#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <functional>

namespace
{
namespace media = keldo::ext::qt::media;
namespace qtav = keldo::ext::qtav;
namespace video = keldo::test::video;
using Codec = video::pbd::MediaCodecProperties;
using Pixel = video::pbd::VideoCodecProperties;
using Quick_fbo_renderer = keldo::test::qt::Qt_test;

constexpr int width = 320;
constexpr int height = 240;

// Waits with qWait, which runs the event loop. A plain sleep would block the thread that has to
// draw the window, and the condition could not come true. The limit is 60 seconds.
bool wait_for(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition())
    {
        if (timer.elapsed() > 60000)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A window 400 x 200 with one renderer item over it, the item's background red.
struct Scene
{
    Scene()
    {
        // The type must be registered before the QML text is compiled, and module, version and
        // name must match its import line and element.
        qmlRegisterType<qtav::QuickFBORenderer>("KeldoTestRenderer", 1, 0, "FrameRenderer");
        view.resize(400, 200);
        QQmlComponent component(view.engine());
        component.setData(
            "import QtQuick 2.15\nimport KeldoTestRenderer 1.0\n"
            "FrameRenderer { width: 400; height: 200; backgroundColor: \"#ff0000\"; opengl: true }",
            QUrl("qrc:/renderer.qml"));
        // The caller owns what create() gives. The pointer is null if the text does not compile or
        // gives another type, which the tests check before they use it.
        renderer = qobject_cast<qtav::QuickFBORenderer*>(component.create());
        // Sets the visual parent only, which makes the item appear in the window but does not hand
        // over its ownership.
        if (renderer)
            renderer->setParentItem(view.contentItem());
        view.show();
        // Kept as a flag, because the ASSERT macros of GoogleTest return from the function and
        // cannot be used in a constructor.
        exposed = QTest::qWaitForWindowExposed(&view, 30000);
    }
    // Runs before the members are destroyed, so the item goes while its window and engine still
    // exist.
    ~Scene() { delete renderer; }
    QQuickView view;
    qtav::QuickFBORenderer* renderer = nullptr;
    bool exposed = false;
};

// The bars over the upper two thirds, black below (which shows a picture upside down).
std::string bars_over_black()
{
    std::string picture = video::rgb24_bars(width, height);
    // Rows 160 to 239 turn black: the fill starts at byte 320 * 3 * 160 = 153600 of 230400.
    std::fill(picture.begin() + static_cast<std::ptrdiff_t>(width * 3 * (height * 2 / 3)), picture.end(),
              '\0');
    return picture;
}

void play_bars(media::Video_player& player)
{
    const video::Frame_format format{Codec::CODEC_ID_RAWVIDEO, Pixel::PIX_FMT_RGB24, width, height};
    for (int i = 0; i < 3; ++i)
    {
        player.push(video::video_message(format, bars_over_black()), 0);
        player.play();
    }
}

TEST_F(Quick_fbo_renderer, stretched_bars_show_in_their_colours)
{
    keldo::util::process_wide_variables_map().clear();
    // Declared before the player, so that the player is destroyed while its renderer still exists.
    Scene scene;
    ASSERT_NE(scene.renderer, nullptr);
    ASSERT_TRUE(scene.exposed);
    EXPECT_TRUE(scene.renderer->isOpenGL());
    EXPECT_EQ(scene.renderer->backgroundColor(), QColor("#ff0000"));
    media::Video_player player(*scene.renderer);
    play_bars(player);
    QImage grab;
    // Decoding and drawing take their time after the push, so the window is grabbed again until
    // the bars match. The last grab is kept for the checks after it.
    EXPECT_TRUE(wait_for(
        [&]
        {
            grab = scene.view.grabWindow();
            return video::bar_differences(grab, video::smpte_bar_colours()).empty();
        }))
        << video::bar_differences(grab, video::smpte_bar_colours());
    // Stretched to 200 rows, the black part starts near row 133. Row 190 is therefore black and
    // row 10 lies in a bar; a flipped picture would fail both checks.
    EXPECT_EQ(grab.pixelColor(200, 190), QColor(Qt::black));
    EXPECT_NE(grab.pixelColor(200, 10), QColor(Qt::black));
    keldo::test::qt::save_screenshot(grab, "stretched_bars");
    player.close();
}

TEST_F(Quick_fbo_renderer, a_fitted_picture_leaves_the_background_beside_it)
{
    keldo::util::process_wide_variables_map().clear();
    Scene scene;
    ASSERT_NE(scene.renderer, nullptr);
    ASSERT_TRUE(scene.exposed);
    media::Video_player player(*scene.renderer);
    // Set after the player is made, because its constructor puts the renderer on Stretch with a
    // ratio of 1.0 and would undo an earlier setting.
    scene.renderer->setFillMode(qtav::QuickFBORenderer::PreserveAspectFit);
    scene.renderer->setOutAspectRatioMode(qtav::VideoRenderer::VideoAspectRatio);
    play_bars(player);
    // 320 x 240 fitted into 400 x 200: 267 x 200, centred; 66 columns of background each side.
    QImage grab;
    const auto shown = [&]
    {
        grab = scene.view.grabWindow();
        // The centre lies in the green middle bar, above the black part. A window showing only the
        // red background has no green there, so the condition cannot hold before a picture is
        // drawn. Columns 20 and 380 lie well inside the two side strips.
        return grab.pixelColor(200, 100).green() > 150 && grab.pixelColor(20, 100) == QColor("#ff0000") &&
               grab.pixelColor(380, 100) == QColor("#ff0000");
    };
    EXPECT_TRUE(wait_for(shown)) << grab.pixelColor(200, 100).name().toStdString() << " "
                                 << grab.pixelColor(20, 100).name().toStdString();
    keldo::test::qt::save_screenshot(grab, "fitted_bars");
    player.close();
}

} // namespace
