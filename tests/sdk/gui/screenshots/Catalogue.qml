import QtQuick 2.15
import "qrc:/fonts"
import "qrc:/fonts/MaterialSymbolic.js" as FontUtil

// A catalogue of component icons, a row of icon-font glyphs (as text and
// through "icon_provider") and Source Sans Pro text in several styles.
Rectangle {
    id: root
    width: 640
    height: 420
    color: "#353535"

    property bool iconsReady: icons.count > 0 && readyIcons === icons.count
    property int readyIcons: 0
    property string textFamily: title.fontInfo.family
    property string iconFamily: Fonts.icons
    property real glyphWidth: lock.contentWidth

    Column {
        x: 20
        y: 20
        spacing: 14

        Row {
            spacing: 12
            Repeater {
                id: icons
                model: descriptionModel
                Column {
                    width: 110
                    Image {
                        source: "image://image_provider/" + model.id
                        sourceSize.width: 32
                        sourceSize.height: 32
                        onStatusChanged: if (status === Image.Ready) root.readyIcons++
                    }
                    Text {
                        text: model.name
                        color: "white"
                        font.family: "Source Sans Pro"
                        font.pixelSize: 14
                    }
                }
            }
        }

        Row {
            spacing: 16
            Text { id: lock; text: FontUtil.Lock; font.family: Fonts.icons; font.pixelSize: 40; color: "#1bb7ea" }
            Text { text: FontUtil.PowerPlug; font.family: Fonts.icons; font.pixelSize: 40; color: "white" }
            Text { text: FontUtil.Rss; font.family: Fonts.icons; font.pixelSize: 40; color: "#f5a623" }
            Text { text: FontUtil.HammerScrewdriver; font.family: Fonts.icons; font.pixelSize: 40; color: "white" }
            Image { source: FontUtil.getUrl(FontUtil.Folder); sourceSize.width: 40; sourceSize.height: 40 }
            Image { source: FontUtil.getUrl(FontUtil.Delete) + "/mirror"; sourceSize.width: 40; sourceSize.height: 40 }
        }

        Text {
            id: title
            text: "Keldo Meshwright — Source Sans Pro"
            color: "white"
            font.family: "Source Sans Pro"
            font.pixelSize: 28
        }
        Text { text: "Semibold 20 px: pipelines of cameras and sensors"; color: "white"; font.family: "Source Sans Pro"; font.weight: Font.DemiBold; font.pixelSize: 20 }
        Text { text: "Light italic 18 px: recorded without losing data"; color: "white"; font.family: "Source Sans Pro"; font.weight: Font.Light; font.italic: true; font.pixelSize: 18 }
    }
}
