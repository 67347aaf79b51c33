// The view and camera objects over their model elements, and the set-up's
// element registry that shares them by identity.
#include "keldo/prj/qt/model/camera.h"
#include "keldo/prj/qt/model/extrinsic.h"
#include "keldo/prj/qt/model/intrinsic.h"
#include "keldo/prj/qt/model/setup_element_registry.h"
#include "keldo/prj/qt/model/view.h"
#include "keldo/prj/qt/projection_qml_plugin.h"

#include "support/qt/qt_test.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace keldo::test::prj_qt
{

using namespace keldo::prj::qt::model;
namespace pm = keldo::prj::model;

// Wires a registry to one plain QObject that stands in the place of a set-up, so the tests can
// look at lists, parents and ownership without a real one.
class ViewCameraTest : public qt::Qt_test
{
  protected:
    void SetUp() override
    {
        qt::Qt_test::SetUp();
        keldo::prj::qt::QProjectionQmlPlugin plugin;
        plugin.registerTypes("");
        // The same object is the registry's owner and the owner in each list entry; the objects
        // that the registry makes get it as their parent, which is what keeps views from deleting
        // them.
        registry.owner = &setup;
        registry.views = {&setup, QSharedPointer<keldo::ext0::qt::QQmlObjectListModel<QView>>::create(&setup, "", "uid")};
        registry.cameras = {&setup,
                            QSharedPointer<keldo::ext0::qt::QQmlObjectListModel<QCamera>>::create(&setup, "", "uid")};
        registry.intrinsics = {
            &setup, QSharedPointer<keldo::ext0::qt::QQmlObjectListModel<QIntrinsic>>::create(&setup, "", "uid")};
        registry.extrinsics = {
            &setup, QSharedPointer<keldo::ext0::qt::QQmlObjectListModel<QExtrinsic>>::create(&setup, "", "uid")};
    }

    // A view with its own intrinsic, extrinsic and camera, none shared. Tests that need sharing
    // link the elements themselves before they ask the registry.
    static std::shared_ptr<pm::View> model_view()
    {
        auto view = std::make_shared<pm::View>();
        view->intrinsic = std::make_shared<pm::Intrinsic>();
        view->extrinsic = std::make_shared<pm::Extrinsic>();
        view->camera = make_default_camera();
        return view;
    }

    // Declared before the registry, so it is destroyed after it; the registry and its lists hold
    // pointers to it.
    QObject setup;
    Setup_element_registry registry;
};

TEST_F(ViewCameraTest, SourceIsAnnouncedByChangedAndForgottenWhenDestroyed)
{
    QCamera camera;
    QSignalSpy changed(&camera, &QCamera::changed);
    QSignalSpy source_changed(&camera, &QCamera::sourceChanged);
    auto* item = new QQuickItem();
    camera.setSource(item);
    EXPECT_EQ(camera.getSource(), item);
    ASSERT_EQ(changed.count(), 1);
    // The argument of changed tells whether the change is dynamic. A new source is not, so the
    // scene has to initialise again to show it.
    EXPECT_FALSE(changed.at(0).at(0).toBool());
    // Clearing the source and giving the same item back adds no signal: the count stays at 1.
    camera.setSource(nullptr);
    camera.setSource(item);
    EXPECT_EQ(camera.getSource(), item);
    EXPECT_EQ(changed.count(), 1);
    delete item;
    // The camera does not own the item but notices its destruction, and does so silently, with
    // neither signal emitted.
    EXPECT_EQ(camera.getSource(), nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(source_changed.count(), 0);
}

TEST_F(ViewCameraTest, SourceQueryIsTheExternalPathOnly)
{
    auto element = make_default_camera();
    element->imagery->source = pm::Extern{"/data/caméra.png"};
    // The cast gives the null second argument the type of a view pointer, which selects the
    // constructor meant here.
    QCamera camera(element, static_cast<QView*>(nullptr));
    EXPECT_EQ(camera.getSourceQuery(), QString::fromUtf8("/data/caméra.png"));
    // The element is changed behind the camera's back, so the query must be read from the model on
    // each call and not kept from construction.
    element->imagery->source = pm::Embedded{"png", "bytes"};
    EXPECT_EQ(camera.getSourceQuery(), QString());
    element->imagery.reset();
    EXPECT_EQ(camera.getSourceQuery(), QString());
}

TEST_F(ViewCameraTest, ImagePlanesKeepTheModelsFlagAndOnlyTheCameraRelaysThem)
{
    QView view;
    QCamera* camera = view.getCamera();
    // The flag is set in the model first, because the plane passed in below carries false and must
    // not overwrite it.
    camera->element()->image_plane.dynamic = true;
    QSignalSpy view_changed(&view, &QView::changed);
    QSignalSpy view_plane(&view, &QView::imageplaneChanged);
    QSignalSpy camera_changed(camera, &QCamera::changed);

    image::QPlane plane{false, 0.1, 0.2, 0.5, 0.5};
    view.setImageplane(plane);
    // The view tells of its own plane by imageplaneChanged alone. A listener to changed hears
    // nothing of it, unlike the camera's plane below.
    EXPECT_EQ(view_plane.count(), 1);
    EXPECT_EQ(view_changed.count(), 0);
    EXPECT_EQ(view.element()->image_plane.width, 0.5);

    camera->setImageplane(plane);
    EXPECT_TRUE(camera->element()->image_plane.dynamic);
    EXPECT_EQ(camera->element()->image_plane.x, 0.1);
    ASSERT_EQ(camera_changed.count(), 1);
    // The signal carries the model's flag, true, and not the false of the plane that was passed
    // in.
    EXPECT_TRUE(camera_changed.at(0).at(0).toBool());
    // The camera's change reaches the view with its flag.
    ASSERT_EQ(view_changed.count(), 1);
    EXPECT_TRUE(view_changed.at(0).at(0).toBool());
}

TEST_F(ViewCameraTest, ADefaultViewHasFourDistinctElements)
{
    QView view;
    const auto& e = view.element();
    ASSERT_TRUE(e->camera && e->intrinsic && e->extrinsic && e->camera->intrinsic && e->camera->extrinsic);
    // Pointers are compared here and uids below. Both have to differ, since the registry would
    // merge two elements with equal uids into one object.
    EXPECT_NE(e->intrinsic, e->camera->intrinsic);
    EXPECT_NE(e->extrinsic, e->camera->extrinsic);
    EXPECT_NE(e->intrinsic->uid, e->camera->intrinsic->uid);
    EXPECT_EQ(view.getIntrinsic()->getProjection(), optic::QProjection::NONE);
    EXPECT_EQ(view.getCamera()->getSourceQuery(), QString());
    EXPECT_FALSE(e->camera->photometric);
    EXPECT_FALSE(e->camera->metadata);
    EXPECT_EQ(view.getImageplane().width, 1.0);
}

TEST_F(ViewCameraTest, ReplacingDeletesOnlyWhatTheObjectMadeItself)
{
    QView view;
    // A QPointer turns null when its object is deleted, so it shows that the view drops its own
    // intrinsic within the setter, not in a later event.
    QPointer<QIntrinsic> own = view.getIntrinsic();
    QSignalSpy intrinsic_changed(&view, &QView::intrinsicChanged);
    QSignalSpy changed(&view, &QView::changed);

    auto* shared = registry.intrinsic_for(std::make_shared<pm::Intrinsic>());
    view.setIntrinsic(shared);
    EXPECT_TRUE(own.isNull());
    EXPECT_EQ(view.element()->intrinsic, shared->element());
    ASSERT_EQ(intrinsic_changed.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    // Setting the present object again and setting null are both ignored, so a view is never left
    // without an intrinsic.
    view.setIntrinsic(shared);
    view.setIntrinsic(nullptr);
    EXPECT_EQ(intrinsic_changed.count(), 1);

    // The new intrinsic is relayed; the registry's one survives its replacement.
    shared->setProjection(optic::QProjection::RECTILINEAR);
    EXPECT_EQ(changed.count(), 2);
    QIntrinsic other;
    view.setIntrinsic(&other);
    EXPECT_EQ(registry.intrinsics.list->count(), 1);
    EXPECT_EQ(shared->parent(), &setup);
    // The count of 3 is one for the shared intrinsic, one for its projection and one for its
    // replacement. This last change adds none, so the old connection was cut.
    shared->setProjection(optic::QProjection::EQUIRECTANGULAR);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(ViewCameraTest, RegistrySharesObjectsByElement)
{
    auto element = model_view();
    // The link is shared in the model before the registry sees it; the registry has to find this
    // out by itself.
    element->camera->intrinsic = element->intrinsic;
    QView* first = registry.view_for(element);
    EXPECT_EQ(registry.view_for(element), first);
    EXPECT_EQ(registry.views.list->count(), 1);
    EXPECT_EQ(first->parent(), &setup);
    EXPECT_EQ(QQmlEngine::objectOwnership(first), QQmlEngine::CppOwnership);
    // One model intrinsic used by the view and its camera: one object.
    EXPECT_EQ(registry.intrinsics.list->count(), 1);
    EXPECT_EQ(first->getIntrinsic(), first->getCamera()->getIntrinsic());
    // The extrinsics were not linked, so the view's and the camera's remain two objects.
    EXPECT_EQ(registry.extrinsics.list->count(), 2);

    // Nil uids compare by their fields, other uids by the uid.
    auto nil_a = make_default_camera();
    // The copy holds the same inner pointers, so with nil uids the two cameras are equal in all
    // fields although they are different objects.
    auto nil_b = std::make_shared<pm::Camera>(*nil_a);
    nil_a->uid = nil_b->uid = pm::generate_uid(true);
    EXPECT_EQ(registry.camera_for(nil_a), registry.camera_for(nil_b));
    auto other = std::make_shared<pm::Camera>(*nil_a);
    auto another = std::make_shared<pm::Camera>(*nil_a);
    other->uid = pm::generate_uid();
    another->uid = pm::generate_uid();
    // Not equal to the nil-uid camera in their fields, equal to each other.
    other->image_plane.x = another->image_plane.x = 0.5;
    EXPECT_NE(registry.camera_for(other), registry.camera_for(another));
    // The four are the camera of the first view, one for both nil uids, and one each for the two
    // with fresh uids.
    EXPECT_EQ(registry.cameras.list->count(), 4);
}

} // namespace keldo::test::prj_qt
