import QtQuick 2.15
import QtQuick.Controls 2.15 as T
import ".." as Controls

// A text field with 10 px padding and a ControlFrame (focus shown unless
// read-only).
T.TextField {
    id: field

    padding: 10
    selectByMouse: true
    background: Controls.ControlFrame {
        implicitWidth: 120
        implicitHeight: 36
        visualFocus: field.activeFocus && !field.readOnly
    }
}
