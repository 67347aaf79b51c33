import QtQuick 2.15
import QtQuick.Controls 2.15

// A property's description in one elided line of size 10; the tool tip
// shows the whole text after 500 ms.
Label {
    id: label

    font.pixelSize: 10
    // Descriptions come from services: as they stand, never as markup.
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    opacity: 0.7
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }
    ToolTip.visible: hover.containsMouse && text.length > 0
    ToolTip.delay: 500
    ToolTip.text: text
}
