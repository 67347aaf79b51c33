// The graph's context menu for a node, an edge or a position of the scene;
// entries that do not apply are hidden.
import QtQuick 2.15
import QtQuick.Controls 2.15
import "qrc:/controls" as Controls

Menu {
    id: menu

    property var page: null
    property var node: null
    property var edge: null
    property var position: null
    property bool contextual: false
    readonly property var graph: page ? page.customGraph : null
    readonly property var selection: node && graph ? graph.getSelectedNodesList() : []
    readonly property bool componentNode: node !== null && node.componentType !== undefined
    readonly property bool oneComponent: componentNode && selection.length <= 1
    readonly property string kind: node && node.item ? node.item.objectName : ""
    property var rpcMenu: null

    signal showDetails(var entry)

    title: "Main Menu"
    width: 200
    onClosed: { node = null; edge = null; position = null }

    function openFor(n, e, p, isContextual, anchor) {
        node = n
        edge = e
        position = p
        contextual = isContextual
        showLayersMenu(layersMenu.enabled)
        if (anchor)
            popup(anchor, 0, anchor.height)
        else
            popup()
    }
    function removeNodes() {
        var list = selection.length > 0 ? selection : [node]
        for (var i = 0; i < list.length; ++i) {
            graph_visualizer.on_graph_changed("remove", list[i])
            graph.removeNode(list[i])
        }
    }
    function removeEdge() {
        graph_visualizer.on_graph_changed("remove", edge)
        graph.removeEdge(edge)
    }
    // The sub-menu's entry is taken out of the menu while it does not apply.
    function layersMenuIndex() {
        for (var i = 0; i < count; ++i)
            if (itemAt(i) && itemAt(i).subMenu === layersMenu)
                return i
        return -1
    }
    function showLayersMenu(show) {
        var at = layersMenuIndex()
        if (show && at < 0)
            insertMenu(layersMenuPosition, layersMenu)
        else if (!show && at >= 0)
            takeMenu(at)
    }
    property int layersMenuPosition: 0
    Component.onCompleted: {
        layersMenuPosition = layersMenuIndex()
        showLayersMenu(false)
    }

    // Every selected node with layers holds it: 2, some: 1, none: 0.
    function layerState(layer) {
        var withLayers = selection.filter(function (n) { return n.groups !== undefined })
        var holding = withLayers.filter(function (n) { return n.groups.indexOf(layer) >= 0 }).length
        return holding > 0 && holding === withLayers.length ? Qt.Checked : (holding > 0 ? Qt.PartiallyChecked : Qt.Unchecked)
    }
    function toggleLayer(layer) {
        var remove = layerState(layer) === Qt.Checked
        var list = selection.filter(function (n) { return n.groups !== undefined })
        for (var i = 0; i < list.length; ++i) {
            var g = list[i].groups
            var holds = g.indexOf(layer) >= 0
            if (remove && holds)
                list[i].groups = g.filter(function (x) { return x !== layer })
            else if (!remove && !holds)
                list[i].groups = g.concat([layer])
        }
    }
    // The source an inspector window shows for a node: an output pipe's
    // sink; for a component, what it grabs, unless the system offers a stream
    // of its own under its name (a writer's output): then that stream.
    function inspectSource(label, kind, streams) {
        if (kind !== "customNode")
            return "?sink=" + label
        for (var i = 0; i < streams.length; ++i) {
            var query = String(streams[i])
            var pairs = query.substring(query.indexOf("?") + 1).split("&")
            for (var j = 0; j < pairs.length; ++j) {
                var at = pairs[j].indexOf("=")
                if (at > 0 && pairs[j].substring(0, at) === "sink"
                        && decodeURIComponent(pairs[j].substring(at + 1).replace(/\+/g, " ")) === label)
                    return "?sink=" + label
            }
        }
        return "?grabber=" + label
    }
    // The Web Builder's edit address for the node; empty when it is not an
    // absolute http or https address.
    function webBuilderAddress(template, label, type) {
        var address = String(template).replace(encodeURIComponent("{id}"), encodeURIComponent(label))
                                       .replace(encodeURIComponent("{type}"), encodeURIComponent(type))
                                       .replace("{id}", encodeURIComponent(label))
                                       .replace("{type}", encodeURIComponent(type))
        if (!/^https?:\/\/[^\/]/i.test(address)) {
            console.warn("Not opening the Web Builder address " + address + ": not an http or https address")
            return ""
        }
        return address
    }
    function openWebBuilder(template) {
        var address = webBuilderAddress(template, node.label, node.componentType)
        if (address === "")
            return
        Qt.openUrlExternally(address)
        keldo.copyToClipboard(address)
    }
    readonly property string webBuilderTemplate: page ? page.webBuilderEditAddress : ""

    MenuItem {
        enabled: false
        visible: menu.contextual && menu.node !== null
        height: visible ? implicitHeight : 0
        text: menu.selection.length > 1 ? menu.selection.length + " selected " : (menu.node ? menu.node.label : "")
        contentItem: Controls.PlainButtonText { objectName: "nodeLabel" }
    }
    MenuItem {
        text: "Inspect"
        enabled: menu.page && menu.page.isPipelineRunning && menu.selection.length <= 1
                 && (menu.kind === "customNode" || menu.kind === "outputNode")
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: {
            var streams = []
            if (typeof keldo !== "undefined" && keldo && keldo.video) {
                keldo.video.refreshResources()
                streams = keldo.video.resources
            }
            menu.page.openPreview(menu.node.label, menu.inspectSource(menu.node.label, menu.kind, streams),
                                  menu.kind)
        }
    }
    MenuItem {
        text: "Remove"
        enabled: menu.node !== null
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: menu.removeNodes()
    }
    MenuItem {
        text: "Remove Edge"
        enabled: menu.edge !== null
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: menu.removeEdge()
    }
    MenuItem {
        text: "Insert Input Pipe"
        enabled: menu.position !== null
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: menu.page.createPipeNode(true, menu.position)
    }
    MenuItem {
        text: "Insert Output Pipe"
        enabled: menu.position !== null
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: menu.page.createPipeNode(false, menu.position)
    }
    MenuItem {
        text: "Duplicate"
        enabled: menu.componentNode
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: menu.page.duplicateSelection()
    }
    Menu {
        id: layersMenu
        title: "&Layers"
        width: 300
        enabled: menu.componentNode && menu.graph && menu.graph.layers.length > 0
        Repeater {
            model: layersMenu.enabled ? menu.graph.layers : []
            delegate: CheckBox {
                text: modelData
                contentItem: Controls.PlainButtonText {
                    leftPadding: control && control.indicator ? control.indicator.width + control.spacing : 0
                }
                tristate: true
                checkState: menu.layerState(modelData)
                nextCheckState: function () { menu.toggleLayer(modelData); return menu.layerState(modelData) }
            }
        }
    }
    MenuItem {
        action: Action {
            text: "&Go to selected"
            shortcut: "Ctrl+Alt+0"
            enabled: menu.componentNode && !menu.contextual
            onTriggered: menu.page.fitSelectionToView()
        }
        visible: action.enabled
        height: visible ? implicitHeight : 0
    }
    MenuSeparator { visible: menu.oneComponent; height: visible ? implicitHeight : 0 }
    MenuItem {
        text: "Properties..."
        enabled: menu.oneComponent
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: menu.node.item.openPropertyMenu()
    }
    MenuItem {
        text: "Control properties..."
        enabled: menu.oneComponent
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: {
            if (menu.rpcMenu && menu.rpcMenu.visible) {
                menu.rpcMenu.close()
                return
            }
            var component = Qt.createComponent("qrc:/widgets/GbRpcPropertyMenu.qml")
            if (component.status !== Component.Ready)
                return
            menu.rpcMenu = component.createObject(menu.node.item, {
                url: menu.page.controlUrl,
                node: menu.node,
                componentName: menu.node.label,
                x: menu.node.item.width + 25
            })
            menu.rpcMenu.open()
        }
    }
    MenuItem {
        text: "Show details..."
        enabled: menu.oneComponent
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: {
            var source = component_description_model.sourceModel
            menu.showDetails(source.getObject(source.indexFromId(menu.node.componentType)))
        }
    }
    MenuItem {
        text: "Open in Web Builder..."
        enabled: menu.oneComponent && menu.webBuilderTemplate !== ""
        visible: enabled
        height: visible ? implicitHeight : 0
        onTriggered: menu.openWebBuilder(menu.webBuilderTemplate)
    }
}
