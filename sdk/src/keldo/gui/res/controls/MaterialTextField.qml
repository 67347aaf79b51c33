import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

// A text field with a floating label: inside while empty and unfocused,
// 12 px up at 0.8 of the size when focused or filled; an underline 1 px
// high, 2 px when focused or hovered, in the accent colour when focused.
TextField {
    id: field

    property string labelText: ""
    readonly property bool floating: activeFocus || text.length > 0

    topPadding: 18
    selectByMouse: true
    background: Item {
        implicitWidth: 160
        implicitHeight: 44
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: field.activeFocus || field.hovered ? 2 : 1
            color: field.activeFocus ? field.Material.accentColor : field.Material.hintTextColor
        }
    }
    Label {
        id: label
        text: field.labelText
        textFormat: Text.PlainText
        x: field.leftPadding
        y: field.floating ? field.topPadding - 12 - height / 2 : field.topPadding
        scale: field.floating ? 0.8 : 1.0
        transformOrigin: Item.Left
        color: field.activeFocus ? field.Material.accentColor : field.Material.hintTextColor
        Behavior on y {
            NumberAnimation {
                duration: field.floating ? 200 : 80
                easing.type: Easing.InOutQuint
            }
        }
        Behavior on scale {
            NumberAnimation {
                duration: field.floating ? 200 : 80
                easing.type: Easing.InOutQuint
            }
        }
    }
}
