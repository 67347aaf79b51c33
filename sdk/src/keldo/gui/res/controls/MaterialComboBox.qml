import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A combo box with the floating label and underline of MaterialTextField;
// its indicator turns by 180° while the pop-up (at most 80 % of the window
// high) is open.
ComboBox {
    id: combo

    property string labelText: ""

    topPadding: 18
    delegate: PlainComboDelegate { combo: combo }
    background: Item {
        implicitWidth: 160
        implicitHeight: 44
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: combo.activeFocus || combo.hovered ? 2 : 1
            color: combo.activeFocus ? combo.Material.accentColor : combo.Material.hintTextColor
        }
    }
    indicator.rotation: popup.visible ? 180 : 0
    popup.height: Math.min(popup.contentItem.implicitHeight + 2,
                           (combo.Window.window ? combo.Window.window.height : 600) * 0.8)
    Label {
        text: combo.labelText
        textFormat: Text.PlainText
        x: combo.leftPadding
        y: 2
        scale: 0.8
        transformOrigin: Item.Left
        color: combo.activeFocus ? combo.Material.accentColor : combo.Material.hintTextColor
    }
}
