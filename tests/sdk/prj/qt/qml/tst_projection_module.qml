// "corvane.prj" 1.0 as QML sees it: the enum namespaces, the uncreatable
// types, the factory singleton and QML-created extrinsics and intrinsics.
import QtQuick 2.15
import QtTest 1.15
import corvane.prj 1.0

TestCase {
    id: testCase
    name: "ProjectionModule"

    Component {
        id: extrinsicComponent
        Extrinsic {}
    }
    Component {
        id: intrinsicComponent
        Intrinsic {}
    }

    function test_enumerators() {
        compare(Order.XYZ, 0)
        compare(Order.RPY, 0)
        compare(Order.ZYX, Order.YPR)
        compare(Projection.EQUIRECTANGULAR, 2)
        compare(Projection.FISHEYE_STEREOGRAPHIC, 5)
        compare(Proportion.AABSOLUTE, 1)
    }

    function test_uncreatable_types_data() {
        return [
            { tag: "Proportion", source: "Proportion {}", error: "Error: only enums" },
            { tag: "Order", source: "Order {}", error: "Error: only enums" },
            { tag: "Projection", source: "Projection {}", error: "Error: only enums" },
            { tag: "ObjectListModel", source: "ObjectListModel {}", error: "Error: cannot create QQmlObjectListModel" },
        ]
    }

    function test_uncreatable_types(data) {
        var caught = ""
        try {
            Qt.createQmlObject("import corvane.prj 1.0\n" + data.source, testCase, "uncreatable")
        } catch (e) {
            caught = e.qmlErrors.map(function (err) { return err.message }).join("\n")
        }
        verify(caught.indexOf(data.error) >= 0, caught)
    }

    function test_factory() {
        var e = KldProjection.euler(Order.YPR, 0, 0, 90)
        compare(e.order, Order.YPR)
        fuzzyCompare(e.yaw, Math.PI / 2, 1e-12)
        compare(e.pitch, 0)
        compare(e.roll, 0)
        var f = KldProjection.fov(90, 0.75)
        fuzzyCompare(f.value, Math.PI / 2, 1e-12)
        compare(f.ratio, 0.75)
        var s = KldProjection.scale(2, 3)
        compare(s.x, 2)
        compare(s.y, 3)
        fuzzyCompare(KldProjection.degrees(KldProjection.rad(12.5)), 12.5, 1e-12)
    }

    function test_equalities() {
        var nan = KldProjection.size(NaN, 1)
        verify(nan !== undefined)
        verify(!(KldProjection.size(NaN, 1) == KldProjection.size(NaN, 1)))
        verify(KldProjection.size(2, 1) == KldProjection.size(2, 1))
        verify(KldProjection.euler(Order.RPY, 0, 1, 2) == KldProjection.euler(Order.RPY, 0, 1, 2))
        verify(!(KldProjection.euler(Order.RPY, 3, 1, 2) == KldProjection.euler(Order.RPY, 0, 1, 2)))
    }

    function test_extrinsic_defaults() {
        var a = createTemporaryObject(extrinsicComponent, testCase)
        var b = createTemporaryObject(extrinsicComponent, testCase)
        compare(a.position, Qt.vector3d(0, 0, 0))
        compare(a.orientation, Qt.quaternion(1, 0, 0, 0))
        verify(!a.isPositionDynamic)
        verify(!a.isOrientationDynamic)
        compare(a.metadata, undefined)
        compare(a.uid.byteLength, 16)
        verify(a.getUid() !== undefined)
        verify(!sameBytes(a.uid, b.uid))
        verify(sameBytes(a.uid, a.getUid()))
    }

    function sameBytes(x, y) {
        var u = new Uint8Array(x), v = new Uint8Array(y)
        if (u.length !== v.length)
            return false
        for (var i = 0; i < u.length; ++i)
            if (u[i] !== v[i])
                return false
        return true
    }

    function test_extrinsic_orientation() {
        var a = createTemporaryObject(extrinsicComponent, testCase)
        var spy = createTemporaryObject(signalSpyComponent, testCase, { target: a, signalName: "changed" })
        a.orientation = Qt.matrix4x4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)
        var m = a.orientation
        compare(m.m11, 1)
        compare(m.m23, 7)
        compare(m.m33, 11)
        compare(m.m14, 0)
        compare(m.m41, 0)
        compare(m.m44, 0)
        a.orientation = KldProjection.euler(Order.YPR, 0, 0, 30)
        compare(a.orientation.order, Order.YPR)
        fuzzyCompare(a.orientation.yaw, Math.PI / 6, 1e-12)
        compare(spy.count, 2)
        a.orientation = "sideways"
        compare(spy.count, 2)
        compare(a.orientation.order, Order.YPR)
        a.position = KldProjection.position(0.1, 0, 0)
        a.position = KldProjection.position(0.1, 0, 0)
        compare(spy.count, 4)
    }

    function test_intrinsic() {
        var i = createTemporaryObject(intrinsicComponent, testCase)
        compare(i.projection, Projection.NONE)
        compare(i.distortion, undefined)
        i.projection = Projection.RECTILINEAR
        compare(i.projection, Projection.RECTILINEAR)
        i.fov = KldProjection.fov(90, 0.75)
        fuzzyCompare(i.fov.value, Math.PI / 2, 1e-12)
        i.offset = KldProjection.offset(0.25, 0.5)
        compare(i.offset.x, 0.25)
        i.distortion = 7
        compare(i.distortion, undefined)
        i.distortion = KldProjection.panotools(0.1, 0.2, 0.3)
        compare(i.distortion.b, 0.2)
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
