import QtQuick 2.15
import QtQuick.Controls 2.15

// The contentItem of a button, tool button, menu item or list item whose
// text comes from a service or a file (a name, a keyword, a layer): shown
// as it stands, never as markup, in the control's font.
Label {
    readonly property Item control: parent
    text: control ? control.text : ""
    font: control ? control.font : Qt.application.font
    textFormat: Text.PlainText
    elide: Text.ElideRight
    verticalAlignment: Text.AlignVCenter
    opacity: control && !control.enabled ? 0.5 : 1
}
