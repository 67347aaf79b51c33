import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls/theme" as Theme
import "../controls" as Controls

// A value of the property's value list: shows "displayStrings", the
// current item is the one whose "propertyValueList" text equals the
// value's; choosing writes that text.
Column {
    id: editor
    objectName: "GbComboBox"

    property var errorSource: null
    // The row (the delegate's model), named so inside the combo box.
    property var row: model
    readonly property alias combo: combo
    readonly property alias errorLabel: errorLabel

    function currentFromValue() {
        var values = row.propertyValueList || []
        for (var i = 0; i < values.length; ++i)
            if (String(values[i]) === String(row.value))
                return i
        return -1
    }

    width: parent ? parent.width : 200

    Theme.ComboBox {
        id: combo
        width: parent.width
        model: editor.row.displayStrings || []
        currentIndex: editor.currentFromValue()
        delegate: ItemDelegate {
            width: combo.width
            height: 36
            text: modelData
            contentItem: Controls.PlainButtonText {}
            highlighted: combo.highlightedIndex === index
            ToolTip.visible: hovered && tip.length > 0
            ToolTip.text: tip
            readonly property string tip: (editor.row.displayStringsDescriptions || [])[index] || ""
        }
        onActivated: {
            errorLabel.clear()
            editor.row.value = (editor.row.propertyValueList || [])[index]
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
