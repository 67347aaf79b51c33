import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls/theme" as Theme

// A property value as text: on editing finished the error is cleared, the
// text written and the model's value shown again (a refused text springs
// back).
Column {
    id: editor
    objectName: "GbTextField"

    property var errorSource: null
    property bool secret: false
    readonly property alias field: field
    readonly property alias errorLabel: errorLabel
    readonly property int errorState: errorLabel.errorState

    function valueText() {
        return model.value === undefined || model.value === null ? "" : String(model.value)
    }
    function write(text) {
        errorLabel.clear()
        model.value = text
        field.text = Qt.binding(valueText)
    }

    spacing: 2
    width: parent ? parent.width : 200

    GbValidators {
        id: validators
        valueType: model.propertyValueType
        hasMin: model.hasMin === true
        hasMax: model.hasMax === true
        min: model.min
        max: model.max
    }
    Theme.TextField {
        id: field
        width: parent.width
        text: editor.valueText()
        echoMode: editor.secret ? TextInput.Password : TextInput.Normal
        validator: validators.validator
        onEditingFinished: editor.write(text)
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: model.id
    }
}
