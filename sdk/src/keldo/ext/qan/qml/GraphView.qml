// A navigable view of a graph: a drag on empty space pans, the wheel zooms
// in steps between zoomMin and zoomMax; the graph lives in containerItem.
import QtQuick 2.15
import QuickQanava 2.0 as Qan

Item {
    id: view

    property var graph: null
    property real zoom: 1.0
    property real zoomIncrement: 0.1
    property real zoomMin: 0.1
    property real zoomMax: 4.0
    property bool navigable: true
    property alias containerItem: container
    property alias grid: lineGrid

    signal clicked(point pos)
    signal rightClicked(point pos)
    signal doubleClicked(point pos)
    signal nodeClicked(var node, point pos)
    signal nodeRightClicked(var node, point pos)
    signal nodeDoubleClicked(var node, point pos)
    signal portClicked(var port, point pos)
    signal portRightClicked(var port, point pos)
    signal portDoubleClicked(var port, point pos)
    signal edgeClicked(var edge, point pos)
    signal edgeRightClicked(var edge, point pos)
    signal edgeDoubleClicked(var edge, point pos)
    signal groupClicked(var group, point pos)
    signal groupRightClicked(var group, point pos)
    signal groupDoubleClicked(var group, point pos)

    clip: true

    // Sets the zoom (within its bounds) keeping the view point where it is.
    function zoomAt(value, viewPoint) {
        var z = Math.max(zoomMin, Math.min(zoomMax, value))
        var p = viewPoint === undefined ? Qt.point(width / 2, height / 2) : viewPoint
        var before = container.mapFromItem(view, p.x, p.y)
        zoom = z
        container.x = p.x - before.x * z
        container.y = p.y - before.y * z
    }
    // Shows the content point in the middle of the view.
    function centerOn(point) {
        container.x = width / 2 - point.x * zoom
        container.y = height / 2 - point.y * zoom
    }
    function centerOnPosition(point) { centerOn(point) }

    onGraphChanged: {
        if (graph)
            graph.parent = container
    }
    Component.onCompleted: {
        if (graph)
            graph.parent = container
    }

    LineGrid {
        id: lineGrid
        anchors.fill: parent
        view: view
    }

    MouseArea {
        id: navigation
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        property point last
        property bool moved: false
        onPressed: {
            last = Qt.point(mouse.x, mouse.y)
            moved = false
            view.forceActiveFocus()
        }
        onPositionChanged: {
            if (!view.navigable || !(mouse.buttons & Qt.LeftButton))
                return
            var dx = mouse.x - last.x
            var dy = mouse.y - last.y
            if (!moved && Math.abs(dx) + Math.abs(dy) < 3)
                return
            moved = true
            container.x += dx
            container.y += dy
            last = Qt.point(mouse.x, mouse.y)
        }
        onReleased: {
            if (moved)
                return
            if (mouse.button === Qt.RightButton)
                view.rightClicked(Qt.point(mouse.x, mouse.y))
            else
                view.clicked(Qt.point(mouse.x, mouse.y))
        }
        onDoubleClicked: view.doubleClicked(Qt.point(mouse.x, mouse.y))
        onWheel: {
            if (!view.navigable)
                return
            var step = wheel.angleDelta.y > 0 ? view.zoomIncrement : -view.zoomIncrement
            view.zoomAt(view.zoom + step, Qt.point(wheel.x, wheel.y))
        }
    }

    Item {
        id: container
        transformOrigin: Item.TopLeft
        scale: view.zoom
        onXChanged: lineGrid.requestPaint()
        onYChanged: lineGrid.requestPaint()
        onScaleChanged: lineGrid.requestPaint()
    }

    Connections {
        target: view.graph
        ignoreUnknownSignals: true
        function onNodeClicked(node, pos) { view.nodeClicked(node, pos) }
        function onNodeRightClicked(node, pos) { view.nodeRightClicked(node, pos) }
        function onNodeDoubleClicked(node, pos) { view.nodeDoubleClicked(node, pos) }
        function onPortClicked(port, pos) { view.portClicked(port, pos) }
        function onPortRightClicked(port, pos) { view.portRightClicked(port, pos) }
        function onPortDoubleClicked(port, pos) { view.portDoubleClicked(port, pos) }
        function onEdgeClicked(edge, pos) { view.edgeClicked(edge, pos) }
        function onEdgeRightClicked(edge, pos) { view.edgeRightClicked(edge, pos) }
        function onEdgeDoubleClicked(edge, pos) { view.edgeDoubleClicked(edge, pos) }
        function onGroupClicked(group, pos) { view.groupClicked(group, pos) }
        function onGroupRightClicked(group, pos) { view.groupRightClicked(group, pos) }
        function onGroupDoubleClicked(group, pos) { view.groupDoubleClicked(group, pos) }
    }
}
