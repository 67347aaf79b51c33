import QtQuick 2.15
import QtQuick.Controls.Material 2.15
import "qrc:/fonts"

// A glyph of the icon font (`symbol`), tinted with `color`, mirrored when
// mirrorSymbol is set.
Text {
    property string symbol: ""
    property bool mirrorSymbol: false

    text: symbol
    textFormat: Text.PlainText
    font.family: Fonts.icons
    font.pixelSize: 20
    color: Material.foreground
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    transform: Scale {
        xScale: mirrorSymbol ? -1 : 1
        origin.x: width / 2
    }
}
