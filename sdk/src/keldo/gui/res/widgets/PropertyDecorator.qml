import QtQuick 2.15
import QtQuick.Controls 2.15

// Frames a property's editor: the name and description as header, the
// editor (disabled while "automatic" is on) with an "Auto" toggle when the
// property offers it, and the description below when there is one.
Column {
    id: decorator

    property var elementModel: null
    property bool showHeader: true
    default property alias content: slot.data
    readonly property alias autoButton: autoButton

    spacing: 2

    GbPropertyLabel {
        visible: decorator.showHeader && text.length > 0
        text: decorator.elementModel ? decorator.elementModel.name : ""
        description: decorator.elementModel ? decorator.elementModel.description : ""
    }
    Row {
        width: parent.width
        spacing: 4
        Item {
            id: slot
            width: parent.width - (autoButton.visible ? autoButton.width + 4 : 0)
            height: childrenRect.height
            enabled: !(decorator.elementModel && decorator.elementModel.automatic === true)
        }
        Button {
            id: autoButton
            text: "Auto"
            checkable: true
            visible: decorator.elementModel ? decorator.elementModel.hasAutomatic === true : false
            checked: decorator.elementModel ? decorator.elementModel.automatic === true : false
            onToggled: decorator.elementModel.automatic = checked
        }
    }
    GbPropertyDescription {
        width: parent.width
        text: decorator.elementModel ? (decorator.elementModel.description || "") : ""
        visible: text.length > 0
    }
}
