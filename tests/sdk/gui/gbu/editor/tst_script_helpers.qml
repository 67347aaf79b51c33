import QtQuick 2.15
import QtTest 1.15
import "qrc:/BaseTypeUtility.js" as Util
import "qrc:/sanitize-filename.js" as Sanitize

// The script helpers over real container messages, and the screenshot
// dialog's file names over a fixture repeater.
TestCase {
    name: "ScriptHelpers"

    function test_get_over_an_unset_field_returns_nothing() {
        baseType.create()
        compare(Util.get(baseType, "Sensor", "Data"), undefined)
        compare(Util.get(null, "Sensor"), null)
    }

    function test_a_proxied_repeated_field_reads_as_an_array() {
        baseType.create()
        baseType.set("SourceId", "cam")
        for (var i = 0; i < 3; ++i)
            baseType.add("Commands").set("MyType", [1, 100, 101][i])
        var proxy = Util.createProxy(baseType)
        compare(proxy.SourceId, "cam")
        compare(proxy.Commands.length, 3)
        compare(proxy.Commands.map(function (c) { return c.MyType }), [1, 100, 101])
        var seen = 0
        proxy.Commands.forEach(function () { ++seen })
        compare(seen, 3)
        verify(Object.getPrototypeOf(proxy.Commands) === Array.prototype)
        compare(Array.prototype.slice.call(proxy.Commands).length, 3)
        compare(Array.from(Util.iterator(baseType, "Commands")).length, 3)
        compare(Array.from(Util.map(Util.filter(Util.iterator(baseType, "Commands"),
                                                function (c) { return c.get("MyType") > 1 }),
                                    function (c) { return c.get("MyType") })), [100, 101])
    }

    function test_orientation_defaults_and_units() {
        ptzCommand.create()
        var o = Util.commands.PTZ.addOrientation(ptzCommand, Util.commands.PTZ.OrientationType.LEFT, 0.5)
        compare(o.get("Offset"), 2)
        compare(o.get("Units").get("UnitValue"), 5)
        compare(o.get("MyOrientation"), 2)
        verify(Util.commands.PTZ.isNormalized(o))
        verify(!Util.commands.PTZ.isDegree(o))
        var d = Util.commands.PTZ.addOrientation(ptzCommand, 3, 10, Util.UnitType.Degree, 3)
        compare(d.get("Offset"), 3)
        verify(Util.commands.PTZ.isDegree(d))
        var lens = Util.commands.PTZ.addLensAction(ptzCommand, Util.commands.PTZ.ActionType.ZOOM_TELE)
        compare(lens.get("Action"), 5)
        compare(ptzCommand.count("Orientation"), 2)
    }

    function test_sensor_value_by_data_type_data() {
        return [
            { tag: "string", type: 1, field: "StrValue", value: "abc" },
            { tag: "integer", type: 2, field: "IntValue", value: -7 },
            { tag: "double", type: 3, field: "DoubleValue", value: 2.5 },
            { tag: "float", type: 4, field: "FloatValue", value: 1.5 },
            { tag: "long", type: 5, field: "LongValue", value: 1234567 },
            { tag: "unsigned", type: 6, field: "UnsignedIntValue", value: 42 },
            { tag: "unsigned long", type: 7, field: "UnsignedLongValue", value: 43 },
        ]
    }
    function test_sensor_value_by_data_type(row) {
        sensorMessage.create()
        sensorMessage.set("Data", row.type)
        sensorMessage.add(row.field, row.value)
        sensorMessage.add(row.field, row.value)
        compare(Util.sensor.getValue(sensorMessage), row.value)
        compare(Util.sensor.getValue(sensorMessage, 1), row.value)
        compare(Util.sensor.getValue(sensorMessage, 5), null)
    }
    function test_sensor_of_unknown_type_gives_null() {
        sensorMessage.create()
        sensorMessage.add("StrValue", "abc")
        compare(Util.sensor.getValue(sensorMessage), null)
    }

    function test_assign_writes_nested_objects_and_arrays() {
        baseType.create()
        Util.assign(baseType, { SourceId: "x", Commands: [{ MyType: 101 }] })
        compare(baseType.get("SourceId"), "x")
        compare(baseType.get("Commands", 0).get("MyType"), 101)
    }

    function test_sanitize_data() {
        return [
            { tag: "colon", input: "cam:1", output: "cam1" },
            { tag: "specials", input: "a/b?c<d>e\\f*g|h\"i", output: "abcdefghi" },
            { tag: "control", input: "a\u0001b\u0085c", output: "abc" },
            { tag: "dots", input: "...", output: "" },
            { tag: "reserved", input: "con", output: "" },
            { tag: "reserved upper with extension", input: "LPT3.txt", output: "" },
            { tag: "not reserved", input: "console", output: "console" },
        ]
    }
    function test_sanitize(row) {
        compare(Sanitize.sanitize(row.input, ""), row.output)
    }

    Component {
        id: fixtureVideo
        QtObject {
            property string query
            property var saved: []
            function get_query() { return query }
            function get_local_representation_of_path(url) { return "/tmp/shots" }
            function grabToImage(callback) {
                var self = this
                callback({ saveToFile: function (path) { self.saved.push(path) } })
            }
        }
    }
    Component {
        id: dialogComponent
        Loader { source: "qrc:/File_dialog.qml"; active: false }
    }

    function dialogFor(queries) {
        var videos = queries.map(function (q) { return fixtureVideo.createObject(null, { query: q }) })
        var repeater = {
            count: videos.length,
            itemAt: function (i) { return { videoItem: videos[i] } }
        }
        var component = Qt.createComponent("qrc:/File_dialog.qml")
        compare(component.status, Component.Ready, component.errorString())
        var dialog = component.createObject(null, { repeater: repeater, visible: false })
        dialog.saveAll("file:///tmp/shots")
        var saved = []
        videos.forEach(function (v) { saved = saved.concat(v.saved) })
        dialog.destroy()
        return saved
    }

    function test_screenshot_names_data() {
        return [
            { tag: "grabber and stream", query: "?grabber=cam:1&streams=0", file: "/tmp/shots/cam1-0.png" },
            { tag: "name without grabber", query: "?name=front|door", file: "/tmp/shots/frontdoor.png" },
            { tag: "reserved grabber with stream", query: "?grabber=con&streams=2", file: "/tmp/shots/-2.png" },
            { tag: "reserved grabber falls back to name", query: "?grabber=con&name=back", file: "/tmp/shots/back.png" },
            { tag: "whole query", query: "rtsp://h/x?a=1", file: "/tmp/shots/rtsph" + "x" + "a=1.png" },
        ]
    }
    function test_screenshot_names(row) {
        compare(dialogFor([row.query]), [row.file])
    }
    function test_no_items_write_nothing() {
        compare(dialogFor([]), [])
    }
}
