import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import Keldo 1.0
import "../controls/theme" as Theme

// A key-value pair: its name (or "Nameless Entry"), "key : value"
// read-only, and "Edit..." with a menu of the three fields; every valid
// change of the pair is written as the value.
Column {
    id: editor
    objectName: "GbKeyValuePair"

    property var errorSource: null
    property var row: model
    readonly property alias pair: pair
    readonly property alias menu: menu

    width: parent ? parent.width : 200
    spacing: 4

    QKeyValuePair {
        id: pair
        keyValueString: String(editor.row.value)
        onKeyValueStringChanged: {
            if (!isValid() || keyValueString === String(editor.row.value))
                return
            errorLabel.clear()
            editor.row.value = keyValueString
        }
    }
    Label { text: (pair.keyValueString, pair.getName()).length > 0 ? (pair.keyValueString, pair.getName()) : "Nameless Entry"; textFormat: Text.PlainText; font.bold: true }
    Row {
        width: parent.width
        spacing: 6
        Theme.TextField {
            width: parent.width - edit.width - 6
            readOnly: true
            text: (pair.keyValueString, pair.getKey()) + " : " + (pair.keyValueString, pair.getValue())
        }
        Button {
            id: edit
            text: "Edit..."
            onClicked: menu.open()
        }
    }
    Menu {
        id: menu
        width: 400
        padding: 10
        Label { text: "Edit Key-Value Pair"; font.pixelSize: 20; color: Material.accentColor }
        Repeater {
            model: [{"label": "Name", "description": "Name of the key-value pair."},
                    {"label": "Key", "description": "Key of the key-value-pair."},
                    {"label": "Value", "description": "Value of the key-value-pair."}]
            delegate: Column {
                width: 380
                GbPropertyLabel { text: modelData.label; description: modelData.description }
                Theme.TextField {
                    width: parent.width
                    text: modelData.label === "Name" ? (pair.keyValueString, pair.getName())
                          : modelData.label === "Key" ? (pair.keyValueString, pair.getKey()) : (pair.keyValueString, pair.getValue())
                    onEditingFinished: {
                        if (modelData.label === "Name") pair.setName(text)
                        else if (modelData.label === "Key") pair.setKey(text)
                        else pair.setValue(text)
                    }
                }
                GbPropertyDescription { text: modelData.description; width: parent.width }
            }
        }
        Button { text: "Close"; onClicked: menu.close() }
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: editor.row.id
    }
}
