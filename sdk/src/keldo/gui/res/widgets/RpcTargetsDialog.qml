import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15
import Keldo 1.0
import "qrc:/fonts/MaterialSymbolic.js" as Symbol
import "../controls" as Controls

// The Controls window: the system's RPC targets at the left; the selected
// target's properties, methods and their inputs at the right.
Window {
    id: window

    property string endpoint: ""
    property var currentTarget: null
    property var currentMethod: null
    readonly property alias client: client
    readonly property alias targetList: targetList
    readonly property alias propertyList: propertyList
    readonly property alias results: results
    readonly property var methodsWithoutInputs: client.methods.filter(function(m) {
        return m.inputs !== undefined && m.inputs.length === 0 })
    readonly property var methodsWithInputs: client.methods.filter(function(m) {
        return m.inputs === undefined || m.inputs.length > 0 })

    function selectTarget(entry) {
        currentTarget = entry
        currentMethod = null
        client.target = entry ? entry.value : ""
    }
    function selectMethod(entry) {
        currentMethod = entry
        if (entry) {
            client.filter(entry.inputs || [])
            client.method = entry.value
        } else {
            client.filter([])
            client.method = "set"
        }
    }

    title: "Controls"
    width: 800
    height: 500
    onVisibleChanged: if (visible) client.getTargets()

    RpcClient {
        id: client
        endpoint: window.endpoint
        onResponseData: results.showResults(data)
    }
    RpcResultsDialog {
        id: results
        width: window.width - 20
        parent: Overlay.overlay
    }

    SplitView {
        anchors.fill: parent
        Page {
            SplitView.preferredWidth: 250
            header: Row {
                padding: 8
                spacing: 6
                Controls.Icon { symbol: Symbol.HammerScrewdriver }
                Label { text: window.title; textFormat: Text.PlainText; font.pixelSize: 18 }
            }
            ListView {
                id: targetList
                anchors.fill: parent
                model: client.targets
                clip: true
                delegate: Controls.ListItemDelegate {
                    width: targetList.width
                    text: modelData.name
                    toolTipText: modelData.description
                    highlighted: modelData.value === client.target
                    onClicked: if (modelData.value !== client.target) window.selectTarget(modelData)
                }
            }
            RoundButton {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 8
                text: "⟳"
                onClicked: client.getTargets()
            }
        }
        Page {
            enabled: window.currentTarget !== null
            header: Column {
                padding: 8
                spacing: 4
                Row {
                    spacing: 6
                    Label {
                        text: window.currentTarget ? window.currentTarget.name : "Select a control"
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                    }
                    Button {
                        text: "..."
                        onClicked: methodMenu.popup()
                        Menu {
                            id: methodMenu
                            Repeater {
                                model: window.methodsWithoutInputs
                                delegate: MenuItem {
                                    text: modelData.name
                                    contentItem: Controls.PlainButtonText {}
                                    onTriggered: client.call(modelData.value)
                                }
                            }
                            MenuSeparator { visible: window.methodsWithoutInputs.length > 0 }
                            MenuItem { text: "Refresh"; onTriggered: client.getCapabilities() }
                        }
                    }
                }
                ComboBox {
                    id: methodBox
                    visible: window.methodsWithInputs.length > 0
                    width: 400
                    model: ["Properties"].concat(window.methodsWithInputs.map(function(m) { return m.name }))
                    displayText: window.currentMethod ? window.currentMethod.name : "Properties"
                    delegate: ItemDelegate {
                        width: methodBox.width
                        text: modelData
                        contentItem: Controls.PlainButtonText {}
                        highlighted: methodBox.highlightedIndex === index
                    }
                    onActivated: window.selectMethod(index === 0 ? null : window.methodsWithInputs[index - 1])
                }
                Label {
                    width: 400
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    text: window.currentMethod ? String(window.currentMethod.description || "").replace(/\n\s*\n+/g, "\n") : ""
                }
            }
            ListView {
                id: propertyList
                width: 400
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                spacing: 10
                clip: true
                model: client
                delegate: GbPropertyTypeChooser { errorSource: client }
            }
            footer: Button {
                visible: window.currentMethod !== null && (window.currentMethod.inputs || []).length > 0
                highlighted: true
                text: window.currentMethod ? (window.currentMethod.name || window.currentMethod.value) : ""
                contentItem: Controls.PlainButtonText { horizontalAlignment: Text.AlignHCenter }
                onClicked: client.callWithInputs(window.currentMethod.value, window.currentMethod.inputs)
            }
        }
    }
}
