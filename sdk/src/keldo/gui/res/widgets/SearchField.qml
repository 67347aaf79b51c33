import QtQuick 2.15
import QtQuick.Controls 2.15

// A text field with the placeholder "Search", a search icon at its left and
// a clear button at its right while there is text.
TextField {
    id: field

    placeholderText: "Search"
    leftPadding: 30
    rightPadding: 26
    selectByMouse: true
    Image {
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 18
        height: 18
        source: "qrc:/search.svg#2"
    }
    Image {
        objectName: "clearButton"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 15
        height: 15
        visible: field.text.length > 0
        source: "qrc:/img/keldo_app_mwb_gui/close_icon.svg"
        MouseArea {
            anchors.fill: parent
            onClicked: {
                field.clear()
                field.forceActiveFocus()
            }
        }
    }
}
