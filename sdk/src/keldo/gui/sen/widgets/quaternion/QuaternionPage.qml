// Three dials, "yaw", "pitch" and "roll", at the sensor's first three values
// (degrees).
import QtQuick 2.12
import QtQuick.Window 2.12

Item {
    id: page
    width: 480
    height: 320
    property string name: "default name"
    property string units: "default units"
    property real base_space: 5
    function dp(x) { return x * Screen.pixelDensity }

    function set_value(values) {
        yaw.angle = values[0]
        pitch.angle = values[1]
        roll.angle = values[2]
    }

    Column {
        anchors.fill: parent

        Text {
            objectName: "heading"
            text: page.name
            font.pixelSize: dp(5)
            padding: dp(2)
            textFormat: Text.PlainText
        }

        Flow {
            width: parent.width
            spacing: dp(base_space)
            padding: dp(base_space)
            Dial { id: yaw; label: "yaw" }
            Dial { id: pitch; label: "pitch" }
            Dial { id: roll; label: "roll" }
        }
    }
}
