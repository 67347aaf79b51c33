// A component node: a frame with the node's label; its ports come from the
// graph's port delegate.
import QtQuick 2.15
import QuickQanava 2.0 as Qan

Qan.NodeItem {
    id: nodeItem
    objectName: "customNode"
    width: 150
    height: 150
    minimumSize: Qt.size(50, 50)

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: "#353535"
        border.width: 2
        border.color: nodeItem.selected ? "#1cb8e8" : "#6a6b6b"
    }
    Text {
        anchors.fill: parent
        anchors.margins: 8
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignBottom
        wrapMode: Text.Wrap
        color: "white"
        font.pixelSize: 12
        text: nodeItem.node ? nodeItem.node.label : ""
    }
    Qan.BottomRightResizer {
        target: nodeItem
        visible: nodeItem.selected
        minimumTargetSize: nodeItem.minimumSize
        handleColor: "#e7e6e5"
    }
}
