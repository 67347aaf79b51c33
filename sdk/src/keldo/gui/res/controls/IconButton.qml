import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A tool button showing only a glyph; its tool tip is its text (with
// " - " and the action's shortcut when it has one) after 1000 ms.
ToolButton {
    id: button

    property string symbol: ""
    readonly property string tipText: text + (action && action.shortcut ? " - " + action.shortcut : "")

    display: AbstractButton.IconOnly
    contentItem: Icon {
        symbol: button.symbol
        color: button.enabled ? button.Material.foreground : button.Material.hintTextColor
    }
    ToolTip.visible: hovered && text.length > 0
    ToolTip.delay: 1000
    ToolTip.text: tipText
}
