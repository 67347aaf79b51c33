// The catalog search: a search field, the keyword buttons while it is
// empty and the matching components while it holds text.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "CatalogText.js" as CatalogText
import "qrc:/controls" as Controls

Column {
    id: root

    signal showDetails(var entry)
    property var model: null
    property var keywords: []
    property var toolTipHandler: null
    property alias searchField: field
    // Blanks alone are no search.
    readonly property bool searching: field.text.trim() !== ""
    readonly property alias results: list

    function search(text) {
        field.text = text
        field.forceActiveFocus()
    }

    TextField {
        id: field
        x: 9
        width: root.width - 18
        placeholderText: "Find components"
        onTextChanged: Qt.callLater(root.applyFilter)
    }
    function applyFilter() {
        var trimmed = field.text.trim()
        if (trimmed !== "" && root.model)
            root.model.filterFixedString = trimmed
    }

    Flow {
        objectName: "keywordFlow"
        visible: !root.searching
        width: root.width
        padding: 9
        spacing: 6
        Repeater {
            model: root.keywords
            delegate: Button {
                flat: true
                text: modelData
                font.pixelSize: 13
                font.capitalization: Font.MixedCase
                padding: 9
                contentItem: Controls.PlainButtonText { horizontalAlignment: Text.AlignHCenter }
                background: Rectangle { color: Qt.rgba(0.106, 0.718, 0.918, 0.4); radius: 3 }
                onClicked: root.search("#" + modelData)
            }
        }
    }

    ListView {
        id: list
        visible: root.searching
        width: root.width
        height: root.height - field.height
        clip: true
        model: visible ? root.model : null
        delegate: Item {
            id: row
            width: list.width
            height: 80
            readonly property var entry: ({ id: model.id, name: model.name, keywords: model.keywords,
                                            description: model.description, message: model.message,
                                            displayInfo: model.displayInfo })
            Rectangle {
                id: frame
                x: 5; y: 5
                width: 70; height: 70
                radius: 5
                color: "transparent"
                border.color: "#6a6b6b"
                border.width: 2
                Image {
                    id: icon
                    anchors.fill: parent
                    anchors.margins: 8
                    source: "image://image_provider/" + model.id
                    sourceSize.width: 54
                    sourceSize.height: 54
                    fillMode: Image.PreserveAspectFit
                    cache: false
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.CopyAction
                    Drag.mimeData: { "text/plain": "keldo-component:" + model.id }
                    Drag.active: iconArea.drag.active
                    MouseArea {
                        id: iconArea
                        anchors.fill: parent
                        drag.target: parent
                        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                        onPressed: frame.grabToImage(function (result) { icon.Drag.imageSource = result.url })
                    }
                }
            }
            Column {
                anchors.left: frame.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    width: parent.width
                    text: model.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: nameArea.containsMouse ? Material.accentColor : "white"
                    MouseArea {
                        id: nameArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: if (root.toolTipHandler) root.toolTipHandler(CatalogText.toolTip(model.description))
                        onExited: if (root.toolTipHandler) root.toolTipHandler("")
                        onClicked: root.showDetails(row.entry)
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 4
                    Repeater {
                        model: row.entry.keywords
                        delegate: Button {
                            flat: true
                            text: modelData
                            font.pixelSize: 11
                            font.capitalization: Font.MixedCase
                            contentItem: Controls.PlainButtonText { horizontalAlignment: Text.AlignHCenter }
                            onClicked: root.search("#" + modelData)
                        }
                    }
                }
            }
        }
    }
}
