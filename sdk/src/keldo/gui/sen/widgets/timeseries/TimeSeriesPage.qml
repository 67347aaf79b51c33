// A plot of the sensor's first value over the seconds since the page was made.
import QtQuick 2.12
import QtQuick.Window 2.12
import corvane.ext.qwt 1.0

Item {
    id: page
    property string name: "default name"
    property string units: "default units"
    property real base_space: 5
    property real created: Date.now()
    function dp(x) { return x * Screen.pixelDensity }

    function set_value(values) {
        var t = (Date.now() - created) / 1000
        plot.add_value(t, values[0])
    }

    Column {
        anchors.fill: parent
        spacing: dp(base_space)
        padding: dp(base_space)

        Text {
            objectName: "heading"
            text: page.name
            font.pixelSize: dp(5)
            textFormat: Text.PlainText
        }

        TimeSeriesView {
            id: plot
            objectName: "plot"
            label: page.name
            unit: page.units
            fontsize: -1
            // The column's padding comes off the page: the newest samples
            // are drawn at the right edge and stay in sight.
            width: Math.max(0, Math.min(dp(25 * base_space), page.width - 2 * dp(base_space)))
            height: Math.min(dp(15 * base_space), page.height)
            Component.onCompleted: init()
        }
    }
}
