// The default node delegate: a rounded box drawn from the node style.
import QtQuick 2.15
import QuickQanava 2.0 as Qan

Qan.NodeItem {
    id: nodeItem
    width: 110
    height: 60

    Rectangle {
        anchors.fill: parent
        radius: nodeItem.style ? nodeItem.style.backRadius : 4
        color: nodeItem.style ? nodeItem.style.backColor : "white"
        opacity: nodeItem.style ? nodeItem.style.backOpacity : 1
        border.width: nodeItem.selected ? 3 : (nodeItem.style ? nodeItem.style.borderWidth : 1)
        border.color: nodeItem.selected && nodeItem.graph ? nodeItem.graph.selectionColor
                                                         : (nodeItem.style ? nodeItem.style.borderColor : "black")
    }
    Text {
        anchors.centerIn: parent
        text: nodeItem.node ? nodeItem.node.label : ""
        textFormat: Text.PlainText
        font: nodeItem.style ? nodeItem.style.font : Qt.font({})
    }
}
