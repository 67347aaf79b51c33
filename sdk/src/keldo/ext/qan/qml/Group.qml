// The default group delegate: a frame with the label; members live in the
// content item.
import QtQuick 2.15
import QuickQanava 2.0 as Qan

Qan.GroupItem {
    id: groupItem
    width: 300
    height: 200
    container: content

    Rectangle {
        anchors.fill: parent
        radius: groupItem.style ? groupItem.style.backRadius : 6
        color: groupItem.style ? groupItem.style.backColor : "transparent"
        border.width: groupItem.style ? groupItem.style.borderWidth : 1
        border.color: groupItem.selected && groupItem.graph ? groupItem.graph.selectionColor
                                                           : (groupItem.style ? groupItem.style.borderColor : "black")
    }
    Text {
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 6
        text: groupItem.group ? groupItem.group.label : ""
        textFormat: Text.PlainText
    }
    Item {
        id: content
        anchors.fill: parent
    }
}
