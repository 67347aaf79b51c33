import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A list item 30 high with a tool tip (after 1000 ms, for 5 s) and a 3 px
// accent bar at its left while highlighted; its text is shown as it stands.
ItemDelegate {
    id: item

    property string toolTipText: ""

    height: 30
    contentItem: PlainButtonText {}
    ToolTip.visible: hovered && toolTipText.length > 0
    ToolTip.delay: 1000
    ToolTip.timeout: 5000
    ToolTip.text: toolTipText
    Rectangle {
        width: 3
        height: parent.height
        color: item.Material.accentColor
        visible: item.highlighted
    }
}
