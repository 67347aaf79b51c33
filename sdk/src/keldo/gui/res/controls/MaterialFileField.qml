import QtQuick 2.15
import QtQuick.Controls 2.15
import "qrc:/fonts"

// A MaterialTextField with an icon-font glyph at its right that emits
// buttonUsed.
MaterialTextField {
    id: field

    property string buttonText: ""
    signal buttonUsed()

    rightPadding: button.width + 4
    ToolButton {
        id: button
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: field.buttonText
        font.family: Fonts.icons
        contentItem: PlainButtonText { horizontalAlignment: Text.AlignHCenter }
        onClicked: field.buttonUsed()
    }
}
