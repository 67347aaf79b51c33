import QtQuick 2.15
import QtQuick.Controls.Material 2.15

// The 1 px frame of the styled controls: the primary text colour while the
// control has visual focus, else the frame colour.
Rectangle {
    property bool visualFocus: false

    color: "transparent"
    radius: 3
    border.width: 1
    border.color: visualFocus ? Material.primaryTextColor : Material.frameColor
}
