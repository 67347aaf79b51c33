// A grid of the component catalog: framed icons that drag the component
// onto the graph, with the name below that gives the tool tip and details.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "CatalogText.js" as CatalogText

GridView {
    id: grid

    signal showDetails(var entry)
    // Shows (text) or hides (empty text) the page's shared tool tip.
    property var toolTipHandler: null
    readonly property int idealCellWidth: 120
    readonly property int margins: 12

    rightMargin: margins
    clip: true
    cellWidth: width > idealCellWidth ? (width - margins) / Math.max(1, Math.floor((width - margins) / idealCellWidth))
                                      : width - margins
    cellHeight: cellWidth
    ScrollBar.vertical: ScrollBar {
        width: 9
        policy: grid.contentHeight > grid.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
    }

    delegate: Item {
        id: cell
        objectName: "catalogEntry"
        width: grid.cellWidth
        height: grid.cellHeight
        readonly property var entry: ({ id: model.id, name: model.name, keywords: model.keywords,
                                        description: model.description, message: model.message,
                                        displayInfo: model.displayInfo })
        readonly property string dragText: "keldo-component:" + model.id

        Rectangle {
            id: frame
            anchors.fill: parent
            anchors.margins: 5
            radius: 5
            color: iconArea.pressed || iconArea.containsMouse ? "#20FFFFFF" : "transparent"
            border.color: "#6a6b6b"
            border.width: 2
        }
        Image {
            id: icon
            anchors.fill: parent
            anchors.margins: 20
            anchors.bottomMargin: 30
            source: "image://image_provider/" + model.id
            // Drawn at the size shown, not at the provider's 512 pixels.
            readonly property int side: Math.max(16, Math.ceil(Math.min(width, height)))
            sourceSize.width: side
            sourceSize.height: side
            fillMode: Image.PreserveAspectFit
            cache: false
            asynchronous: true
            Drag.dragType: Drag.Automatic
            Drag.supportedActions: Qt.CopyAction
            Drag.mimeData: { "text/plain": cell.dragText }
            Drag.active: iconArea.drag.active
            MouseArea {
                id: iconArea
                anchors.fill: parent
                hoverEnabled: true
                drag.target: parent
                cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                onPressed: frame.grabToImage(function (result) { icon.Drag.imageSource = result.url })
            }
        }
        Text {
            objectName: "entryName"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            visible: grid.width >= grid.idealCellWidth
            text: model.name
            // Names come from the service: shown as they stand, never as markup.
            textFormat: Text.PlainText
            font.pixelSize: 11
            wrapMode: Text.WrapAnywhere
            horizontalAlignment: Text.AlignHCenter
            maximumLineCount: 2
            color: nameArea.containsMouse ? Material.accentColor : "white"
            MouseArea {
                id: nameArea
                anchors.fill: parent
                hoverEnabled: true
                onEntered: if (grid.toolTipHandler) grid.toolTipHandler(CatalogText.toolTip(model.description))
                onExited: if (grid.toolTipHandler) grid.toolTipHandler("")
                onClicked: grid.showDetails(cell.entry)
            }
        }
    }
}
