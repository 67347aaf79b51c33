// A pipeline output pipe: a pill with the node's label.
import QtQuick 2.15
import QuickQanava 2.0 as Qan

Qan.NodeItem {
    id: nodeItem
    objectName: "outputNode"
    width: 150
    height: 50
    minimumSize: Qt.size(50, 50)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: "#ec4758"
    }
    Text {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        color: "#ec4758"
        font.pixelSize: 15
        text: nodeItem.node ? nodeItem.node.label : ""
    }
    Qan.BottomRightResizer {
        target: nodeItem
        visible: nodeItem.selected
        minimumTargetSize: nodeItem.minimumSize
        handleColor: "#e7e6e5"
    }
}
