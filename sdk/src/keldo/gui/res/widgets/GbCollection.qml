import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls" as Controls

// A collection: the texts of "decorationValue" ("-" for an empty text) or
// "No entries"; a click opens the collection menu (made on first use).
Column {
    id: editor
    objectName: "GbCollection"

    property var errorSource: null
    property var row: model
    property var menu: null
    readonly property var texts: {
        var v = row.decorationValue
        if (v === undefined || v === null)
            return []
        return typeof v === "string" ? [v] : v
    }
    readonly property alias summary: summary

    function openMenu() {
        errorLabel.clear()
        if (!menu)
            menu = menuComponent.createObject(Overlay.overlay)
        menu.open()
    }

    width: parent ? parent.width : 200

    Controls.ControlBackground {
        width: parent.width
        height: summary.implicitHeight + 16
        control: area
        Label {
            id: summary
            anchors.fill: parent
            anchors.margins: 8
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: editor.texts.length === 0 ? "No entries"
                  : editor.texts.map(function(t) { return String(t).length === 0 ? "-" : String(t) }).join("\n")
        }
        MouseArea {
            id: area
            property bool pressed: containsPress
            property bool visualFocus: false
            anchors.fill: parent
            onClicked: editor.openMenu()
        }
    }
    Component {
        id: menuComponent
        GbCollectionMenu {
            title: editor.row.name
            collectionModel: editor.row.collectionPropertyModel
            errorSource: editor.errorSource
        }
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: editor.row.id
    }
}
