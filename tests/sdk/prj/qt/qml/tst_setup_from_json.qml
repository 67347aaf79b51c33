// A set-up read by the set-up message wrapper from JSON text and handed to a
// set-up item with initializeQSetup, as the set-up editor does it.
import QtQuick 2.15
import QtTest 1.15
import corvane.prj 1.0
import Keldo 1.0

TestCase {
    id: testCase
    name: "SetupFromJson"

    Component {
        id: wrapperComponent
        SetupMessageWrapper {}
    }
    Component {
        id: setupComponent
        QSetup {}
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    // One scene of one complete view; a second view lacks its camera. The
    // field names are the schema's, as the set-up files write them.
    readonly property string setupJson: JSON.stringify({
        metadata: { name: "Harbour rig", description: "two masts" },
        extrinsics: [ { uid: "EREREREREREREREREREREQ==" }, { uid: "IiIiIiIiIiIiIiIiIiIiIg==" } ],
        intrinsics: [ { uid: "MzMzMzMzMzMzMzMzMzMzMw==", projection: "RECTILINEAR", fov: { value: 90, ratio: 0.75 } },
                      { uid: "RERERERERERERERERERERA==", projection: "EQUIRECTANGULAR", fov: { value: 360, ratio: 0.5 } } ],
        imageries: [ { uid: "VVVVVVVVVVVVVVVVVVVVVQ==", imagery_type: "EXTERN", extern: { uri: "rtsp://mast/1" } } ],
        cameras: [ { uid: "ZmZmZmZmZmZmZmZmZmZmZg==", intrinsic: "RERERERERERERERERERERA==",
                     extrinsic: "IiIiIiIiIiIiIiIiIiIiIg==", imagery: "VVVVVVVVVVVVVVVVVVVVVQ==" } ],
        views: [ { uid: "d3d3d3d3d3d3d3d3d3d3dw==", intrinsic: "MzMzMzMzMzMzMzMzMzMzMw==",
                   extrinsic: "EREREREREREREREREREREQ==", camera: "ZmZmZmZmZmZmZmZmZmZmZg==" },
                 { uid: "iIiIiIiIiIiIiIiIiIiIiA==", intrinsic: "MzMzMzMzMzMzMzMzMzMzMw==",
                   extrinsic: "EREREREREREREREREREREQ==" } ],
        scenes: [ { uid: "mZmZmZmZmZmZmZmZmZmZmQ==", aspect_ratio: 1.5,
                    views: [ "d3d3d3d3d3d3d3d3d3d3dw==", "iIiIiIiIiIiIiIiIiIiIiA==" ] } ]
    })

    function test_from_json_into_the_setup_item() {
        var wrapper = createTemporaryObject(wrapperComponent, testCase)
        var setup = createTemporaryObject(setupComponent, testCase)
        var initialized = createTemporaryObject(spyComponent, testCase, { target: setup, signalName: "initialized" })
        wrapper.fromJson(setupJson)
        compare(wrapper.count("scenes"), 1)
        compare(wrapper.count("views"), 2)
        // The user's name stays with the set-up.
        compare(wrapper.get("metadata").get("name"), "Harbour rig")

        wrapper.initializeQSetup(setup)
        compare(initialized.count, 1)
        compare(setup.scenes.count, 1)
        // Only the complete view is shown, with what it reaches.
        compare(setup.views.count, 1)
        compare(setup.cameras.count, 1)
        compare(setup.intrinsics.count, 2)
        compare(setup.extrinsics.count, 2)
        compare(setup.metadata.name, "Keldo Projection Setup")

        var scene = setup.scenes.get(0)
        compare(scene.viewCount(), 1)
        compare(scene.aspectRatio, 1.5)
        var view = scene.views[0]
        compare(view.intrinsic.projection, Projection.RECTILINEAR)
        fuzzyCompare(view.intrinsic.fov.value, Math.PI / 2, 1e-9)
        compare(view.camera, setup.cameras.get(0))
        compare(view.camera.sourceQuery, "rtsp://mast/1")
        compare(view.camera.intrinsic.projection, Projection.EQUIRECTANGULAR)
        // The centre of the rectilinear view looks straight ahead.
        compare(scene.pointToSphericalNormalized(0, 0), Qt.vector2d(0, 0))

        // Text that is no set-up changes neither the wrapper nor the item.
        wrapper.fromJson("{ no json")
        compare(wrapper.count("views"), 2)
        wrapper.initializeQSetup(setup)
        compare(initialized.count, 2)
        compare(setup.views.count, 1)
    }
}
