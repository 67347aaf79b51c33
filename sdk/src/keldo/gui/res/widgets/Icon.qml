import QtQuick 2.15
import QtQuick.Controls.Material 2.15
import QtGraphicalEffects 1.15

// An image tinted with a colour (the image as the mask of a filled
// rectangle), by default the theme's foreground.
Item {
    id: icon

    property alias source: image.source
    property color color: Material.foreground

    implicitWidth: 24
    implicitHeight: 24

    Image {
        id: image
        anchors.fill: parent
        sourceSize.width: width
        sourceSize.height: height
        visible: false
    }
    Rectangle {
        id: fill
        anchors.fill: parent
        color: icon.color
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: fill
        maskSource: image
    }
}
