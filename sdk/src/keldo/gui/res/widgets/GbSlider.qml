import QtQuick 2.15
import QtQuick.Controls 2.15

// A number on a slider from min to max in steps of step, written 200 ms
// after the last movement; the handle's tool tip shows the value with one
// decimal. No chooser selects it.
Column {
    id: editor
    objectName: "GbSlider"

    property var errorSource: null
    property var row: model
    readonly property alias slider: slider

    width: parent ? parent.width : 200

    Row {
        spacing: 6
        Label { text: editor.row.name; textFormat: Text.PlainText }
        Label { text: String(editor.row.value); textFormat: Text.PlainText }
    }
    Slider {
        id: slider
        width: parent.width
        from: Number(editor.row.min)
        to: Number(editor.row.max)
        stepSize: editor.row.hasStep ? Number(editor.row.step) : 0
        value: Number(editor.row.value)
        onMoved: settle.restart()
        ToolTip {
            parent: slider.handle
            visible: slider.pressed
            text: slider.value.toFixed(1)
            Component.onCompleted: contentItem.textFormat = Text.PlainText
        }
    }
    Timer {
        id: settle
        interval: 200
        onTriggered: {
            errorLabel.clear()
            editor.row.value = slider.value
            slider.value = Qt.binding(function() { return Number(editor.row.value) })
        }
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: editor.row.id
    }
}
