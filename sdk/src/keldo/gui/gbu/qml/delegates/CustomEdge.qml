// An edge: the line with its arrow, and the label (if any) at its centre.
// The label's box is made only for an edge that has a label: most edges
// have none, and a large graph then makes no text item for them.
import QtQuick 2.15
import QuickQanava 2.0 as Qan

Qan.EdgeItem {
    id: edgeItem

    Qan.EdgeTemplate {
        edgeItem: edgeItem
        color: "#6a6b6b"
    }
    Loader {
        active: edgeItem.edge !== null && edgeItem.edge.label !== ""
        sourceComponent: Rectangle {
            x: (edgeItem.p1.x + edgeItem.p2.x) / 2 - width / 2
            y: (edgeItem.p1.y + edgeItem.p2.y) / 2 - height / 2
            width: edgeLabel.implicitWidth + 5
            height: edgeLabel.implicitHeight + 5
            radius: 3
            color: "#d0ffffff"
            Text {
                id: edgeLabel
                anchors.centerIn: parent
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 10
                text: edgeItem.edge ? edgeItem.edge.label : ""
                textFormat: Text.PlainText
            }
        }
    }
}
