// Scenes, views and cameras made in QML, the camera's source item, and an
// empty set-up's lists with the extrinsic list's roles.
import QtQuick 2.15
import QtTest 1.15
import corvane.prj 1.0
import Keldo 1.0

TestCase {
    id: testCase
    name: "SceneObjects"

    Component {
        id: sceneComponent
        Scene {}
    }
    Component {
        id: viewComponent
        View {}
    }
    Component {
        id: cameraComponent
        Camera {}
    }
    Component {
        id: intrinsicComponent
        Intrinsic {}
    }
    Component {
        id: itemComponent
        Item {}
    }
    Component {
        id: setupComponent
        QSetup {}
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    function test_new_scene() {
        var scene = createTemporaryObject(sceneComponent, testCase)
        compare(scene.viewCount(), 0)
        compare(scene.aspectRatio, 1.0)
        compare(scene.uid.byteLength, 16)
        compare(scene.pointToSphericalNormalized(0.5, 0.5), Qt.vector2d(0, 0))
    }

    function test_views_list() {
        var scene = createTemporaryObject(sceneComponent, testCase)
        var view = createTemporaryObject(viewComponent, testCase)
        var changed = createTemporaryObject(spyComponent, testCase, { target: scene, signalName: "changed" })
        scene.views.push(view)
        scene.views.push(view)
        compare(scene.viewCount(), 1)
        compare(scene.views.length, 1)
        compare(changed.count, 1)
        // A view of projection NONE answers nothing.
        compare(scene.pointToSphericalNormalized(0.2, 0.2), Qt.vector2d(0, 0))
        var lens = createTemporaryObject(intrinsicComponent, testCase)
        lens.projection = Projection.RECTILINEAR
        lens.fov = KldProjection.fov(90, 0.75)
        view.intrinsic = lens
        fuzzyCompare(scene.pointToSphericalNormalized(1, 0).x, 45, 1e-3)
        verify(changed.count > 1)
        scene.clearViews()
        compare(scene.viewCount(), 0)
    }

    function test_camera_source() {
        var camera = createTemporaryObject(cameraComponent, testCase)
        var changed = createTemporaryObject(spyComponent, testCase, { target: camera, signalName: "changed" })
        var sourceChanged = createTemporaryObject(spyComponent, testCase,
                                                  { target: camera, signalName: "sourceChanged" })
        var item = itemComponent.createObject(testCase)
        camera.source = item
        compare(camera.source, item)
        compare(changed.count, 1)
        compare(changed.signalArguments[0][0], false)
        compare(sourceChanged.count, 0)
        compare(camera.sourceQuery, "")
        item.destroy()
        wait(0)
        compare(camera.source, null)
        compare(sourceChanged.count, 0)
    }

    function test_empty_setup() {
        var setup = createTemporaryObject(setupComponent, testCase)
        compare(setup.scenes.count, 0)
        compare(setup.views.count, 0)
        compare(setup.cameras.count, 0)
        compare(setup.intrinsics.count, 0)
        compare(setup.extrinsics.count, 0)
        compare(setup.metadata, undefined)
        // The extrinsic list's roles: the object, then one per property.
        compare(setup.extrinsics.roleForName("qtObject"), 256)
        compare(setup.extrinsics.roleForName("uid"), 263)
        compare(setup.extrinsics.roleForName("index"), -1)
    }
}
