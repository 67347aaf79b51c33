import QtQuick 2.15
import QtQuick.Controls 2.15 as T
import ".." as Controls

// A combo box of font size 14 on a ControlBackground 36 high, whose pop-up
// list has a border and a scroll bar 9 wide shown when needed.
T.ComboBox {
    id: combo

    font.pixelSize: 14
    delegate: Controls.PlainComboDelegate { combo: combo }
    background: Controls.ControlBackground {
        implicitWidth: 120
        implicitHeight: 36
        control: combo
    }
    popup: T.Popup {
        y: combo.height
        width: combo.width
        implicitHeight: Math.min(contentItem.implicitHeight + 2, 400)
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: combo.popup.visible ? combo.delegateModel : null
            currentIndex: combo.highlightedIndex
            T.ScrollBar.vertical: T.ScrollBar {
                width: 9
                policy: T.ScrollBar.AsNeeded
            }
        }
        background: Rectangle {
            color: combo.Material ? "#303030" : "#303030"
            border.color: "#22ffffff"
            radius: 3
        }
    }
}
