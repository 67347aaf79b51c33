import QtQuick 2.15

// A number's editor by its range: no range or no step GbTextField; no
// minimum or maximum GbSpinBox; 1 to 10 steps GbNumberComboBox; else
// GbSpinBox.
Loader {
    id: chooser
    objectName: "GbPropertyValueRangeChooser"

    property var errorSource: null
    property var row: model
    readonly property Item editor: item
    readonly property real steps: row.hasStep && Number(row.step) > 0 ? (Number(row.max) - Number(row.min)) / Number(row.step) : 0
    readonly property string editorName: row.hasPropertyValueRange !== true || row.hasStep !== true ? "GbTextField"
                                         : row.hasMin !== true || row.hasMax !== true ? "GbSpinBox"
                                         : steps >= 1 && steps <= 10 ? "GbNumberComboBox" : "GbSpinBox"

    width: parent ? parent.width : 300
    sourceComponent: editorName === "GbTextField" ? text : editorName === "GbSpinBox" ? spin : numbers

    Component { id: text; GbTextField { errorSource: chooser.errorSource } }
    Component { id: spin; GbSpinBox { errorSource: chooser.errorSource } }
    Component { id: numbers; GbNumberComboBox { errorSource: chooser.errorSource } }
}
