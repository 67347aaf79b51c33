import QtQuick 2.15
import QtQuick.Controls 2.15

// A bool: the property's label (a click toggles) and a check box.
Column {
    id: editor
    objectName: "GbSwitch"

    property var errorSource: null
    readonly property alias check: check
    readonly property alias errorLabel: errorLabel

    width: parent ? parent.width : 200

    Row {
        spacing: 6
        CheckBox {
            id: check
            checked: model.value === true
            onToggled: {
                errorLabel.clear()
                model.value = checked
                checked = Qt.binding(function() { return model.value === true })
            }
        }
        GbPropertyLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: model.name
            description: model.description
            onClicked: check.toggle(), check.toggled()
        }
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: model.id
    }
}
