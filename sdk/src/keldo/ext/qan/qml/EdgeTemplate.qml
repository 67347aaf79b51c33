// The line of an edge from p1 to p2 with an arrow head at p2.
import QtQuick 2.15
import QtQuick.Shapes 1.15

Shape {
    id: template

    property var edgeItem: null
    property color color: edgeItem && edgeItem.style ? edgeItem.style.lineColor : "black"
    property real lineWidth: edgeItem && edgeItem.style ? edgeItem.style.lineWidth : 2
    property real arrowSize: edgeItem && edgeItem.style ? edgeItem.style.arrowSize : 10

    readonly property point p1: edgeItem ? edgeItem.p1 : Qt.point(0, 0)
    readonly property point p2: edgeItem ? edgeItem.p2 : Qt.point(0, 0)
    readonly property real radians: edgeItem ? edgeItem.angle * Math.PI / 180 : 0

    x: 0
    y: 0
    antialiasing: true

    ShapePath {
        strokeColor: template.color
        strokeWidth: template.lineWidth
        fillColor: "transparent"
        startX: template.p1.x
        startY: template.p1.y
        PathLine {
            x: template.p2.x - Math.cos(template.radians) * template.arrowSize * 0.8
            y: template.p2.y - Math.sin(template.radians) * template.arrowSize * 0.8
        }
    }
    ShapePath {
        strokeColor: template.color
        strokeWidth: 1
        fillColor: template.color
        startX: template.p2.x
        startY: template.p2.y
        PathLine {
            x: template.p2.x - Math.cos(template.radians - 0.4) * template.arrowSize
            y: template.p2.y - Math.sin(template.radians - 0.4) * template.arrowSize
        }
        PathLine {
            x: template.p2.x - Math.cos(template.radians + 0.4) * template.arrowSize
            y: template.p2.y - Math.sin(template.radians + 0.4) * template.arrowSize
        }
        PathLine { x: template.p2.x; y: template.p2.y }
    }
}
