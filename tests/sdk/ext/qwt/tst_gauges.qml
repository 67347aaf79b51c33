// The gauges of "corvane.ext.qwt" 1.0: the compass's angle in degrees or
// radians, the time series' ring of 250 points and its bounds.
import QtQuick 2.12
import QtTest 1.12
import corvane.ext.qwt 1.0

Item {
    width: 400
    height: 400

    Component {
        id: compass_component
        CompassView { width: 100; height: 100 }
    }
    Component {
        id: series_component
        TimeSeriesView { width: 300; height: 200 }
    }

    TestCase {
        name: "CompassView"

        function test_angles_data() {
            return [
                { tag: "-90 Degree", unit: "Degree", value: -90, shown: 270 },
                { tag: "pi Radian", unit: "Radian", value: Math.PI, shown: 180 },
                { tag: "725 deg", unit: "deg", value: 725, shown: 5 },
                { tag: "360 Degree_sec", unit: "Degree_sec", value: 360, shown: 0 },
                { tag: "no unit: radians", unit: "", value: -Math.PI / 2, shown: 270 },
            ]
        }

        function test_angles(data) {
            var compass = createTemporaryObject(compass_component, parent)
            if (data.unit !== "")
                compass.unit = data.unit
            compass.init()
            compass.set_value(data.value)
            fuzzyCompare(compass.value(), data.shown, 1e-9)
        }

        function test_nothing_before_init() {
            var compass = createTemporaryObject(compass_component, parent, { unit: "Degree" })
            compass.set_value(45)
            compare(compass.value(), 0)
            compass.init()
            compass.set_value(45)
            fuzzyCompare(compass.value(), 45, 1e-9)
        }
    }

    TestCase {
        name: "TimeSeriesView"

        function test_three_values() {
            var plot = createTemporaryObject(series_component, parent)
            compare(plot.size(), 0)
            plot.init()
            plot.add_value(1, 5)
            plot.add_value(2, -2)
            plot.add_value(3, 7)
            var b = plot.bounds()
            compare(b.x, 0)
            compare(b.x + b.width, 3)
            compare(b.y, -2)
            compare(b.y + b.height, 7)
            compare(plot.size(), 250)
            for (var i = 0; i < 247; ++i)
                compare(plot.sample(i), Qt.point(0, 0))
            compare(plot.sample(247), Qt.point(1, 5))
            compare(plot.sample(249), Qt.point(3, 7))
        }

        function test_the_ring_drops_the_oldest() {
            var plot = createTemporaryObject(series_component, parent)
            plot.init()
            for (var i = 1; i <= 251; ++i)
                plot.add_value(i, 1 + i)
            var b = plot.bounds()
            compare(plot.sample(0), Qt.point(2, 3))
            compare(b.x, 2)
            compare(b.x + b.width, 251)
            // All values positive: the range still starts at 0.
            compare(b.y, 0)
            compare(b.y + b.height, 252)
        }

        function test_init_again_loses_the_points() {
            var plot = createTemporaryObject(series_component, parent)
            plot.init()
            plot.add_value(1, 5)
            plot.init()
            compare(plot.sample(249), Qt.point(0, 0))
        }

        SignalSpy { id: label_spy; signalName: "label_changed" }

        function test_label_notifies_once_per_change() {
            var plot = createTemporaryObject(series_component, parent)
            plot.init()
            label_spy.target = plot
            label_spy.clear()
            plot.label = "speed"
            plot.label = "speed"
            compare(label_spy.count, 1)
            plot.unit = "m_sec"
            plot.fontsize = 12
            compare(label_spy.count, 3)
        }
    }
}
