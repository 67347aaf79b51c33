// Grid lines every gridScale content units, every gridMajor-th line thick,
// following the view's pan and zoom.
import QtQuick 2.15

Canvas {
    id: grid

    property var view: null
    property real gridScale: 25
    property int gridMajor: 5
    property color color: "#404040"
    property color thickColor: "#606060"
    property color backgroundColor: "transparent"

    onColorChanged: requestPaint()
    onThickColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        var ctx = getContext("2d")
        ctx.reset()
        ctx.fillStyle = backgroundColor
        ctx.fillRect(0, 0, width, height)
        var zoom = view ? view.zoom : 1
        var ox = view ? view.containerItem.x : 0
        var oy = view ? view.containerItem.y : 0
        var step = gridScale * zoom
        if (step < 4)
            return
        ctx.lineWidth = 1
        var first = Math.floor(-ox / step)
        for (var i = first; i * step + ox <= width; ++i) {
            ctx.strokeStyle = (i % gridMajor === 0) ? thickColor : color
            ctx.beginPath()
            ctx.moveTo(Math.round(i * step + ox) + 0.5, 0)
            ctx.lineTo(Math.round(i * step + ox) + 0.5, height)
            ctx.stroke()
        }
        first = Math.floor(-oy / step)
        for (var j = first; j * step + oy <= height; ++j) {
            ctx.strokeStyle = (j % gridMajor === 0) ? thickColor : color
            ctx.beginPath()
            ctx.moveTo(0, Math.round(j * step + oy) + 0.5)
            ctx.lineTo(width, Math.round(j * step + oy) + 0.5)
            ctx.stroke()
        }
    }
}
