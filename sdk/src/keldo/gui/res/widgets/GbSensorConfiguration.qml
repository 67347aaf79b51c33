import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls/theme" as Theme

// A sensor configuration "config,units,name,indices...": the name, the
// units (names of UnitsEnumWrapper) and the indices; any edit writes
// "0," + units + "," + name + "," + indices and shows the value again.
Column {
    id: editor
    objectName: "GbSensorConfiguration"

    property var errorSource: null
    property var row: model
    readonly property var parts: String(row.value).split(",")
    readonly property string sensorName: parts.length > 2 ? parts[2] : ""
    readonly property int units: parts.length > 1 ? Number(parts[1]) : 0
    readonly property string indices: parts.length > 3 ? parts.slice(3).join(",") : ""
    readonly property alias nameField: nameField
    readonly property alias unitsBox: unitsBox
    readonly property alias indicesField: indicesField

    function write(name, unitsNumber, indexText) {
        errorLabel.clear()
        row.value = "0," + unitsNumber + "," + name + "," + indexText
        nameField.text = Qt.binding(function() { return editor.sensorName })
        indicesField.text = Qt.binding(function() { return editor.indices })
        unitsBox.currentIndex = Qt.binding(function() { return UnitsEnumWrapper.getIndexByNumber(editor.units) })
    }

    width: parent ? parent.width : 200
    spacing: 4

    GbPropertyLabel { text: "Name"; description: "The name of the sensor." }
    Theme.TextField {
        id: nameField
        width: parent.width
        text: editor.sensorName
        onEditingFinished: editor.write(text, editor.units, editor.indices)
    }
    GbPropertyLabel { text: "Units"; description: "Units of the sensor message." }
    Theme.ComboBox {
        id: unitsBox
        width: parent.width
        model: UnitsEnumWrapper.getNames()
        currentIndex: UnitsEnumWrapper.getIndexByNumber(editor.units)
        onActivated: editor.write(editor.sensorName, UnitsEnumWrapper.getNumberByName(currentText), editor.indices)
    }
    GbPropertyLabel { text: "Indices"; description: "Comma-seperated indices for delimiter-seperated input." }
    Theme.TextField {
        id: indicesField
        width: parent.width
        text: editor.indices
        onEditingFinished: editor.write(editor.sensorName, editor.units, text)
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: editor.row.id
    }
}
