import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "qrc:/fonts/MaterialSymbolic.js" as Symbol
import "../controls" as Controls

// The elements of a collection, each in its editor with a "Remove" button;
// "Add Entry" adds the type's default and rebuilds the list.
Popup {
    id: menu

    property string title: ""
    property var collectionModel: null
    property var errorSource: null
    readonly property alias list: list

    modal: true
    width: 400
    height: Math.min(column.implicitHeight + 20, (parent ? parent.height : 600) * 0.8)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0

    Column {
        id: column
        width: parent.width
        spacing: 8
        Label { text: menu.title; textFormat: Text.PlainText; font.pixelSize: 20; color: Material.accentColor }
        ListView {
            id: list
            width: parent.width
            height: Math.min(contentHeight, 400)
            clip: true
            spacing: 6
            model: menu.collectionModel
            delegate: Row {
                width: list.width
                spacing: 4
                GbHasPropertyValueListChooser {
                    width: parent.width - remove.width - 4
                    errorSource: menu.collectionModel
                }
                Controls.IconButton {
                    id: remove
                    symbol: Symbol.Delete
                    text: "Remove"
                    onClicked: menu.collectionModel.removeEntry(index)
                }
            }
        }
        Row {
            spacing: 6
            Button {
                text: "Add Entry"
                onClicked: {
                    menu.collectionModel.addEntry()
                    list.model = null
                    list.model = menu.collectionModel
                }
            }
            Button { text: "Close"; onClicked: menu.close() }
        }
    }
}
