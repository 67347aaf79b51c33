import QtQuick 2.15
import Keldo 1.0
import "../controls/theme" as Theme

// A file size: the text is read with fromStorageString on editing
// finished, and each change of the size writes its storage text.
Column {
    id: editor
    objectName: "GbFileSize"

    property var errorSource: null
    property var row: model
    readonly property alias field: field

    width: parent ? parent.width : 200

    QFileSize {
        id: size
        onFileSizeChanged: {
            errorLabel.clear()
            editor.row.value = toStorageString()
            field.text = Qt.binding(function() { return String(editor.row.value) })
        }
    }
    Theme.TextField {
        id: field
        width: parent.width
        text: String(editor.row.value)
        onEditingFinished: size.fromStorageString(text)
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: editor.row.id
    }
}
