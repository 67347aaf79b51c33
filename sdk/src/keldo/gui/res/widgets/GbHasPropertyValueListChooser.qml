import QtQuick 2.15

// A value list gives GbComboBox whatever the type; otherwise the editor of
// the value type (GbPropertyValueTypeChooser).
Loader {
    id: chooser
    objectName: "GbHasPropertyValueListChooser"

    property var errorSource: null
    property var row: model
    readonly property Item editor: item ? (item.editor !== undefined ? item.editor : item) : null

    width: parent ? parent.width : 300
    sourceComponent: row.hasPropertyValueList === true ? list : byType
    Component {
        id: list
        GbComboBox { errorSource: chooser.errorSource }
    }
    Component {
        id: byType
        GbPropertyValueTypeChooser { errorSource: chooser.errorSource }
    }
}
