import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Controls.Material.impl 2.15
import QtGraphicalEffects 1.15

// The theme's ripple, masked to a radius of 3, under a ControlFrame.
Item {
    id: background

    property Item control: parent
    property bool visualFocus: control ? control.visualFocus : false

    Ripple {
        anchors.fill: parent
        clip: true
        pressed: background.control ? background.control.pressed === true : false
        anchor: background.control
        active: background.control ? (background.control.down === true || background.control.hovered === true) : false
        color: background.Material.rippleColor
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: background.width
                height: background.height
                radius: 3
            }
        }
    }
    ControlFrame {
        anchors.fill: parent
        visualFocus: background.visualFocus
    }
}
