// The graph editor's tool bar: the Graph, View and Edit menus, the Set,
// pipeline and recording buttons, the selection button, the rectangle
// selection tool and the search of the graph's elements.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Dialogs 1.3
import Keldo 1.0
import "qrc:/controls" as Controls

ToolBar {
    id: bar

    property var page: null
    property bool selectArmed: false
    readonly property var graph: page ? page.customGraph : null
    readonly property int selectedCount: page ? page.graphView.selectedCount : 0
    readonly property alias setButton: setButton
    readonly property alias pipelineButton: pipelineButton
    readonly property alias recordingButton: recordingButton
    readonly property alias elementsMenu: elementsMenu
    readonly property alias elementField: elementField
    readonly property alias elementList: elementList
    readonly property string pipelineToolTip: (page && page.isPipelineRunning ? "Stop pipeline - " : "Start pipeline - ")
                                              + pipelineAction.shortcut

    function send(action) {
        page.awaitingReply = true
        page.systemActionRequested(action)
    }
    function setPipeline() { send("SET_PIPELINE") }
    function togglePipeline() { send(page.isPipelineRunning ? "STOP_PIPELINE" : "START_PIPELINE") }
    function toggleRecording() {
        send(page.isRecordingPaused || !page.isRecording ? "START_RECORDING" : "STOP_RECORDING")
    }
    function newGraph() {
        graph_visualizer.on_graph_changed("clear", null)
        bar.graph.clearGraph()
    }

    component ShortcutItem: MenuItem {
        id: item
        contentItem: Row {
            leftPadding: item.leftPadding
            Label { text: item.text.replace("&", ""); textFormat: Text.PlainText; width: 200 }
            Label { text: item.action ? item.action.shortcut || "" : ""; textFormat: Text.PlainText; opacity: 0.6 }
        }
    }

    FileDialog {
        id: fileDialog
        property bool saving: false
        folder: shortcuts.documents
        nameFilters: ["Keldo Pipeline (*.kdp)", "All files (*.*)"]
        title: saving ? "Save Keldo Pipeline as..." : "Open Keldo Pipeline..."
        selectExisting: !saving
        onAccepted: saving ? graph_visualizer.saveTo(fileUrl) : graph_visualizer.open(fileUrl)
    }

    Row {
        anchors.fill: parent
        spacing: 4

        ToolButton {
            text: "&Graph"
            onClicked: graphMenu.popup(0, height)
            Menu {
                id: graphMenu
                width: 300
                ShortcutItem { action: Action { text: "&Save As..."; shortcut: "Ctrl+S"
                        onTriggered: { fileDialog.saving = true; fileDialog.open() } } }
                ShortcutItem { action: Action { text: "Save On &Device"; shortcut: "Ctrl+Shift+S"
                        onTriggered: bar.page.systemActionRequested("PERSIST PIPELINE") } }
                MenuSeparator {}
                ShortcutItem { action: Action { text: "&Open..."; shortcut: "Ctrl+O"
                        onTriggered: { fileDialog.saving = false; fileDialog.open() } } }
                ShortcutItem { action: Action { text: "&New"; shortcut: "Ctrl+N"; onTriggered: bar.newGraph() } }
                ShortcutItem { action: Action { text: "Refresh"; shortcut: "Ctrl+R"
                        enabled: bar.page && bar.page.hasPipeline
                        onTriggered: bar.page.systemActionRequested("REFRESH_GRAPH") } }
            }
        }
        ToolButton {
            text: "&View"
            onClicked: viewMenu.popup(0, height)
            Menu {
                id: viewMenu
                width: 300
                ShortcutItem { action: Action { text: "Fit to view"; shortcut: "Ctrl+0"; onTriggered: bar.page.fitToView() } }
                ShortcutItem { action: Action { text: "&Go to selected"; shortcut: "Ctrl+Alt+0"
                        enabled: bar.selectedCount > 0; onTriggered: bar.page.fitSelectionToView() } }
                ShortcutItem { action: Action { text: "&Components"; shortcut: "Ctrl+B"; checkable: true
                        checked: bar.page && bar.page.showComponentsView
                        onTriggered: bar.page.showComponentsView = checked } }
                ShortcutItem { action: Action { text: "&Layers"; shortcut: "Ctrl+L"; checkable: true
                        checked: bar.page && bar.page.showLayerBar
                        onTriggered: bar.page.showLayerBar = checked } }
                MenuItem {
                    enabled: false
                    text: "Zoom " + (bar.page ? Math.round(bar.page.graphView.zoom * 100) : 100) + "%"
                    contentItem: Controls.PlainButtonText {}
                }
                Slider {
                    from: bar.page ? bar.page.graphView.zoomMin : 0.1
                    to: bar.page && bar.page.graphView.zoomMax > 0 ? bar.page.graphView.zoomMax : 2
                    stepSize: bar.page ? bar.page.graphView.zoomIncrement : 0.1
                    value: bar.page ? bar.page.graphView.zoom : 1
                    onMoved: bar.page.graphView.zoomAt(value)
                }
            }
        }
        ToolButton {
            text: "&Edit"
            onClicked: editMenu.popup(0, height)
            Menu {
                id: editMenu
                MenuItem { text: "Snap to grid"; onTriggered: bar.page.snapToGrid() }
                MenuSeparator {}
                Menu {
                    title: "Arrange"
                    Repeater {
                        model: [["Circle", "circle"], ["Grid", "grid"], ["Linear", "linear"], ["Transpose", "transpose"]]
                        delegate: MenuItem {
                            text: modelData[0]
                            contentItem: Controls.PlainButtonText {}
                            onTriggered: bar.page.applyLayout(modelData[1])
                        }
                    }
                }
            }
        }
        ToolButton {
            id: setButton
            objectName: "setButton"
            action: Action {
                text: "Set"
                icon.source: "qrc:/icon_set.svg"
                shortcut: "Ctrl+Alt+S"
                enabled: bar.page && !bar.page.awaitingReply
                onTriggered: bar.setPipeline()
            }
            ToolTip.visible: hovered
            ToolTip.text: "Set pipeline - Ctrl+Alt+S"
        }
        ToolButton {
            id: pipelineButton
            objectName: "pipelineButton"
            action: Action {
                id: pipelineAction
                icon.source: bar.page && bar.page.isPipelineRunning ? "qrc:/icon_stop.svg" : "qrc:/icon_play.svg"
                shortcut: bar.page && bar.page.isPipelineRunning ? "Shift+F5" : "F5"
                enabled: bar.page && bar.page.hasPipeline && !bar.page.awaitingReply
                onTriggered: bar.togglePipeline()
            }
            display: AbstractButton.IconOnly
            ToolTip.visible: hovered
            ToolTip.text: bar.pipelineToolTip
        }
        ToolButton {
            id: recordingButton
            objectName: "recordingButton"
            text: "Recording"
            display: AbstractButton.IconOnly
            enabled: bar.page && bar.page.isPipelineRunning && !bar.page.awaitingReply
            icon.source: bar.page && bar.page.isRecordingPaused ? "qrc:/icon_pause.svg"
                         : (bar.page && bar.page.isRecording ? "qrc:/icon_stop.svg" : "qrc:/icon_record.svg")
            ToolTip.visible: hovered
            ToolTip.text: bar.page && bar.page.isRecordingPaused ? "Paused" : (bar.page && bar.page.isRecording ? "Recording" : "Stopped")
            onClicked: bar.toggleRecording()
            onPressAndHold: if (bar.page.isRecording && !bar.page.isRecordingPaused) pauseMenu.popup(0, height)
            Menu {
                id: pauseMenu
                MenuItem { text: "&Pause recording"; onTriggered: bar.send("PAUSE_RECORDING") }
            }
        }
        ToolButton {
            id: selectionButton
            visible: bar.selectedCount > 0
            width: Math.min(150, implicitWidth + (pencil.visible ? pencil.width : 0))
            readonly property var selected: bar.graph && bar.selectedCount > 0 ? bar.graph.getSelectedNodesList() : []
            text: selected.length === 1 ? selected[0].label : selected.length + " selected"
            contentItem: Controls.PlainButtonText {}
            onClicked: if (selected.length > 0) bar.page.contextMenu.openFor(selected[0], null, null, false, selectionButton)
            ToolButton {
                id: pencil
                anchors.right: parent.right
                visible: selectionButton.selected.length === 1 && selectionButton.selected[0].componentType !== undefined
                text: "\u270E"
                onClicked: {
                    var item = selectionButton.selected[0].item
                    item.openPropertyMenu(Qt.point(0, selectionButton.height), selectionButton)
                }
            }
        }
        ToolButton {
            text: "Select"
            checkable: true
            checked: bar.selectArmed
            onToggled: bar.selectArmed = checked
        }
        ToolButton {
            action: Action {
                id: searchAction
                icon.source: "qrc:/search.svg#3"
                shortcut: "Ctrl+P"
                onTriggered: elementsMenu.popup((bar.page.width - elementsMenu.width) / 2, 50)
            }
            display: AbstractButton.IconOnly
            ToolTip.visible: hovered
            ToolTip.text: "Search the graph - " + searchAction.shortcut
        }
    }

    Menu {
        id: elementsMenu
        title: "Eleme&nts"
        width: 350
        height: bar.page ? bar.page.height * 0.6 : 400
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        property bool hasNodes: false
        onAboutToShow: hasNodes = bar.graph !== null && bar.graph.getNodeCount() > 0
        onOpened: { elementField.text = ""; elementField.forceActiveFocus() }
        function activate(index) {
            elementList.currentIndex = index
            var node = elementList.currentItem ? elementList.currentItem.node : null
            if (!node) {
                elementsMenu.close()
                return
            }
            var it = node.item
            var previous = bar.page.graphView.zoom
            bar.page.graphView.zoom = 1
            bar.page.graphView.centerOn(Qt.point(it.x + it.width / 2, it.y + it.height / 2))
            bar.page.graphView.zoom = previous
            bar.page.selectOnly([node])
            elementsMenu.close()
        }
        contentItem: Column {
            TextField {
                id: elementField
                width: parent.width
                visible: elementsMenu.hasNodes
                onTextChanged: Qt.callLater(function () {
                    var t = elementField.text.trim()
                    nodeModel.filterFixedString = t
                    elementList.currentIndex = t === "" ? -1 : 0
                })
                Keys.onUpPressed: elementList.decrementCurrentIndex()
                Keys.onDownPressed: elementList.incrementCurrentIndex()
                Keys.onReturnPressed: elementList.currentIndex >= 0 ? elementsMenu.activate(elementList.currentIndex)
                                                                  : elementsMenu.close()
            }
            Label {
                visible: !elementsMenu.hasNodes
                text: "No elements.\nUse the component catalog to add them to the graph."
            }
            ListView {
                id: elementList
                width: parent.width
                height: elementsMenu.height - elementField.height
                clip: true
                model: SortFilterModel { id: nodeModel; model: bar.graph ? bar.graph.nodes : null; filterRole: "label" }
                highlight: Rectangle { color: Qt.rgba(1, 1, 1, 0.1) }
                delegate: ItemDelegate {
                    width: elementList.width
                    readonly property var node: model.itemData !== undefined ? model.itemData : null
                    opacity: node && node.item ? node.item.opacity : 1
                    contentItem: Row {
                        spacing: 8
                        Image {
                            width: 32; height: 32
                            source: node && node.image_url ? node.image_url : ""
                            cache: false
                            fillMode: Image.PreserveAspectFit
                        }
                        Column {
                            Label {
                                text: node ? node.label : ""
                                textFormat: Text.PlainText
                                color: node && node.item && node.item.objectName === "outputNode" ? bar.page.graphRed
                                       : (node && node.item && node.item.objectName === "inputNode" ? bar.page.graphGreen : "white")
                            }
                            Label {
                                text: node && node.groups ? node.groups.join(", ") : ""
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                            }
                        }
                    }
                    onClicked: elementsMenu.activate(index)
                }
            }
        }
    }
}
