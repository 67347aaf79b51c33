import QtQuick 2.15
import QtQuick.Controls 2.15
import "../controls/theme" as Theme

// A number with "▲" and "▼" at its right: a press steps the value by the
// step while it stays within min and max; holding repeats every 50 ms
// after 400 ms. Typed text is written as in GbTextField.
Column {
    id: editor
    objectName: "GbSpinBox"

    property var errorSource: null
    property var row: model
    readonly property real stepSize: row.hasStep ? Number(row.step) : 1
    readonly property alias field: field
    readonly property alias errorLabel: errorLabel

    function valueText() {
        return row.value === undefined || row.value === null ? "" : String(row.value)
    }
    function write(value) {
        errorLabel.clear()
        row.value = value
        field.text = Qt.binding(valueText)
    }
    // Steps once by direction (+1 or -1) when the result stays in range.
    function stepBy(direction) {
        var next = Number(row.value) + direction * stepSize
        if (row.hasMax && next > Number(row.max))
            return
        if (row.hasMin && next < Number(row.min))
            return
        write(next)
    }

    width: parent ? parent.width : 200

    GbValidators {
        id: validators
        valueType: editor.row.propertyValueType
        hasMin: editor.row.hasMin === true
        hasMax: editor.row.hasMax === true
        min: editor.row.min
        max: editor.row.max
    }
    Theme.TextField {
        id: field
        width: parent.width
        rightPadding: 30
        text: editor.valueText()
        validator: validators.validator
        onEditingFinished: editor.write(text)

        Column {
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: [{"glyph": "▲", "direction": 1}, {"glyph": "▼", "direction": -1}]
                delegate: Label {
                    text: modelData.glyph
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    objectName: modelData.direction > 0 ? "up" : "down"
                    MouseArea {
                        anchors.fill: parent
                        onPressed: {
                            editor.stepBy(modelData.direction)
                            repeat.direction = modelData.direction
                            repeat.interval = 400
                            repeat.start()
                        }
                        onReleased: repeat.stop()
                        onCanceled: repeat.stop()
                    }
                }
            }
        }
    }
    Timer {
        id: repeat
        property int direction: 1
        repeat: true
        onTriggered: {
            interval = 50
            editor.stepBy(direction)
        }
    }
    ErrorLabel {
        id: errorLabel
        width: parent.width
        errorSource: editor.errorSource
        propertyId: editor.row.id
    }
}
