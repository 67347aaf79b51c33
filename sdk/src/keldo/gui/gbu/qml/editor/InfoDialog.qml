// The side drawer that shows everything known about one component type: its
// icon (dragged onto the graph to add it), name, keywords (each searches the
// catalog), description, pipes with their message types and display
// information.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import "qrc:/controls" as Controls

Drawer {
    id: drawer

    property var model: null
    readonly property var keywords: model && model.keywords ? model.keywords : []
    readonly property var message: model ? model.message : null
    property bool iconPressed: false
    readonly property string dragText: "keldo-component:" + (model ? model.id : "")

    signal searchRequest(var text)

    interactive: !resizeArea.pressed
    onClosed: model = null

    Overlay.modal: Rectangle {
        color: "#66ffffff"
        opacity: drawer.iconPressed ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 100 } }
    }

    function pipes(field) {
        var list = []
        if (!message)
            return list
        for (var i = 0; i < message.count(field); ++i) {
            var pipe = message.get(field, i)
            var types = []
            var set = pipe.get("TypeSet")
            if (set)
                for (var j = 0; j < set.count("Types"); ++j)
                    types.push(set.get("Types", j).get("Id"))
            list.push({ name: pipe.get("Name"), types: types.join(","), description: pipe.get("Description") || "" })
        }
        return list
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.width: 9
        ScrollBar.vertical.policy: contentHeight > height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        clip: true

        Column {
            id: content
            x: 12
            width: scroll.availableWidth - 27
            spacing: 15
            topPadding: 15
            bottomPadding: 12

            Row {
                id: header
                height: 100
                spacing: 10
                Rectangle {
                    id: iconSquare
                    width: 100
                    height: 100
                    color: "transparent"
                    border.width: 2
                    border.color: "#6a6b6b"
                    radius: 5
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 2
                        radius: 5
                        color: "#20FFFFFF"
                        visible: iconArea.containsMouse || iconArea.pressed
                    }
                    Image {
                        id: icon
                        anchors.fill: parent
                        anchors.margins: 15
                        source: drawer.model ? "image://image_provider/" + drawer.model.id : ""
                        cache: false
                        fillMode: Image.PreserveAspectFit
                        Drag.dragType: Drag.Automatic
                        Drag.supportedActions: Qt.CopyAction
                        Drag.hotSpot.x: width / 2
                        Drag.hotSpot.y: height / 2
                        Drag.mimeData: { "text/plain": drawer.dragText }
                        Drag.active: iconArea.drag.active
                    }
                    MouseArea {
                        id: iconArea
                        anchors.fill: parent
                        hoverEnabled: true
                        drag.target: icon
                        cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                        onPressed: {
                            drawer.iconPressed = true
                            iconSquare.grabToImage(function (result) { icon.Drag.imageSource = result.url })
                        }
                        onReleased: drawer.iconPressed = false
                        onCanceled: drawer.iconPressed = false
                    }
                }
                Column {
                    anchors.bottom: parent.bottom
                    width: content.width - 110
                    Label {
                        id: nameLabel
                        objectName: "nameLabel"
                        width: parent.width
                        text: drawer.model && drawer.model.name ? drawer.model.name : "Component"
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        wrapMode: Text.Wrap
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            onClicked: copyMenu.popup()
                            onPressAndHold: copyMenu.popup()
                        }
                        Menu {
                            id: copyMenu
                            MenuItem {
                                text: "Copy"
                                onTriggered: keldo.copyToClipboard(drawer.model && drawer.model.name ? drawer.model.name : "")
                            }
                            MenuItem {
                                text: "Copy component type"
                                onTriggered: keldo.copyToClipboard(drawer.model ? drawer.model.id : "")
                            }
                        }
                    }
                    Flow {
                        width: parent.width
                        spacing: 4
                        Repeater {
                            id: keywordButtons
                            objectName: "keywordButtons"
                            model: drawer.keywords
                            delegate: Button {
                                flat: true
                                text: modelData
                                font.pixelSize: 11
                                font.capitalization: Font.MixedCase
                                padding: 9
                                contentItem: Controls.PlainButtonText { horizontalAlignment: Text.AlignHCenter }
                                background: Rectangle { color: Qt.rgba(0.106, 0.718, 0.918, 0.4); radius: 3 }
                                onClicked: drawer.searchRequest("#" + modelData)
                            }
                        }
                    }
                }
            }
            Label {
                objectName: "descriptionLabel"
                width: content.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: drawer.model && drawer.model.description ? drawer.model.description : ""
            }
            Repeater {
                model: [{ field: "InputPipes", colour: "#00d149" }, { field: "OutputPipes", colour: "#ec4758" }]
                delegate: Column {
                    readonly property string pipeColour: modelData.colour
                    width: content.width
                    spacing: 15
                    Repeater {
                        model: drawer.pipes(modelData.field)
                        delegate: Column {
                            width: content.width
                            Row {
                                spacing: 8
                                Label { text: modelData.name; textFormat: Text.PlainText; color: pipeColour }
                                Label { text: modelData.types; textFormat: Text.PlainText; visible: text !== "" }
                            }
                            Label {
                                width: content.width
                                visible: modelData.description !== ""
                                text: modelData.description
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
            Label {
                width: content.width
                visible: text !== ""
                wrapMode: Text.Wrap
                font.family: "monospace, Consolas, Courier"
                textFormat: Text.PlainText
                text: drawer.model && drawer.model.displayInfo ? drawer.model.displayInfo : ""
            }
        }
    }
    ToolButton {
        anchors.top: parent.top
        anchors.right: parent.right
        icon.source: "qrc:/img/keldo_app_mwb_gui/close_icon.svg"
        display: AbstractButton.IconOnly
        ToolTip.visible: hovered
        ToolTip.text: "Close"
        onClicked: drawer.close()
    }
    MouseArea {
        id: resizeArea
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 4
        cursorShape: Qt.SizeHorCursor
        onPositionChanged: if (pressed) drawer.width = Math.max(300, mapToItem(drawer.contentItem, mouse.x, 0).x)
    }
}
