// Scenes, their views and the set-ups that own them come and go while Qt
// Quick's threaded render loop draws them (a real window on Xvfb): the
// render thread must never reach a view, camera or source item that the GUI
// thread has destroyed. Run under ASan, a use after free is reported here.
#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/scene.h"
#include "keldo/prj/qt/model/setup.h"
#include "keldo/prj/qt/model/view.h"
#include "keldo/prj/qt/projection_qml_plugin.h"

#include "../../setup_samples.h"
#include "support/qt/qt_test.h"
#include "support/temporary_folder.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace keldo::test::prj
{
namespace
{

using keldo::prj::qt::model::QCamera;
using keldo::prj::qt::model::QScene;
using keldo::prj::qt::model::QSetup;
using keldo::prj::qt::model::QView;

// Destroys scene objects on the GUI thread while the render thread keeps drawing them. The fixture
// opens a window with a hidden picture in it and counts swapped frames from the render thread;
// draw_frames waits on the GUI thread until that count has grown. Each test shows a scene, lets it
// draw so that the render thread has really used it, then deletes or rebuilds something and asks
// for more frames. The document below leaves the camera without a source, which show_scene sets
// afterwards.
const char* const scene_document = R"(
import QtQuick 2.15
import corvane.prj 1.0
Scene {
    views: [
        View {
            intrinsic: Intrinsic { projection: Projection.RECTILINEAR; fov: KldProjection.fov(90, 0.75) }
            camera: Camera {
                intrinsic: Intrinsic { projection: Projection.EQUIRECTANGULAR; fov: KldProjection.fov(360, 0.5) }
            }
        }
    ]
})";

class SceneLifetimeTest : public qt::Qt_test
{
  protected:
    // Before the first window: the render loop is chosen once per process.
    static void SetUpTestSuite() { qputenv("QSG_RENDER_LOOP", "threaded"); }

    void SetUp() override
    {
        // Runs once per process, however many tests use the fixture.
        static const bool registered = []
        {
            keldo::prj::qt::QProjectionQmlPlugin plugin;
            plugin.registerTypes("");
            return true;
        }();
        (void)registered;
        const QString picture_path = QString::fromStdString((folder_.path() / "picture.png").string());
        QImage picture(256, 128, QImage::Format_RGB888);
        picture.fill(QColor(200, 60, 30));
        ASSERT_TRUE(picture.save(picture_path));

        window_ = std::make_unique<QQuickView>();
        window_->setResizeMode(QQuickView::SizeRootObjectToView);
        window_->resize(320, 240);
        // The signal is emitted on the render thread, and a direct connection runs the lambda
        // there. A queued one would run on the window's own thread and record the wrong one. This
        // is also why both members are atomic.
        QObject::connect(window_.get(), &QQuickWindow::frameSwapped, window_.get(),
                         [this]
                         {
                             render_thread_ = QThread::currentThread();
                             ++frames_;
                         },
                         Qt::DirectConnection);
        QQmlComponent root(window_->engine());
        // The picture is invisible itself and serves only as the source item for the cameras.
        root.setData(QByteArray("import QtQuick 2.15\nItem { Image { objectName: \"picture\"; source: \"") +
                         QUrl::fromLocalFile(picture_path).toEncoded() + "\"; visible: false } }",
                     QUrl("qrc:/scene_lifetime_test.qml"));
        auto* item = qobject_cast<QQuickItem*>(root.create());
        ASSERT_NE(item, nullptr) << root.errorString().toStdString();
        window_->setContent(QUrl("qrc:/scene_lifetime_test.qml"), &root, item);
        picture_ = item->findChild<QQuickItem*>("picture");
        ASSERT_NE(picture_, nullptr);
        window_->show();
        // A window that is not exposed is not drawn, so waiting for frames earlier could fail.
        ASSERT_TRUE(wait_until([&] { return window_->isExposed(); }));
        // One frame has to come first: until then render_thread_ is null, and the check below
        // would pass without proving anything.
        ASSERT_TRUE(draw_frames(1));
        // Otherwise the races under test cannot happen.
        ASSERT_NE(render_thread_.load(), QThread::currentThread());
    }

    void TearDown() override
    {
        // The frame lambda uses members declared after window_, which would be destroyed before
        // it. Closing the window here, while they still exist, ends the drawing first.
        window_.reset();
        process_events();
    }

    QQuickItem* content() const { return window_->rootObject(); }

    bool draw_frames(int count)
    {
        // The target counts from the frames already drawn: with 12 so far, a count of 5 waits for
        // 17.
        const int target = frames_ + count;
        return wait_until(
            [&]
            {
                // An idle window draws nothing, so every poll asks for another frame.
                window_->update();
                return frames_ >= target;
            },
            30000);
    }

    // A scene in the window with one view that shows the picture.
    QScene* show_scene()
    {
        QQmlComponent component(window_->engine());
        component.setData(scene_document, QUrl("qrc:/scene.qml"));
        auto* scene = qobject_cast<QScene*>(component.create());
        // ASSERT macros need a void function. This one therefore reports the error and returns
        // null, and callers have to check the pointer.
        EXPECT_NE(scene, nullptr) << component.errorString().toStdString();
        if (scene == nullptr)
            return nullptr;
        // Keeps the QML engine's garbage collector away from the scene, which the tests delete
        // themselves.
        QQmlEngine::setObjectOwnership(scene, QQmlEngine::CppOwnership);
        // Sets only the visual parent, which brings the scene into the window; the QObject parent
        // is unaffected.
        scene->setParentItem(content());
        for (QView* view : scene->viewList())
            view->getCamera()->setSource(picture_);
        return scene;
    }

    // The set-up's first scene moved into the window, every camera showing
    // the picture.
    void show_setup_scene(QSetup& setup)
    {
        // The sources are set before the scene enters the window, so its first frame already has
        // something to show.
        for (int row = 0; row < setup.getCameras()->count(); ++row)
            qobject_cast<QCamera*>(setup.getCameras()->get(row))->setSource(picture_);
        auto* scene = qobject_cast<QScene*>(setup.getScenes()->get(0));
        ASSERT_NE(scene, nullptr);
        scene->setParentItem(content());
    }

    Temporary_folder folder_;
    std::unique_ptr<QQuickView> window_;
    QQuickItem* picture_ = nullptr;
    std::atomic<int> frames_{0};
    std::atomic<QThread*> render_thread_{nullptr};
};

TEST_F(SceneLifetimeTest, AViewDestroyedWhileItsSceneIsShownIsDropped)
{
    QScene* scene = show_scene();
    ASSERT_NE(scene, nullptr);
    // Without these frames the render thread might never have used the view, and the deletion
    // would test nothing.
    ASSERT_TRUE(draw_frames(5));
    ASSERT_EQ(scene->viewCount(), 1);
    // The scene still lists this view, so the deletion has to remove it from both the item's list
    // and the model's set, as the next two checks show.
    delete scene->viewList().at(0);
    EXPECT_EQ(scene->viewCount(), 0);
    EXPECT_TRUE(scene->scene()->views.empty());
    EXPECT_TRUE(draw_frames(10));
    delete scene;
}

TEST_F(SceneLifetimeTest, ASetupInitializedAgainWhileItsSceneIsShownKeepsDrawing)
{
    // Declared on the stack with a parent in the window. It is destroyed when the test body ends,
    // before TearDown closes the window, so the parent never deletes it.
    QSetup setup(content());
    setup.initialize(six_camera_setup());
    show_setup_scene(setup);
    ASSERT_TRUE(draw_frames(5));
    for (int round = 0; round < 2; ++round)
    {
        setup.initialize(six_camera_setup());
        // Initializing builds the cameras and scenes anew, so the picture and the visual parent
        // must be set again each round.
        show_setup_scene(setup);
        EXPECT_TRUE(draw_frames(10));
    }
}

TEST_F(SceneLifetimeTest, ScenesShownAndDestroyedFourHundredTimes)
{
    for (int round = 0; round < 400; ++round)
    {
        QScene* scene = show_scene();
        ASSERT_NE(scene, nullptr);
        // Waiting for just one frame puts the deletion close behind the drawing, and the many
        // rounds vary the timing between the two threads.
        ASSERT_TRUE(draw_frames(1)) << "round " << round;
        delete scene;
    }
    // Shows that the render loop still runs after the last scene has gone.
    EXPECT_TRUE(draw_frames(2));
}

} // namespace
} // namespace keldo::test::prj
