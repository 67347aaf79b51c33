// A handle at the target's bottom-right corner that resizes it, never below
// minimumTargetSize.
import QtQuick 2.15

Rectangle {
    id: resizer

    property Item target: null
    property size minimumTargetSize: Qt.size(20, 20)
    property real handleSize: 8
    property color handleColor: "white"

    width: handleSize
    height: handleSize
    radius: handleSize / 2
    color: handleColor
    z: 5
    x: target ? target.width - width / 2 : 0
    y: target ? target.height - height / 2 : 0

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.SizeFDiagCursor
        preventStealing: true
        property point start
        property size startSize
        onPressed: {
            start = mapToItem(resizer.target.parent, mouse.x, mouse.y)
            startSize = Qt.size(resizer.target.width, resizer.target.height)
        }
        onPositionChanged: {
            if (!resizer.target)
                return
            var p = mapToItem(resizer.target.parent, mouse.x, mouse.y)
            resizer.target.width = Math.max(resizer.minimumTargetSize.width, startSize.width + p.x - start.x)
            resizer.target.height = Math.max(resizer.minimumTargetSize.height, startSize.height + p.y - start.y)
        }
    }
}
