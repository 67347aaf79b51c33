// The bar of the graph's layers: a button per layer (shown layers
// underlined), a menu per layer and "+" to create one.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15

Item {
    id: bar

    property var page: null
    readonly property var graph: page ? page.customGraph : null
    readonly property var layers: graph ? graph.layers : []
    readonly property var view: page ? page.graphView : null
    readonly property alias dialog: dialog
    readonly property alias nameField: nameField

    // A left click on a layer button.
    function layerClicked(layer, ctrl) {
        var shown = view.visibleLayers.slice()
        var at = shown.indexOf(layer)
        if (at >= 0) {
            shown.splice(at, 1)
            view.visibleLayers = shown
            return
        }
        if (!ctrl) {
            shown = []
            page.selectOnly(page.nodesOfLayer(layer))
            view.visibleLayers = []
            page.fitSelectionToView()
        }
        shown.push(layer)
        view.visibleLayers = shown
    }
    function selectLayer(layer) { page.selectOnly(page.nodesOfLayer(layer)) }
    function goToLayer(layer) {
        selectLayer(layer)
        page.fitSelectionToView()
    }
    function removeLayer(layer) {
        var all = page.nodes()
        for (var i = 0; i < all.length; ++i) {
            var g = all[i].groups
            if (g !== undefined && g.indexOf(layer) >= 0)
                all[i].groups = g.filter(function (x) { return x !== layer })
        }
        view.visibleLayers = view.visibleLayers.filter(function (x) { return x !== layer })
        graph.layers = graph.layers.filter(function (x) { return x !== layer })
    }
    // Adds the trimmed name unless empty or listed; true when added.
    function addLayer(name) {
        var trimmed = name.trim()
        if (trimmed === "" || graph.layers.indexOf(trimmed) >= 0)
            return false
        var list = graph.layers.slice()
        list.push(trimmed)
        graph.layers = list
        return true
    }
    function acceptDialog() {
        if (addLayer(nameField.text)) {
            nameField.text = ""
            dialog.close()
        }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: row.width
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        Row {
            id: row
            height: parent.height
            Label {
                visible: bar.layers.length === 0
                anchors.verticalCenter: parent.verticalCenter
                text: "No layers."
                leftPadding: 8
                rightPadding: 8
            }
            Repeater {
                model: bar.layers
                delegate: ToolButton {
                    id: layerButton
                    objectName: "layer_" + modelData
                    text: modelData
                    icon.source: "qrc:/icon_layers.svg"
                    // Layer names come from pipelines and files: never read as markup.
                    contentItem: Row {
                        spacing: layerButton.spacing
                        Image {
                            anchors.verticalCenter: parent.verticalCenter
                            source: layerButton.icon.source
                            sourceSize.width: layerButton.icon.width
                            sourceSize.height: layerButton.icon.height
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: layerButton.text
                            textFormat: Text.PlainText
                            font: layerButton.font
                        }
                    }
                    readonly property bool shown: bar.view && bar.view.visibleLayers.indexOf(modelData) >= 0
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        visible: layerButton.shown
                        color: Material.accentColor
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onClicked: {
                            if (mouse.button === Qt.RightButton)
                                layerMenu.popup()
                            else
                                bar.layerClicked(modelData, (mouse.modifiers & Qt.ControlModifier) !== 0)
                        }
                    }
                    Menu {
                        id: layerMenu
                        title: modelData
                        MenuItem { text: "&Select components"; onTriggered: bar.selectLayer(modelData) }
                        MenuItem { text: "&Go to layer"; onTriggered: bar.goToLayer(modelData) }
                        MenuItem { text: "&Remove layer"; onTriggered: bar.removeLayer(modelData) }
                    }
                }
            }
            ToolButton {
                text: "+"
                onClicked: dialog.open()
            }
        }
    }

    Dialog {
        id: dialog
        title: "Create a new layer"
        width: 300
        parent: Overlay.overlay
        onOpened: {
            if (nameField.text === "")
                nameField.text = "Layer " + (bar.layers.length + 1)
            nameField.selectAll()
            nameField.forceActiveFocus()
        }
        Column {
            width: parent.width
            TextField {
                id: nameField
                width: parent.width
                placeholderText: "New layer name"
                onAccepted: bar.acceptDialog()
                onEditingFinished: dialog.close()
            }
            Button {
                text: "Add layer"
                enabled: nameField.text.trim() !== ""
                onClicked: bar.acceptDialog()
            }
        }
    }
}
