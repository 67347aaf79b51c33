import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls" as Controls
import "../controls/theme" as Theme

// A number of a short range: min + i × step for i = 0 to n; the current
// item is the one equal to the value; choosing writes the number.
Column {
    id: editor
    objectName: "GbNumberComboBox"

    property var errorSource: null
    property var row: model
    readonly property var numbers: {
        var list = []
        var n = Math.round((row.max - row.min) / row.step)
        for (var i = 0; i <= n; ++i)
            list.push(row.min + i * row.step)
        return list
    }
    readonly property alias combo: combo
    readonly property alias errorLabel: errorLabel

    function currentFromValue() {
        for (var i = 0; i < numbers.length; ++i)
            if (Math.abs(numbers[i] - Number(row.value)) < 1e-9)
                return i
        return -1
    }

    width: parent ? parent.width : 200

    Theme.ComboBox {
        id: combo
        width: parent.width
        model: editor.numbers
        currentIndex: editor.currentFromValue()
        delegate: ItemDelegate {
            width: combo.width
            height: 36
            text: modelData
            contentItem: Controls.PlainButtonText {}
            highlighted: combo.highlightedIndex === index
        }
        onActivated: {
            errorLabel.clear()
            editor.row.value = editor.numbers[index]
            currentIndex = Qt.binding(editor.currentFromValue)
        }
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: editor.row.id
    }
}
