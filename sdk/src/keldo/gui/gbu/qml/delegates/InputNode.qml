// A pipeline input pipe: a pill with the node's editable label; the glow,
// the ripple and the resize handle are loaded while it is selected.
import QtQuick 2.15
import QtGraphicalEffects 1.15
import QuickQanava 2.0 as Qan

Qan.NodeItem {
    id: nodeItem
    objectName: "inputNode"
    width: 150
    height: 50
    minimumSize: Qt.size(50, 50)
    onWidthChanged: if (width < 50) width = 50
    onHeightChanged: if (height < 50) height = 50

    readonly property color pipeColor: "#00d149"

    Rectangle {
        id: pill
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 2
        border.color: nodeItem.pipeColor
    }
    // The name inside the pill: as many lines as fit, elided; a selected
    // node edits it whole in a field of its own.
    Text {
        id: nameLabel
        objectName: "nameLabel"
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        visible: !nameEditor.active
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: Math.max(1, Math.floor(nodeItem.height / (font.pixelSize * 1.4)))
        elide: Text.ElideRight
        color: nodeItem.pipeColor
        opacity: nodeItem.node && nodeItem.node.label !== "" ? 1 : 0.5
        font.pixelSize: 15
        text: nodeItem.node && nodeItem.node.label !== "" ? nodeItem.node.label : "No name"
        // Labels come from pipelines and files: never read as markup.
        textFormat: Text.PlainText
    }
    Loader {
        id: nameEditor
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        active: nodeItem.selected
        sourceComponent: TextEdit {
            id: nameField
            objectName: "nameField"
            horizontalAlignment: TextEdit.AlignHCenter
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            color: nodeItem.pipeColor
            font.pixelSize: 15
            text: nodeItem.node ? nodeItem.node.label : ""
            textFormat: TextEdit.PlainText
            onEditingFinished: nodeItem.finishNameEdit(text)
            Text {
                visible: nameField.text === ""
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                color: nodeItem.pipeColor
                opacity: 0.5
                font: nameField.font
                text: "No name"
            }
        }
    }
    function finishNameEdit(text) {
        if (node)
            node.label = text === "" ? "No name" : text
    }
    Loader {
        anchors.fill: parent
        active: nodeItem.selected
        z: -1
        sourceComponent: Item {
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: nodeItem.pipeColor
                opacity: 0.2
            }
            Glow {
                anchors.fill: parent
                source: pill
                color: nodeItem.pipeColor
                radius: 10
                samples: 15
                spread: 0.5
                opacity: 0.3
            }
            Qan.BottomRightResizer {
                target: nodeItem
                minimumTargetSize: nodeItem.minimumSize
                handleColor: "#e7e6e5"
                handleSize: 8
                radius: 7
            }
        }
    }
}
