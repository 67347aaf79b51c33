// The projection scene drawn by its scene-graph renderers on a real window
// (Xvfb, Mesa's software OpenGL): markers of an equirectangular picture seen
// through one rectilinear view land where the scene's own point-to-angle
// conversion says they are, after a resize too; a new source, a destroyed
// source and a view program that does not link. The grabs are written to
// build/tests/output/keldo_test_sdk_prj_qt_scenegraph/.
#include "projected_markers.h"

#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/scene.h"
#include "keldo/prj/qt/model/view.h"
#include "keldo/prj/qt/projection_factory.h"
#include "keldo/prj/qt/projection_qml_plugin.h"
#include "keldo/prj/qt/scenegraph/view_renderer.h"

#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"
#include "support/temporary_folder.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace keldo::test::prj
{
namespace
{

using keldo::prj::qt::model::QScene;

// At 2048 pixels for 360 degrees the picture has about 5.7 pixels a degree, close to the 640 / 90
// = 7.1 that the first window shows, so a marker's found centre is not coarser than the two pixels
// allowed below.
constexpr int picture_width = 2048;
const QColor background(128, 128, 128);

// Each test gets its own window, folder and scene. SetUp leaves the window exposed but nothing
// grabbed yet, so a test starts by grabbing until the markers show.
class SceneRendererTest : public qt::Qt_test
{
  protected:
    void SetUp() override
    {
        // A static's initialiser runs once per process, so the QML types are registered once
        // although SetUp runs for each test.
        static const bool registered = []
        {
            keldo::prj::qt::QProjectionQmlPlugin plugin;
            plugin.registerTypes("");
            return true;
        }();
        (void)registered;
        picture_path_ = QString::fromStdString((folder_.path() / "markers.png").string());
        // The file must exist before the component is created, because the Image elements in the
        // document load it by its file URL. A failed ASSERT in SetUp keeps the test body from
        // running, while TearDown still runs.
        ASSERT_TRUE(equirectangular_picture(picture_width, markers(), background).save(picture_path_));
        view_ = std::make_unique<QQuickView>();
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->setColor(Qt::black);
        view_->resize(640, 480);
        QQmlComponent component(view_->engine());
        // The document comes from the bytes; the URL is only the name it goes by in error messages
        // and the base for relative paths.
        component.setData(scene_document(), QUrl("qrc:/scene_test.qml"));
        root_ = qobject_cast<QQuickItem*>(component.create());
        ASSERT_NE(root_, nullptr) << component.errorString().toStdString();
        view_->setContent(QUrl("qrc:/scene_test.qml"), &component, root_);
        // The scene sits two levels down in the document, so it is reached through the root's
        // alias property instead of a search by type.
        scene_ = root_->property("scene").value<QScene*>();
        ASSERT_NE(scene_, nullptr);
        view_->show();
        // An item can only be grabbed once its window is shown, so the tests must not start before
        // the exposure.
        ASSERT_TRUE(wait_until([&] { return view_->isExposed(); }));
    }

    void TearDown() override
    {
        // The filter belongs to the process and not to the window. A test that returned early on a
        // failed ASSERT would otherwise hand its filter to the next one.
        keldo::prj::qt::scenegraph::set_view_sources_filter({});
        view_.reset();
        process_events();
    }

    // Builds the QML from the two file paths, which go in as encoded URLs so that a space or quote
    // in the folder's name cannot break the string literal. Both images are invisible and serve
    // only as sources. The view's 90 degrees at ratio 0.75 fit the 640 by 480 window, and the
    // camera's 360 at ratio 0.5 are the full sphere.
    QByteArray scene_document() const
    {
        return QByteArray(R"(
import QtQuick 2.15
import corvane.prj 1.0
Item {
    property alias scene: scene
    property alias picture: picture
    Image { id: picture; source: ")") +
               QUrl::fromLocalFile(picture_path_).toEncoded() + R"("; visible: false }
    Image { id: plain; objectName: "plain"; source: ")" +
               QUrl::fromLocalFile(plain_path()).toEncoded() +
               R"("; visible: false }
    Item {
        anchors.fill: parent
        Scene {
            id: scene
            views: [
                View {
                    intrinsic: Intrinsic { projection: Projection.RECTILINEAR; fov: KldProjection.fov(90, 0.75) }
                    camera: Camera {
                        intrinsic: Intrinsic { projection: Projection.EQUIRECTANGULAR; fov: KldProjection.fov(360, 0.5) }
                        source: picture
                    }
                }
            ]
        }
    }
})";
    }

    // Writes the one-colour picture on the first call and only returns its path afterwards. The
    // source test looks for this same colour, 40, 200, 90, at the centre of its grab.
    QString plain_path() const
    {
        const QString path = QString::fromStdString((folder_.path() / "plain.png").string());
        if (!QFile::exists(path))
        {
            QImage plain(64, 32, QImage::Format_RGB888);
            plain.fill(QColor(40, 200, 90));
            plain.save(path);
        }
        return path;
    }

    // One grab of the scene item as the scene graph draws it.
    QImage grab()
    {
        QSharedPointer<QQuickItemGrabResult> result = scene_->grabToImage();
        if (!result)
            return {};
        bool ready = false;
        // The grab is finished by a later frame, so the signal arrives only while wait_until runs
        // events. After 20 seconds without it the caller gets a null image, which grab_until
        // counts as not there yet.
        QObject::connect(result.data(), &QQuickItemGrabResult::ready, [&] { ready = true; });
        if (!wait_until([&] { return ready; }, 20000))
            return {};
        return result->image();
    }

    // Grabs until the picture satisfies the condition (the composite shows
    // the views' passes of the frame before).
    QImage grab_until(const std::function<bool(const QImage&)>& condition, int timeout_ms = 30000)
    {
        // Kept outside the polling so that a timeout still returns the last grab. No error is
        // raised then: callers have to check the picture again, and the saved screenshot shows
        // what was wrong.
        QImage last;
        wait_until(
            [&]
            {
                last = grab();
                // The null test stands first because the conditions read pixels.
                return !last.isNull() && condition(last);
            },
            timeout_ms);
        return last;
    }

    static bool all_markers_found(const QImage& image)
    {
        for (const Marker& m : markers())
            if (!find_colour(image, m.colour))
                return false;
        return true;
    }

    static QColor centre_of(const QImage& image)
    {
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // Each marker found in the grab, turned back into angles by the scene,
    // lies within the angle of two pixels of where it was painted.
    void expect_markers_in_place(const QImage& image)
    {
        // This ASSERT and the one in the loop end only this helper, and the test goes on after it.
        // Equal sizes also mean that one grab pixel is one item unit.
        ASSERT_EQ(image.size(), QSize(qRound(scene_->width()), qRound(scene_->height())));
        // The view spans 90 degrees across and 2 atan(0.75) up.
        const double vertical = 2.0 * std::atan(0.75) * 180.0 / M_PI;
        // At 640 by 480 this is max(2 * 90 / 640, 2 * 73.74 / 480) = max(0.281, 0.307), so 0.307
        // degrees. At 480 by 480 the width decides with 0.375.
        const double tolerance = 2.0 * std::max(90.0 / scene_->width(), vertical / scene_->height());
        for (const Marker& m : markers())
        {
            SCOPED_TRACE(m.colour.name().toStdString());
            const auto found = find_colour(image, m.colour);
            ASSERT_TRUE(found.has_value());
            // Grab pixels to item coordinates.
            const double x = found->x() * scene_->width() / image.width();
            const double y = found->y() * scene_->height() / image.height();
            // The scene's own conversion is the yardstick here, in item coordinates and degrees.
            // The renderers and the scene must agree, so a change to only one of them fails here.
            const QVector2D angles = scene_->pointToSpherical(x, y);
            EXPECT_NEAR(angles.x(), m.yaw, tolerance);
            EXPECT_NEAR(angles.y(), m.pitch, tolerance);
        }
    }

    Temporary_folder folder_;
    QString picture_path_;
    std::unique_ptr<QQuickView> view_;
    // Both pointers lead into the object tree that the window shows, so they are not to be used
    // after TearDown has reset view_.
    QQuickItem* root_ = nullptr;
    QScene* scene_ = nullptr;
};

TEST_F(SceneRendererTest, MarkersLandWhereTheSceneSaysTheyAre)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    const QImage first = grab_until(all_markers_found);
    qt::save_screenshot(first, "markers_640x480");
    expect_markers_in_place(first);
    // Outside the markers the picture's grey shows, opaque.
    const QColor corner = first.pixelColor(5, 5);
    // A corner that was not drawn would have alpha 0, as in the blank views of the later tests;
    // grey with alpha 255 shows that the view reaches the edge.
    EXPECT_NEAR(corner.red(), 128, 6);
    EXPECT_EQ(corner.alpha(), 255);

    // A new size of the item: the grab fills it and the markers follow.
    view_->resize(480, 480);
    // The item follows the window by its anchors only when the resize event has been handled, so
    // the new width is waited for before the next grab.
    ASSERT_TRUE(wait_until([&] { return qRound(scene_->width()) == 480; }));
    const QImage square =
        grab_until([](const QImage& image) { return image.width() == 480 && all_markers_found(image); });
    qt::save_screenshot(square, "markers_480x480");
    expect_markers_in_place(square);

    // A new back-buffer size rebuilds the layers at that size.
    scene_->setBackBufferSize(QSize(800, 800));
    const QImage rebuilt = grab_until(all_markers_found);
    qt::save_screenshot(rebuilt, "markers_back_buffer_800x800");
    expect_markers_in_place(rebuilt);
}

TEST_F(SceneRendererTest, ADynamicTurnMovesThePictureWithTheProgramsKept)
{
    auto* view = scene_->viewList().at(0);
    // Set on the model element itself, past the Qt setters, so it is the rebuild requested below
    // that takes it up.
    view->element()->extrinsic->orientation.dynamic = true;
    // Atomic because the filter is called where the programs are built, which may be the scene
    // graph's render thread, while the test reads the count on its own.
    std::atomic<int> builds{0};
    keldo::prj::qt::scenegraph::set_view_sources_filter([&builds](keldo::prj::qt::scenegraph::View_sources&)
                                                        { ++builds; });
    // Rebuilt with the view's rotation as a uniform.
    scene_->setBackBufferSize(scene_->backBufferSize());
    ASSERT_TRUE(wait_until([&] { return builds.load() > 0; }));
    ASSERT_TRUE(all_markers_found(grab_until(all_markers_found)));
    // Taken only after the markers are back, so the builds of the requested rebuild are already in
    // the count that the turn must leave unchanged.
    const int built = builds.load();

    keldo::prj::qt::QProjectionFactory factory;
    view->getExtrinsic()->setOrientation(QVariant::fromValue(
        factory.euler(keldo::prj::qt::model::spatial::rotation::QEulerOrder::YPR, 0, 0, 8)));
    // A dynamic orientation is only a new uniform value, so the change must not ask for a rebuild.
    EXPECT_FALSE(scene_->needsReinitialize());
    const QColor red = markers().front().colour;
    const QImage turned = grab_until(
        [&](const QImage& image)
        {
            const auto found = find_colour(image, red);
            // With 90 degrees over 640 pixels the focal length is 320 pixels, so a marker turned 8
            // degrees sideways from the centre moves by 320 * tan(8) = 45 pixels, well past the 20
            // asked for.
            return found && std::abs(found->x() - image.width() / 2.0) > 20.0 && all_markers_found(image);
        });
    qt::save_screenshot(turned, "turned_8_degrees");
    // The angles are still those painted in the picture, so the scene's conversion has to take the
    // new orientation into account as well.
    expect_markers_in_place(turned);
    EXPECT_EQ(builds.load(), built);
    // The filter holds a reference to the local counter and has to go before the counter does.
    keldo::prj::qt::scenegraph::set_view_sources_filter({});
}

TEST_F(SceneRendererTest, ANewSourceShowsAfterTheNextInitialiseAndADestroyedOneLeavesItTransparent)
{
    ASSERT_TRUE(all_markers_found(grab_until(all_markers_found)));
    auto* camera = scene_->viewList().at(0)->getCamera();
    auto* plain = root_->findChild<QQuickItem*>("plain");
    ASSERT_NE(plain, nullptr);
    camera->setSource(plain);
    const QImage replaced = grab_until(
        [](const QImage& image)
        {
            const QColor c = centre_of(image);
            return std::abs(c.red() - 40) < 8 && std::abs(c.green() - 200) < 8 && std::abs(c.blue() - 90) < 8;
        });
    qt::save_screenshot(replaced, "new_source");
    // The centre pixel alone would not tell whether the old picture still shows elsewhere.
    EXPECT_FALSE(find_colour(replaced, markers().front().colour).has_value());

    delete plain;
    // The camera forgets the item during its destruction, with no events handled in between; the
    // renderer must then stop drawing the old texture.
    EXPECT_EQ(camera->getSource(), nullptr);
    const QImage gone = grab_until([](const QImage& image) { return centre_of(image).alpha() == 0; });
    qt::save_screenshot(gone, "destroyed_source");
    // Checked again because grab_until also returns a picture that never met its condition.
    EXPECT_EQ(centre_of(gone).alpha(), 0);
    EXPECT_EQ(gone.pixelColor(3, 3).alpha(), 0);
}

TEST_F(SceneRendererTest, AViewProgramThatDoesNotBuildLeavesTheViewBlank)
{
    ASSERT_TRUE(all_markers_found(grab_until(all_markers_found)));
    // The two fragments fail at different stages, one when the program is linked and one when the
    // shader is compiled. Both have to end in a transparent view.
    const struct
    {
        const char* name;
        const char* fragment;
    } cases[] = {
        // Compiles, but the function it calls is defined nowhere.
        {"not_linked",
         "#version 330 core\nout vec4 colour;\nvec4 missing();\nvoid main() { colour = missing(); }\n"},
        {"not_compiled", "#version 330 core\nvoid main() { this does not compile }\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string fragment = c.fragment;
        // The filter is stored and called later during a build, so it takes its own copy of the
        // text. It replaces only the fragment source and leaves the rest of the sources as they
        // were.
        keldo::prj::qt::scenegraph::set_view_sources_filter(
            [fragment](keldo::prj::qt::scenegraph::View_sources& sources) { sources.fragment = fragment; });
        // A change that is not dynamic builds the programs again.
        scene_->setBackBufferSize(scene_->backBufferSize());
        const QImage blank = grab_until([](const QImage& image) { return centre_of(image).alpha() == 0; });
        qt::save_screenshot(blank, QString("view_program_") + c.name);
        EXPECT_EQ(centre_of(blank).alpha(), 0);
        EXPECT_EQ(blank.pixelColor(3, 3).alpha(), 0);

        // With sound programs again the picture comes back.
        keldo::prj::qt::scenegraph::set_view_sources_filter({});
        // Clearing the filter changes nothing on the screen by itself; the programs have to be
        // built again without it.
        scene_->setBackBufferSize(scene_->backBufferSize());
        EXPECT_TRUE(all_markers_found(grab_until(all_markers_found)));
    }
}

} // namespace
} // namespace keldo::test::prj
