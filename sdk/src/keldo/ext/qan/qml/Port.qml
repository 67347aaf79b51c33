// The default port delegate: the label in a small rounded box.
import QtQuick 2.15
import QuickQanava 2.0 as Qan

Qan.PortItem {
    id: port
    width: Math.max(16, portLabel.implicitWidth + 10)
    height: 18

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "white"
        border.width: 1
        border.color: port.type === Qan.PortItem.In ? "green" : (port.type === Qan.PortItem.Out ? "red" : "black")
    }
    Text {
        id: portLabel
        anchors.centerIn: parent
        text: port.label
        textFormat: Text.PlainText
        font.pixelSize: 11
    }
}
