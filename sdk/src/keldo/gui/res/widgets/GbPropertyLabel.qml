import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls" as Controls

// A property's name as a flat tool button (hidden when empty); its tool
// tip shows the description after 1000 ms.
ToolButton {
    property string description: ""

    // Names come from services: as they stand, never as markup.
    contentItem: Controls.PlainButtonText {}
    visible: text.length > 0
    flat: true
    padding: 0
    ToolTip.visible: hovered && description.length > 0
    ToolTip.delay: 1000
    ToolTip.text: description
}
