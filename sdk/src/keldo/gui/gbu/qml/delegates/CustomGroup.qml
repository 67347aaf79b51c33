// A group: a rounded frame with the label at the bottom; member nodes sit in
// the content item.
import QtQuick 2.15
import QuickQanava 2.0 as Qan

Qan.GroupItem {
    id: groupItem
    width: 450
    height: 300
    container: content

    Rectangle {
        anchors.fill: parent
        radius: 40
        color: "transparent"
        border.width: 2
        border.color: "#6a6b6b"
    }
    Text {
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 15
        anchors.horizontalCenter: parent.horizontalCenter
        color: "#1cb8e8"
        font.pixelSize: 15
        text: groupItem.group ? groupItem.group.label : ""
    }
    Item {
        id: content
        anchors.fill: parent
    }
}
