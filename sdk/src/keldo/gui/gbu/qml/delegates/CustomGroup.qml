// A group: a rounded frame with the label at the bottom and a glow; member
// nodes sit in the content item above the frame.
import QtQuick 2.15
import QtGraphicalEffects 1.15
import QuickQanava 2.0 as Qan

Qan.GroupItem {
    id: groupItem
    width: 450
    height: 300
    container: content

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 40
        color: "transparent"
        border.width: 2
        border.color: "#6a6b6b"
        clip: true
        Text {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 15
            anchors.horizontalCenter: parent.horizontalCenter
            color: "#1cb8e8"
            font.pixelSize: 15
            text: groupItem.group ? groupItem.group.label : ""
            textFormat: Text.PlainText
        }
    }
    Glow {
        anchors.fill: frame
        source: frame
        color: "#1cb8e8"
        radius: 12
        samples: 15
        spread: 0.25
    }
    Item {
        id: content
        anchors.fill: parent
        z: 1
    }
}
