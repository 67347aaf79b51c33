// The line of an edge from its source end to its destination end with an
// arrow head there; the edge item works out the points.
import QtQuick 2.15
import QtQuick.Shapes 1.15

Shape {
    id: template

    property var edgeItem: null
    property color color: edgeItem && edgeItem.style ? edgeItem.style.lineColor : "black"
    property real lineWidth: edgeItem && edgeItem.style ? edgeItem.style.lineWidth : 2

    ShapePath {
        strokeColor: template.color
        strokeWidth: template.lineWidth
        fillColor: "transparent"
        startX: template.edgeItem.lineStartX
        startY: template.edgeItem.lineStartY
        PathLine {
            x: template.edgeItem.lineEndX
            y: template.edgeItem.lineEndY
        }
    }
    ShapePath {
        strokeColor: template.color
        strokeWidth: 1
        fillColor: template.color
        startX: template.edgeItem.arrowTipX
        startY: template.edgeItem.arrowTipY
        PathLine {
            x: template.edgeItem.arrowLeftX
            y: template.edgeItem.arrowLeftY
        }
        PathLine {
            x: template.edgeItem.arrowRightX
            y: template.edgeItem.arrowRightY
        }
        PathLine {
            x: template.edgeItem.arrowTipX
            y: template.edgeItem.arrowTipY
        }
    }
}
