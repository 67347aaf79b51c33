// The graph editor page: the tool bar, the component catalog, the layer bar
// and the graph area with its drop area, graph view, rubber band, warning
// of unknown components, inspector windows and the component drawer.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Window 2.15
import Qt.labs.settings 1.1
import QuickQanava 2.0 as Qan
import CustomQanava 1.0
import Keldo 1.0

Item {
    id: window

    property bool hasPipeline: false
    property bool isPipelineRunning: false
    property bool isRecording: false
    property bool isRecordingPaused: false
    property bool awaitingReply: false
    property bool showComponentsView: true
    property bool showLayerBar: true
    property var previews: ({})
    // Given by the main scene: the connected system's control URL and its
    // Web Builder edit address ("{id}" and "{type}" replaced), if any.
    property string controlUrl: ""
    property string webBuilderEditAddress: ""

    readonly property color keldoBlue: "#1cb8e8"
    readonly property color darkGrey: "#353535"
    readonly property color lightGrey: "#b6b7b7"
    readonly property color normalGrey: "#6a6b6b"
    readonly property color pearl: "#e7e6e5"
    readonly property color gridColor: "#272727"
    readonly property color graphRed: "#ec4758"
    readonly property color graphGreen: "#00d149"

    readonly property alias graphView: graphView
    readonly property alias customGraph: customGraph
    readonly property alias menuBar: menuBar
    readonly property alias contextMenu: contextMenu
    readonly property alias layerBar: layerBar
    readonly property alias componentsGrid: componentsGrid
    readonly property alias infoDialog: infoDialog
    readonly property alias searchPopup: searchPopup
    readonly property alias searchView: searchView
    readonly property alias unknownWarning: unknownWarning
    readonly property alias unknownTimer: unknownTimer
    readonly property alias sharedToolTip: sharedToolTip
    readonly property alias rubberBand: rubberBand

    signal nodeUnselected()
    signal nodeSelectedChanged(var node)
    signal applyLayout(string layout)
    signal systemActionRequested(string action)

    Material.theme: Material.Dark
    Material.accent: "#1bb7ea"
    Material.primary: "#353535"

    Settings {
        property alias showComponentsView: window.showComponentsView
        property alias showLayerBar: window.showLayerBar
    }

    // The engine's shared tool tip shows names and descriptions that services
    // and files give: as they stand, never as markup.
    Component.onCompleted: ToolTip.toolTip.contentItem.textFormat = Text.PlainText
    onNodeUnselected: graph_visualizer.on_node_unselected()
    onNodeSelectedChanged: graph_visualizer.on_node_selected_changed(node)
    onApplyLayout: graph_visualizer.on_apply_layout(layout)
    onSystemActionRequested: graph_visualizer.on_system_action_requested(action)
    onHasPipelineChanged: if (hasPipeline) restartUnknownCheck()

    Connections {
        target: graph_visualizer
        function onPipelineStateChanged(state) {
            if (state === "NO_PIPELINE") {
                window.hasPipeline = false
                window.isPipelineRunning = false
                window.closePreviews()
            } else if (state === "INITIALIZED" || state === "STOPPED") {
                window.hasPipeline = true
                window.isPipelineRunning = false
                window.closePreviews()
            } else if (state === "RUNNING") {
                window.hasPipeline = true
                window.isPipelineRunning = true
            }
            window.awaitingReply = false
        }
        function onRecordingStateChanged(state) {
            if (state === "PAUSED") {
                window.isRecording = true
                window.isRecordingPaused = true
            } else if (state === "STOPPED") {
                window.isRecording = false
                window.isRecordingPaused = false
            } else if (state === "RUNNING") {
                window.isRecording = true
                window.isRecordingPaused = false
            }
            window.awaitingReply = false
        }
        function onDisconnected() { window.closePreviews() }
        function onEvent(text) {
            if (text === "graph_loaded") {
                graphView.visibleLayers = []
                window.fitToView()
            }
        }
    }

    // Nodes and items -------------------------------------------------------

    function nodes() {
        var list = []
        for (var i = 0; i < customGraph.getNodeCount(); ++i)
            list.push(customGraph.getNodeAt(i))
        return list
    }
    function kindOf(node) {
        return node && node.item ? node.item.objectName : ""
    }
    function isComponentNode(node) { return kindOf(node) === "customNode" }
    function selectedNodes() { return customGraph.getSelectedNodesList() }
    function nodeOpacity(node) {
        var layers = graphView.visibleLayers
        if (layers.length === 0 || !node || !node.groups)
            return 1
        return node.groups.some(function (g) { return layers.indexOf(g) >= 0 }) ? 1 : 0.3
    }

    // Drops ---------------------------------------------------------------------

    // Whether a drag may enter: one ".kdp" file, or a catalog text.
    function acceptsDrag(hasUrls, urls, hasText, text) {
        if (hasUrls)
            return urls.length === 1 && String(urls[0]).endsWith(".kdp")
        if (hasText)
            return text.startsWith("keldo-component:") || text.startsWith("keldo-element:")
        return false
    }
    // Handles a drop at a point of the graph area; false when refused.
    function handleDrop(hasUrls, urls, hasText, text, source, point) {
        if (!acceptsDrag(hasUrls, urls, hasText, text))
            return false
        if (hasUrls) {
            graph_visualizer.open(urls[0])
            return true
        }
        if (source === null || source === undefined)
            return true
        if (text.startsWith("keldo-component:")) {
            var offset = 60 * graphView.zoom
            var p = graphView.containerItem.mapFromItem(graphArea, point.x - offset, point.y - offset)
            graph_visualizer.on_catch_drag(source, text.substring("keldo-component:".length), p.x, p.y)
        } else if (text === "keldo-element:outputpipe" || text === "keldo-element:inputpipe") {
            var q = graphView.containerItem.mapFromItem(graphArea, point.x, point.y)
            createPipeNode(text === "keldo-element:inputpipe", q)
        } else {
            return false
        }
        return true
    }
    // A pipe node centred on a point of the graph's content.
    function createPipeNode(input, point) {
        var node = input ? customGraph.insert_input_node() : customGraph.insert_output_node()
        if (!node)
            return null
        node.label = input ? "input" : "output"
        node.item.x = point.x - node.item.width / 2
        node.item.y = point.y - node.item.height / 2
        graph_visualizer.on_create_connections(node, input ? "In" : "Out")
        graph_visualizer.on_graph_changed("add", node)
        return node
    }
    // The connector made an edge: the window decides, duplicates go.
    function onConnectorEdge(edge) {
        if (!graph_visualizer.can_add_edge(edge)) {
            customGraph.removeEdge(edge)
            return false
        }
        if (customGraph.get_edge_multiplicity(edge) > 1) {
            customGraph.removeEdge(edge)
            return false
        }
        graph_visualizer.on_graph_changed("add", edge)
        return true
    }

    // Selection and keys ------------------------------------------------------

    function removeSelection() {
        var selected = selectedNodes()
        for (var i = 0; i < selected.length; ++i) {
            graph_visualizer.on_graph_changed("remove", selected[i])
            customGraph.removeNode(selected[i])
        }
    }
    function clearSelection() {
        window.nodeUnselected()
        customGraph.clearSelection()
    }
    function selectOnly(list) {
        customGraph.clearSelection()
        for (var i = 0; i < list.length; ++i)
            customGraph.setNodeSelected(list[i], true)
    }
    // Selects the component and pipe nodes that overlap a rectangle of the
    // graph area.
    function selectInRect(rect) {
        customGraph.clearSelection()
        var r = graphView.containerItem.mapFromItem(graphArea, rect.x, rect.y, rect.width, rect.height)
        var all = nodes()
        for (var i = 0; i < all.length; ++i) {
            var kind = kindOf(all[i])
            if (kind !== "customNode" && kind !== "inputNode" && kind !== "outputNode")
                continue
            var it = all[i].item
            if (it.x <= r.x + r.width && it.x + it.width >= r.x && it.y <= r.y + r.height && it.y + it.height >= r.y)
                customGraph.setNodeSelected(all[i], true)
        }
    }

    // View helpers --------------------------------------------------------------

    function snapToGrid() {
        var children = graphView.containerItem.children
        for (var i = 0; i < children.length; ++i) {
            var items = children[i] === customGraph ? customGraph.children : [children[i]]
            for (var j = 0; j < items.length; ++j) {
                items[j].x = Math.round(items[j].x / 50) * 50
                items[j].y = Math.round(items[j].y / 50) * 50
            }
        }
    }
    function duplicateSelection() {
        var selected = selectedNodes()
        for (var i = 0; i < selected.length; ++i) {
            var it = selected[i].item
            if (it && selected[i].componentType !== undefined)
                graph_visualizer.on_catch_drag(null, selected[i].componentType, it.x + it.width + 40, it.y)
        }
    }
    function fitNodes(list, always) {
        var left = Infinity, top = Infinity, right = -Infinity, bottom = -Infinity
        for (var i = 0; i < list.length; ++i) {
            var it = list[i].item
            if (!it)
                continue
            left = Math.min(left, it.x)
            top = Math.min(top, it.y)
            right = Math.max(right, it.x + it.width)
            bottom = Math.max(bottom, it.y + it.height)
        }
        var box = left === Infinity ? Qt.rect(0, 0, graphView.width, graphView.height)
                                    : Qt.rect(left - 30, top - 30, right - left + 60, bottom - top + 60)
        graphView.zoom = 1
        graphView.centerOn(Qt.point(box.x + box.width / 2, box.y + box.height / 2))
        var z = Math.min(1, graphView.width / box.width, graphView.height / box.height)
        graphView.zoomAt(z, Qt.point(graphView.width / 2, graphView.height / 2))
    }
    function fitToView() { fitNodes(nodes().filter(isComponentNode)) }
    function fitSelectionToView() {
        var selected = selectedNodes()
        if (selected.length > 0)
            fitNodes(selected)
    }
    function nodesOfLayer(layer) {
        return nodes().filter(function (n) { return n.groups !== undefined && n.groups.indexOf(layer) >= 0 })
    }

    // The unknown-components warning ----------------------------------------

    function hasUnknownComponents() {
        return nodes().some(function (n) { return isComponentNode(n) && n.componentProperties === null })
    }
    function checkUnknownComponents() {
        if (hasPipeline && hasUnknownComponents())
            unknownWarning.open()
        else
            unknownWarning.close()
    }
    function restartUnknownCheck() {
        unknownTimer.restart()
        if (unknownWarning.opened)
            checkUnknownComponents()
    }
    Connections {
        target: customGraph.nodes
        function onRowsInserted() { if (window.hasPipeline) window.restartUnknownCheck() }
        function onRowsRemoved() { if (window.hasPipeline) window.restartUnknownCheck() }
        function onModelReset() { if (window.hasPipeline) window.restartUnknownCheck() }
    }
    Timer {
        id: unknownTimer
        interval: 10000
        onTriggered: window.checkUnknownComponents()
    }

    // Inspector windows and the drawer --------------------------------------

    function openPreview(name, source, type) {
        var open = previews[source]
        if (open) {
            open.show()
            open.raise()
            return open
        }
        var w = inspectorComponent.createObject(window, { name: name, source: source, type: type })
        previews[source] = w
        w.closing.connect(function () { delete window.previews[source]; w.destroy() })
        w.show()
        return w
    }
    function closePreviews() {
        for (var source in previews) {
            var w = previews[source]
            delete previews[source]
            w.close()
            w.destroy()
        }
    }
    function showDetails(entry) {
        infoDialog.model = entry
        infoDialog.open()
    }
    function showToolTip(text) {
        if (text === "")
            sharedToolTip.hide()
        else
            sharedToolTip.show(text)
    }
    function showError(text, timeout) {
        sharedToolTip.show(text, timeout)
    }
    function openSearch() {
        searchPopup.open()
        searchView.searchField.selectAll()
        searchView.searchField.forceActiveFocus()
    }

    Component {
        id: inspectorComponent
        Window {
            id: inspector
            property string name
            property string source
            property string type
            width: 768
            height: 512
            title: name + " - Inspector"
            color: "black"
            Loader {
                id: videoLoader
                anchors.fill: parent
                source: "GstGLVideoItem.qml"
                onStatusChanged: if (status === Loader.Error) sourceComponent = fallbackVideo
                Component.onCompleted: if (status === Loader.Error) sourceComponent = fallbackVideo
            }
            Component {
                id: fallbackVideo
                VideoItem {
                    id: video
                    query: inspector.source
                    opengl: true
                    Component.onCompleted: if (keldo.video) keldo.video.register_video_item(video)
                    Component.onDestruction: if (keldo.video) keldo.video.unregister_video_item(video)
                    Label {
                        anchors.centerIn: parent
                        text: video.status
                        textFormat: Text.PlainText
                        visible: !video.hasPicture
                    }
                }
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: !videoLoader.item || !videoLoader.item.width
            }
            HoverHandler { id: inspectorHover }
            ToolTip {
                visible: inspectorHover.hovered
                Component.onCompleted: contentItem.textFormat = Text.PlainText
                text: inspector.source + " (" + (videoLoader.item ? Math.round(videoLoader.item.implicitWidth) : 0)
                      + "\u00d7" + (videoLoader.item ? Math.round(videoLoader.item.implicitHeight) : 0) + ")"
            }
        }
    }

    // Layout ------------------------------------------------------------------

    GraphMenuBar {
        id: menuBar
        anchors.left: parent.left
        anchors.right: parent.right
        page: window
    }

    Item {
        id: body
        anchors.top: menuBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Item {
            id: catalog
            visible: window.showComponentsView
            width: window.showComponentsView ? 370 : 0
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            TabBar {
                id: tabs
                objectName: "catalogTabs"
                anchors.left: parent.left
                anchors.right: searchButton.left
                TabButton {
                    text: "Components"
                    onClicked: componentsGrid.positionViewAtBeginning()
                }
                TabButton { text: "Discovered" }
                TabButton { text: "GStreamer" }
            }
            ToolButton {
                id: searchButton
                anchors.right: parent.right
                action: Action {
                    id: findAction
                    text: "Find component"
                    shortcut: "Ctrl+F"
                    icon.source: "qrc:/search.svg"
                    onTriggered: window.openSearch()
                }
                display: AbstractButton.IconOnly
                ToolTip.visible: hovered
                ToolTip.text: findAction.text + " - " + findAction.shortcut
            }
            SwipeView {
                id: swipe
                anchors.top: tabs.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                currentIndex: tabs.currentIndex
                interactive: false
                clip: true
                ComponentsView {
                    id: componentsGrid
                    objectName: "componentsCatalog"
                    toolTipHandler: window.showToolTip
                    onShowDetails: window.showDetails(entry)
                    model: FilterComponentDescriptionModel {
                        id: componentsModel
                        model: component_description_model.sourceModel
                        activeFilter: 0
                        hideKeywordIds: ["gstreamer"]
                    }
                    header: Row {
                        spacing: 12
                        padding: 6
                        Repeater {
                            model: [{ label: "output", colour: window.graphRed, text: "keldo-element:outputpipe" },
                                    { label: "input", colour: window.graphGreen, text: "keldo-element:inputpipe" }]
                            delegate: Rectangle {
                                id: pill
                                objectName: "pill_" + modelData.label
                                readonly property string dragText: modelData.text
                                width: componentsGrid.cellWidth - 12
                                height: 40
                                radius: 20
                                color: pillArea.pressed ? Qt.rgba(1, 1, 1, 0.12) : "transparent"
                                border.color: modelData.colour
                                border.width: 2
                                Label { anchors.centerIn: parent; text: modelData.label; textFormat: Text.PlainText; color: modelData.colour }
                                Drag.dragType: Drag.Automatic
                                Drag.supportedActions: Qt.CopyAction
                                Drag.mimeData: { "text/plain": modelData.text }
                                Drag.active: pillArea.drag.active
                                MouseArea {
                                    id: pillArea
                                    anchors.fill: parent
                                    drag.target: parent
                                    onPressed: pill.grabToImage(function (r) { pill.Drag.imageSource = r.url })
                                }
                            }
                        }
                    }
                }
                Item {
                    ComponentsView {
                        anchors.fill: parent
                        toolTipHandler: window.showToolTip
                        onShowDetails: window.showDetails(entry)
                        model: FilterComponentDescriptionModel {
                            model: component_description_model.sourceModel
                            activeFilter: 1
                            hideKeywordIds: ["gstreamer"]
                        }
                    }
                    RoundButton {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 12
                        text: "\u21bb"
                        onClicked: window.systemActionRequested("DISCOVER_DEVICES")
                    }
                }
                Item {
                    ComponentsView {
                        anchors.fill: parent
                        toolTipHandler: window.showToolTip
                        onShowDetails: window.showDetails(entry)
                        model: FilterComponentDescriptionModel {
                            model: component_description_model.sourceModel
                            activeFilter: -1
                            showKeywordIds: ["gstreamer"]
                        }
                    }
                    RoundButton {
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.margins: 12
                        text: "\u21bb"
                        onClicked: window.systemActionRequested("DISCOVER_DEVICES")
                    }
                }
            }
            Popup {
                id: searchPopup
                y: tabs.height
                width: catalog.width
                height: catalog.height - tabs.height
                SearchComponentsView {
                    id: searchView
                    anchors.fill: parent
                    keywords: component_description_model.sourceModel
                              ? component_description_model.sourceModel.keywords : []
                    toolTipHandler: window.showToolTip
                    onShowDetails: window.showDetails(entry)
                    model: FilterComponentDescriptionModel {
                        model: component_description_model.sourceModel
                        activeFilter: -1
                    }
                }
            }
        }

        Item {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: catalog.right
            anchors.right: parent.right
            LayerListBar {
                id: layerBar
                visible: window.showLayerBar
                anchors.left: parent.left
                anchors.right: parent.right
                height: visible ? 40 : 0
                page: window
            }
            Rectangle {
                id: graphArea
                anchors.top: layerBar.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: window.gridColor

                readonly property color keldoBlue: window.keldoBlue
                readonly property color darkGrey: window.darkGrey
                readonly property color lightGrey: window.lightGrey
                readonly property color normalGrey: window.normalGrey
                readonly property color pearl: window.pearl
                readonly property color gridColor: window.gridColor
                readonly property color graphRed: window.graphRed
                readonly property color graphGreen: window.graphGreen

                DropArea {
                    id: dropArea
                    anchors.fill: parent
                    keys: ["text/plain", "text/uri-list"]
                    onEntered: {
                        var ok = window.acceptsDrag(drag.hasUrls, drag.urls, drag.hasText, drag.text)
                        openPane.visible = ok && drag.hasUrls
                        drag.accepted = ok
                        if (ok)
                            drag.action = Qt.CopyAction
                    }
                    onExited: openPane.visible = false
                    onDropped: {
                        openPane.visible = false
                        if (window.handleDrop(drop.hasUrls, drop.urls, drop.hasText, drop.text, drop.source,
                                              Qt.point(drop.x, drop.y)))
                            drop.acceptProposedAction()
                    }
                }

                Qan.GraphView {
                    id: graphView
                    anchors.fill: parent
                    navigable: true
                    grid.thickColor: window.darkGrey
                    property var visibleLayers: []
                    // Counted again on every change of the selection: rowCount() alone
                    // is read once and never notifies.
                    property int selectedCount: 0
                    function countSelected() {
                        selectedCount = customGraph.selectionModel ? customGraph.selectionModel.rowCount() : 0
                    }
                    Connections {
                        target: customGraph.selectionModel
                        function onRowsInserted() { graphView.countSelected() }
                        function onRowsRemoved() { graphView.countSelected() }
                        function onModelReset() { graphView.countSelected() }
                    }
                    Connections {
                        target: customGraph
                        function onSelectionModelChanged() { graphView.countSelected() }
                    }
                    Component.onCompleted: countSelected()
                    signal nodeSelectedChanged(var node)
                    onNodeSelectedChanged: window.nodeSelectedChanged(node)
                    focus: true

                    graph: CustomGraph {
                        id: customGraph
                        connectorEnabled: true
                        connectorColor: window.keldoBlue
                        connectorEdgeColor: window.keldoBlue
                        selectionColor: window.keldoBlue
                        portDelegate: Component {
                            Qan.PortItem {
                                id: port
                                z: 2
                                property string description: ""
                                readonly property color portColor: port.connectable === Qan.NodeItem.OutConnectable
                                                                   ? window.graphRed : window.graphGreen
                                width: portLabel.implicitWidth
                                height: portLabel.implicitHeight
                                Rectangle {
                                    anchors.fill: parent
                                    radius: height / 2
                                    color: window.darkGrey
                                    border.width: 1
                                    border.color: port.portColor
                                }
                                // A plain text, and a tool tip only while hovered:
                                // every node has its ports, so they stay light.
                                Text {
                                    id: portLabel
                                    text: port.label
                                    textFormat: Text.PlainText
                                    padding: 3
                                    leftPadding: 12
                                    rightPadding: 12
                                    color: port.portColor
                                    font.pixelSize: 11
                                    HoverHandler { id: portHover }
                                    Loader {
                                        active: portHover.hovered && port.description !== ""
                                        sourceComponent: Item {
                                            ToolTip.visible: true
                                            ToolTip.delay: 1000
                                            ToolTip.text: port.description
                                        }
                                    }
                                }
                            }
                        }
                        onConnectorEdgeInserted: window.onConnectorEdge(edge)
                        onNodeRightClicked: {
                            if (!node.item.selected)
                                window.selectOnly([node])
                            contextMenu.openFor(node, null, null, true)
                        }
                        onEdgeRightClicked: contextMenu.openFor(null, edge, null, true)
                        onNodeDoubleClicked: if (node.item.openPropertyMenu) node.item.openPropertyMenu()
                        onPortClicked: {
                            if (port.connectable !== Qan.NodeItem.Connectable
                                    && port.connectable !== Qan.NodeItem.OutConnectable)
                                customGraph.connector.visible = false
                        }
                        Component.onCompleted: {
                            defaultEdgeStyle.lineColor = window.normalGrey
                            defaultNodeStyle.shadowColor = window.keldoBlue
                            defaultNodeStyle.shadowRadius = 6
                            defaultNodeStyle.borderWidth = 2
                            defaultNodeStyle.borderColor = window.lightGrey
                            defaultNodeStyle.backColor = window.darkGrey
                            defaultNodeStyle.backOpacity = 1.0
                            defaultNodeStyle.backRadius = 5
                            defaultNodeStyle.font = Qt.font({ bold: true, pointSize: 14 })
                            graph_visualizer.setGraph(customGraph)
                        }
                    }
                    onRightClicked: contextMenu.openFor(null, null, graphView.containerItem.mapFromItem(graphView, pos.x, pos.y), true)
                    onClicked: window.nodeUnselected()

                    Keys.onDeletePressed: window.removeSelection()
                    Keys.onEscapePressed: window.clearSelection()
                }

                MouseArea {
                    // The rubber band: armed by "Select" or by Shift.
                    id: bandArea
                    anchors.fill: parent
                    property point start
                    property bool banding: false
                    acceptedButtons: Qt.LeftButton
                    propagateComposedEvents: true
                    onPressed: {
                        if (!(menuBar.selectArmed || (mouse.modifiers & Qt.ShiftModifier))) {
                            mouse.accepted = false
                            return
                        }
                        banding = true
                        start = Qt.point(mouse.x, mouse.y)
                        rubberBand.x = mouse.x
                        rubberBand.y = mouse.y
                        rubberBand.width = 0
                        rubberBand.height = 0
                    }
                    onPositionChanged: {
                        if (!banding)
                            return
                        rubberBand.x = Math.min(start.x, mouse.x)
                        rubberBand.y = Math.min(start.y, mouse.y)
                        rubberBand.width = Math.abs(mouse.x - start.x)
                        rubberBand.height = Math.abs(mouse.y - start.y)
                        window.selectInRect(Qt.rect(rubberBand.x, rubberBand.y, rubberBand.width, rubberBand.height))
                    }
                    onReleased: {
                        banding = false
                        menuBar.selectArmed = false
                        graphView.forceActiveFocus()
                    }
                }
                Rectangle {
                    id: rubberBand
                    visible: bandArea.banding
                    color: Qt.rgba(0.106, 0.718, 0.918, 0.2)
                    border.color: Material.accentColor
                    border.width: 2
                    radius: 2
                }

                RoundButton {
                    anchors.left: parent.left
                    anchors.top: parent.top
                    anchors.margins: 12
                    visible: !window.showComponentsView
                    text: "Add component"
                    onClicked: window.openSearch()
                }

                ToolTip {
                    id: sharedToolTip
                    x: 6
                    y: 6
                    parent: graphArea
                    // Descriptions and errors come from services: never read as markup.
                    Component.onCompleted: contentItem.textFormat = Text.PlainText
                }

                Popup {
                    id: unknownWarning
                    closePolicy: Popup.NoAutoClose
                    x: graphArea.width - width - 12
                    y: graphArea.height - height - 12
                    Row {
                        spacing: 12
                        Rectangle {
                            width: 40
                            height: 40
                            color: "#f15a24"
                            Image {
                                anchors.fill: parent
                                source: "qrc:/img/keldo_app_mwb_gui/unkown_component.svg"
                            }
                        }
                        Column {
                            Label { text: "Unkown components"; font.bold: true }
                            Label { text: "Try refreshing the graph." }
                            Row {
                                Button { text: "Dismiss"; flat: true; onClicked: unknownWarning.close() }
                                Button {
                                    text: "Refresh"
                                    flat: true
                                    onClicked: window.systemActionRequested("REFRESH_GRAPH")
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        id: openPane
        anchors.fill: parent
        visible: false
        radius: 10
        opacity: 0.3
        color: window.pearl
        Label {
            anchors.centerIn: parent
            text: "Open Pipeline"
            font.pixelSize: 30
            color: "black"
        }
    }

    CustomMenu {
        id: contextMenu
        page: window
        onShowDetails: window.showDetails(entry)
    }

    InfoDialog {
        id: infoDialog
        width: 400
        height: window.height
        Material.theme: Material.Dark
        Material.accent: "#1bb7ea"
        Material.primary: "#353535"
        background: Rectangle { color: window.darkGrey }
        onSearchRequest: {
            infoDialog.close()
            Qt.callLater(function () {
                searchView.search(text)
                searchPopup.open()
            })
        }
    }
}
