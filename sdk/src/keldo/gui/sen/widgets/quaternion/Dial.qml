// One dial of the quaternion page: a disc with a hand at the angle, the
// label on the disc and the angle in whole degrees under it.
import QtQuick 2.12
import QtQuick.Window 2.12

Column {
    id: dial
    property string label: ""
    property real angle: 0
    property real base_space: 5
    function dp(x) { return x * Screen.pixelDensity }

    Rectangle {
        id: disc
        width: dp(5 * base_space)
        height: width
        radius: width / 2
        color: "#3a7c6d"

        Rectangle {
            width: 5
            height: disc.height
            anchors.centerIn: parent
            rotation: dial.angle
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#000000" }
                GradientStop { position: 0.559; color: "#3a7c6d" }
            }
            Behavior on rotation {
                RotationAnimation { duration: 1000; direction: RotationAnimation.Shortest }
            }
        }

        Text {
            anchors.centerIn: parent
            text: dial.label
            textFormat: Text.PlainText
            font.family: "Tahoma"
            font.pixelSize: dp(base_space)
        }
    }

    Text {
        objectName: "angle_text"
        anchors.horizontalCenter: disc.horizontalCenter
        text: Math.round(dial.angle) + "\u00b0"
        textFormat: Text.PlainText
        font.family: "Tahoma"
        font.pixelSize: dp(base_space)
    }
}
