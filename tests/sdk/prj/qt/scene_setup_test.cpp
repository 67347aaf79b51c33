// The scene item (its views, flags and point-to-angle conversion through the
// view chain) and the set-up item built from a set-up message.
#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/scene.h"
#include "keldo/prj/qt/model/setup.h"
#include "keldo/prj/qt/model/view.h"
#include "keldo/prj/qt/projection_qml_plugin.h"

#include "../setup_samples.h"
#include "support/qt/qt_test.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace keldo::test::prj_qt
{

using namespace keldo::prj::qt::model;
namespace pm = keldo::prj::model;

// Checks the scene item and the set-up item against the plain model they wrap. For the scene
// tests, rectilinear_view builds a model view, scene_of puts it in a model scene, and a QScene
// made from that answers the angle queries and emits the signals. Because the model is shared, a
// test can keep its pointer and change an element after the item was built. The set-up tests
// instead start from an empty QSetup and fill it from a sample message or through its metadata
// setter.
class SceneSetupTest : public qt::Qt_test
{
  protected:
    void SetUp() override
    {
        // The base set-up comes before the registration, which every test here then relies on for
        // its variant conversions.
        qt::Qt_test::SetUp();
        keldo::prj::qt::QProjectionQmlPlugin plugin;
        plugin.registerTypes("");
    }

    // A rectilinear view of 90 degrees over the whole image, turned by rotation.
    static std::shared_ptr<pm::View> rectilinear_view(pm::Rotation rotation)
    {
        auto view = std::make_shared<pm::View>();
        view->intrinsic = std::make_shared<pm::Intrinsic>();
        view->intrinsic->projection = static_cast<std::int32_t>(optic::QProjection::RECTILINEAR);
        // In order: not dynamic, half pi radians across, and a ratio of 0.75. An item of 400 by
        // 300 has the same proportions.
        view->intrinsic->fov = {false, M_PI / 2, 0.75};
        // Every call makes new intrinsic and extrinsic elements, so a test may alter one view
        // without touching another.
        view->extrinsic = std::make_shared<pm::Extrinsic>();
        view->extrinsic->orientation.rotation = rotation;
        view->camera = make_default_camera();
        return view;
    }

    static std::shared_ptr<pm::Scene> scene_of(std::shared_ptr<pm::View> view)
    {
        auto scene = std::make_shared<pm::Scene>();
        // Takes over the caller's pointer. A test that passes a named view still holds its own
        // copy and can go on editing the element.
        scene->views.insert(std::move(view));
        return scene;
    }
};

TEST_F(SceneSetupTest, ANewSceneIsEmptyAndSizedToTheScreen)
{
    QScene scene;
    EXPECT_EQ(scene.viewCount(), 0);
    EXPECT_EQ(scene.getAspectRatio(), 1.0);
    // The uid is exposed as 16 raw bytes, the size of a UUID, not as its text form.
    EXPECT_EQ(scene.getUid().size(), 16);
    EXPECT_NE(scene.getUid(), QByteArray(16, '\0'));
    EXPECT_TRUE(scene.needsReinitialize());
    // primaryScreen() is null on a platform without screens, and the size is then not checked.
    if (QScreen* screen = QGuiApplication::primaryScreen())
    {
        EXPECT_EQ(scene.backBufferSize(), screen->size());
    }
    // With no view to ask, the answer is (0, 0), which a caller cannot tell from a point that
    // really lies at yaw 0 and pitch 0.
    EXPECT_EQ(scene.pointToSphericalNormalized(0.3, 0.3), QVector2D(0, 0));
}

TEST_F(SceneSetupTest, ViewsAreAppendedOnceAndClearedSilently)
{
    QScene scene;
    QView view;
    QSignalSpy changed(&scene, &QScene::changed);
    auto views = scene.getViews();
    // A QQmlListProperty carries function pointers that take the property itself, so the calls
    // look the way the QML engine makes them. Of the three appends, the repeated view and the null
    // are ignored, which leaves one view and one signal.
    views.append(&views, &view);
    views.append(&views, &view);
    views.append(&views, nullptr);
    EXPECT_EQ(scene.viewCount(), 1);
    EXPECT_EQ(views.at(&views, 0), &view);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed.at(0).at(0).toBool());

    QSignalSpy ratio(&scene, &QScene::aspectRatioChanged);
    scene.setAspectRatio(2.0);
    // Setting an equal ratio still signals, so the spy counts two.
    scene.setAspectRatio(2.0);
    EXPECT_EQ(ratio.count(), 2);
    EXPECT_EQ(scene.scene()->aspect_ratio, 2.0);

    // Clearing empties the item's list and the model's set together, yet the changed count stays
    // at the one from the append.
    scene.clearViews();
    EXPECT_EQ(scene.viewCount(), 0);
    EXPECT_TRUE(scene.scene()->views.empty());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(SceneSetupTest, DynamicChangesLowerTheRebuildFlag)
{
    auto model = rectilinear_view(pm::Euler{});
    // Must be set for the orientation write below to count as a dynamic change.
    model->extrinsic->orientation.dynamic = true;
    QScene scene(scene_of(model), static_cast<QQuickItem*>(nullptr));
    ASSERT_EQ(scene.viewCount(), 1);
    QSignalSpy changed(&scene, &QScene::changed);
    // Raises the rebuild flag and accounts for the first of the two signals counted below; the
    // orientation write is the second.
    scene.setBackBufferSize(QSize(640, 480));
    EXPECT_TRUE(scene.needsReinitialize());
    scene.viewList().at(0)->getExtrinsic()->setOrientation(QVariant::fromValue(spatial::rotation::QEuler{}));
    // The dynamic write lowers the flag even though the new buffer size had just raised it.
    EXPECT_FALSE(scene.needsReinitialize());
    ASSERT_EQ(changed.count(), 2);
    EXPECT_TRUE(changed.at(1).at(0).toBool());
    // The projection already has this value, but the write is not a dynamic one and so asks for a
    // rebuild again.
    scene.viewList().at(0)->getIntrinsic()->setProjection(optic::QProjection::RECTILINEAR);
    EXPECT_TRUE(scene.needsReinitialize());
}

TEST_F(SceneSetupTest, PointsTurnIntoYawAndPitch)
{
    QScene scene(scene_of(rectilinear_view(pm::Euler{})), static_cast<QQuickItem*>(nullptr));
    // The size must be set before pixels can be converted: at 400 by 300 the centre is (200, 150).
    scene.setWidth(400);
    scene.setHeight(300);
    const QVector2D centre = scene.pointToSpherical(200.0, 150.0);
    EXPECT_NEAR(centre.x(), 0.0, 1e-3);
    EXPECT_NEAR(centre.y(), 0.0, 1e-3);
    // The right edge of a 90-degree view lies 45 degrees off.
    const QVector2D right = scene.pointToSpherical(QPointF(400.0, 150.0));
    EXPECT_NEAR(right.x(), 45.0, 1e-3);
    EXPECT_NEAR(right.y(), 0.0, 1e-3);
    // Item coordinates grow downwards, so y = 50 is 100 pixels above the centre and the pitch must
    // be positive. The three calls also cover the overloads for two numbers, QPointF and QPoint.
    const QVector2D above = scene.pointToSpherical(QPoint(200, 50));
    EXPECT_GT(above.y(), 1.0);
    EXPECT_NEAR(above.x(), 0.0, 1e-3);
}

TEST_F(SceneSetupTest, QuaternionViewsAnswerLikeTheirEulerAngles)
{
    pm::Euler euler;
    euler.yaw = M_PI / 6;
    // A quaternion holds the sine and cosine of half the angle: a yaw of 30 degrees, pi / 6, needs
    // pi / 12 here.
    const double half = M_PI / 12;
    QScene by_euler(scene_of(rectilinear_view(euler)), static_cast<QQuickItem*>(nullptr));
    QScene by_quaternion(scene_of(rectilinear_view(pm::Quaternion{0, 0, std::sin(half), std::cos(half)})),
                         static_cast<QQuickItem*>(nullptr));
    // The first pair is spelled out because the list's element type is deduced from it; the bare
    // braces after it could not supply one.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {0.5, -0.25}, {-0.75, 0.6}})
    {
        const QVector2D a = by_euler.pointToSphericalNormalized(x, y);
        const QVector2D b = by_quaternion.pointToSphericalNormalized(x, y);
        EXPECT_FALSE(std::isnan(b.x()) || std::isnan(b.y()));
        EXPECT_NEAR(a.x(), b.x(), 1e-3) << x << ", " << y;
        EXPECT_NEAR(a.y(), b.y(), 1e-3) << x << ", " << y;
    }
    // Ties the comparison to a known angle, since two views that were wrong in the same way would
    // still agree. The normalized origin is the view's centre, so it shows the yaw of 30 degrees.
    EXPECT_NEAR(by_euler.pointToSphericalNormalized(0.0, 0.0).x(), 30.0, 1e-3);
}

TEST_F(SceneSetupTest, ViewsWithoutProjectionOrIntrinsicAreSkipped)
{
    auto none = rectilinear_view(pm::Euler{});
    // Projection 0 means none, and the view is passed over. The point (0.5, 0.5) is off-centre, so
    // a view that did answer would not give (0, 0).
    none->intrinsic->projection = 0;
    QScene only_none(scene_of(none), static_cast<QQuickItem*>(nullptr));
    EXPECT_EQ(only_none.pointToSphericalNormalized(0.5, 0.5), QVector2D(0, 0));

    auto bare = std::make_shared<pm::View>(*rectilinear_view(pm::Euler{}));
    auto scene = std::make_shared<pm::Scene>();
    scene->views.insert(bare);
    QScene skipping(scene, static_cast<QQuickItem*>(nullptr));
    // Taken away only after the scene item was built, so the missing intrinsic is met during the
    // query and not during construction.
    bare->intrinsic.reset();
    EXPECT_EQ(skipping.pointToSphericalNormalized(0.5, 0.5), QVector2D(0, 0));
}

TEST_F(SceneSetupTest, ANewSetupIsEmpty)
{
    QSetup setup;
    // The five lists exist from the start, so a caller can bind to them before any message
    // arrives.
    for (auto* list : {setup.getScenes(), setup.getViews(), setup.getCameras(), setup.getIntrinsics(),
                       setup.getExtrinsics()})
    {
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 0);
    }
    EXPECT_FALSE(setup.getMetadata().isValid());
    EXPECT_EQ(setup.setup()->uid.version(), boost::uuids::uuid::version_random_number_based);
}

TEST_F(SceneSetupTest, InitializeSharesElementsAndKeepsOnlyCompleteViews)
{
    pbp::Setup message = six_camera_setup();
    // View 5 looks through camera 0 as view 0 does; view 6 names no camera.
    message.mutable_views(5)->set_camera(sample_uid('C', 0));
    auto& broken = *message.add_views();
    broken.set_uid(sample_uid('W', 6));
    broken.set_intrinsic(sample_uid('N', 2));
    broken.set_extrinsic(sample_uid('E', 6));
    // No camera with this uid is found, so the view is left out of the set-up's list and of the
    // scene that refers to it: both end with six views, not seven.
    broken.set_camera(sample_uid('C', 9));
    message.mutable_scenes(0)->add_views(sample_uid('W', 6));

    QSetup setup;
    QSignalSpy initialized(&setup, &QSetup::initialized);
    setup.initialize(message);
    ASSERT_EQ(initialized.count(), 1);
    ASSERT_EQ(setup.getScenes()->count(), 2);
    EXPECT_EQ(setup.getViews()->count(), 6);
    EXPECT_EQ(setup.getCameras()->count(), 5);

    // Both scenes hold the set-up's own view objects.
    auto* all = qobject_cast<QScene*>(setup.getScenes()->get(0));
    auto* pair = qobject_cast<QScene*>(setup.getScenes()->get(1));
    ASSERT_TRUE(all && pair);
    // The test does not rely on the order of the scenes and tells them apart by size.
    if (all->viewCount() < pair->viewCount())
        std::swap(all, pair);
    EXPECT_EQ(all->viewCount(), 6);
    EXPECT_EQ(pair->viewCount(), 2);
    // Compares pointers, not contents: a change made through one scene must reach the same view
    // object in the other.
    for (QView* view : pair->viewList())
        EXPECT_TRUE(all->viewList().contains(view));

    // The gathered set-up's metadata; embedded pictures are no source path.
    const auto metadata = setup.getMetadata().value<metadata::QSetup>();
    EXPECT_EQ(metadata.getName(), "Keldo Projection Setup");
    EXPECT_EQ(metadata.getDescription(), "");
    for (int row = 0; row < setup.getCameras()->count(); ++row)
    {
        auto* camera = qobject_cast<QCamera*>(setup.getCameras()->get(row));
        ASSERT_NE(camera, nullptr);
        EXPECT_FALSE(camera->getSourceQuery().startsWith("\x89PNG"));
        // The cameras are children of the set-up and are deleted along with it.
        EXPECT_EQ(camera->parent(), &setup);
    }

    // A second run replaces the contents instead of adding to them: there are still six views, not
    // twelve.
    setup.initialize(message);
    EXPECT_EQ(initialized.count(), 2);
    EXPECT_EQ(setup.getViews()->count(), 6);
}

TEST_F(SceneSetupTest, SetupMetadataIsWrittenOnlyFromConvertibleValues)
{
    QSetup setup;
    QSignalSpy changed(&setup, &QSetup::metadataChanged);
    // A number does not convert to the metadata type, so nothing is stored and nothing is
    // announced.
    setup.setMetadata(QVariant(7));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(setup.getMetadata().isValid());
    metadata::QSetup value;
    value.setName(QString::fromUtf8("Périphérique"));
    value.date = 42;
    setup.setMetadata(QVariant::fromValue(value));
    // The same value once more: every accepted write signals, changed or not.
    setup.setMetadata(QVariant::fromValue(value));
    EXPECT_EQ(changed.count(), 2);
    ASSERT_TRUE(setup.setup()->metadata.has_value());
    EXPECT_EQ(setup.setup()->metadata->name, "Périphérique");
    EXPECT_EQ(setup.setup()->metadata->date, 42);
}

} // namespace keldo::test::prj_qt
