import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls/theme" as Theme

// A path on the connected system: a text field whose every change is
// written, and "Open..." with a dialog that browses the remote file system.
Column {
    id: editor
    objectName: "GbPath"

    property var errorSource: null
    property var row: model
    property bool filesSelectable: true
    property bool foldersSelectable: true
    property string title: "Select File or Folder"
    readonly property alias field: field
    readonly property alias dialog: dialog

    function write(text) {
        errorLabel.clear()
        row.value = text
    }

    width: parent ? parent.width : 200

    Row {
        width: parent.width
        spacing: 6
        Theme.TextField {
            id: field
            width: parent.width - open.width - 6
            text: String(editor.row.value)
            onTextEdited: editor.write(text)
            onEditingFinished: {
                editor.write(text)
                text = Qt.binding(function() { return String(editor.row.value) })
            }
        }
        Button {
            id: open
            text: "Open..."
            onClicked: dialog.open()
        }
    }
    RemoteFileDialog {
        id: dialog
        parent: Overlay.overlay
        title: editor.title
        filesSelectable: editor.filesSelectable
        foldersSelectable: editor.foldersSelectable
        onChosen: {
            field.text = path
            editor.write(path)
            field.text = Qt.binding(function() { return String(editor.row.value) })
        }
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: editor.row.id
    }
}
