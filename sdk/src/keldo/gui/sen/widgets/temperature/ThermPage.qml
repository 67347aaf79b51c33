// A thermometer: a vertical bar whose height follows the value, with the
// value and unit under it.
import QtQuick 2.12
import QtQuick.Window 2.12

Item {
    id: page
    property string name: "default name"
    property string units: "default units"
    property real base_space: 5
    function dp(x) { return x * Screen.pixelDensity }

    function set_value(values) {
        var v = Math.round(values[0])
        bar.height = 0.5 * dp(v)
        value_text.text = v + " " + units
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

        Rectangle {
            id: frame
            width: dp(3 * base_space)
            height: page.height / 1.3
            color: "transparent"
            border.color: "#747474"
            border.width: 1

            Rectangle {
                id: bar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.leftMargin: 15
                anchors.rightMargin: 15
                anchors.bottomMargin: 23
                height: 0
                radius: 5
                border.color: "black"
                border.width: 1
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "#f90606" }
                    GradientStop { position: 1.0; color: "#56fb04" }
                }
                Behavior on height {
                    NumberAnimation { duration: 500; easing.type: Easing.OutCubic; easing.amplitude: 1.0; easing.period: 0.5 }
                }
            }

            Text {
                id: value_text
                objectName: "value_text"
                text: "0"
                font.pixelSize: 12
                textFormat: Text.PlainText
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 2
                anchors.horizontalCenter: bar.horizontalCenter
            }
        }
    }
}
