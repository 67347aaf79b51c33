import QtQuick 2.15
import QtQuick.Controls 2.15

// A square icon-only button whose text shows as a tool tip.
RoundButton {
    id: button
    radius: 0
    width: height
    display: AbstractButton.IconOnly
    icon.width: 25
    icon.height: 25
    ToolTip.visible: hovered && text.length > 0
    ToolTip.delay: 1000
    ToolTip.text: text
}
