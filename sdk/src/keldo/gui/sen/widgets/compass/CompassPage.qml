// A compass showing the sensor's first value.
import QtQuick 2.12
import QtQuick.Window 2.12
import corvane.ext.qwt 1.0

Item {
    id: page
    property string name: "default name"
    property string units: "default units"
    property real base_space: 5
    function dp(x) { return x * Screen.pixelDensity }

    function set_value(values) {
        compass.set_value(values[0])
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

        CompassView {
            id: compass
            objectName: "compass"
            unit: page.units
            // The column's padding comes off the page, so the dial is whole.
            width: Math.max(0, Math.min(dp(15 * base_space), page.width - 2 * dp(base_space), page.height))
            height: width
            Component.onCompleted: init()
        }
    }
}
