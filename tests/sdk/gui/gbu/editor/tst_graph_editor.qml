import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15

// The graph editor page over the real graph builder window: drops, edges,
// keys, the rubber band, layers, the tool bar's enabling rules, the
// unknown-components warning, the drawer, the catalog's tool tip and the
// Web Builder address.
TestCase {
    id: test
    name: "GraphEditor"
    width: 1200
    height: 800
    when: windowShown
    visible: true

    property var page: null

    function init() {
        var component = Qt.createComponent("qrc:/GraphVisualization.qml")
        compare(component.status, Component.Ready, component.errorString())
        page = component.createObject(test, { width: 1200, height: 800 })
        verify(page)
        tryVerify(function () { return page.graphView.width > 0 && page.rubberBand.parent.width > 0 })
        page.customGraph.clearGraph()
        graph_visualizer.on_graph_changed("clear", null)
    }
    function cleanup() {
        page.unknownWarning.close()
        page.infoDialog.close()
        page.destroy()
        page = null
    }

    function componentNodes() { return page.nodes().filter(page.isComponentNode) }
    function drop(id, x, y) {
        verify(page.handleDrop(false, [], true, "keldo-component:" + id, test, Qt.point(x, y)))
        return componentNodes()[componentNodes().length - 1]
    }

    function test_catalog_drop_creates_a_node_at_the_drop_point() {
        page.graphView.zoom = 1
        var node = drop("test::Camera", 300, 200)
        verify(node)
        compare(node.componentType, "test::Camera")
        var expected = page.graphView.containerItem.mapFromItem(page.rubberBand.parent, 300 - 60, 200 - 60)
        fuzzyCompare(node.item.x, expected.x, 1)
        fuzzyCompare(node.item.y, expected.y, 1)
    }

    function test_drags_refused_and_accepted_data() {
        return [
            { tag: "two files", urls: ["file:///a.kdp", "file:///b.kdp"], text: "", ok: false },
            { tag: "not kdp", urls: ["file:///a.txt"], text: "", ok: false },
            { tag: "one kdp", urls: ["file:///a.kdp"], text: "", ok: true },
            { tag: "other text", urls: [], text: "hello", ok: false },
            { tag: "component", urls: [], text: "keldo-component:x", ok: true },
            { tag: "pipe", urls: [], text: "keldo-element:inputpipe", ok: true },
        ]
    }
    function test_drags_refused_and_accepted(row) {
        compare(page.acceptsDrag(row.urls.length > 0, row.urls, row.text !== "", row.text), row.ok)
    }

    function test_pipe_pill_drops_create_pipe_nodes() {
        verify(page.handleDrop(false, [], true, "keldo-element:inputpipe", test, Qt.point(100, 100)))
        verify(page.handleDrop(false, [], true, "keldo-element:outputpipe", test, Qt.point(400, 100)))
        var kinds = page.nodes().map(function (n) { return page.kindOf(n) + ":" + n.label })
        compare(kinds.sort(), ["inputNode:input", "outputNode:output"])
    }

    function test_pill_and_catalog_drag_texts() {
        var pills = findChildrenByName(page, "pill_output").concat(findChildrenByName(page, "pill_input"))
        compare(pills.map(function (p) { return p.dragText }).sort(),
                ["keldo-element:inputpipe", "keldo-element:outputpipe"])
    }

    function findChildrenByName(item, name) {
        var found = []
        var stack = [item]
        while (stack.length > 0) {
            var it = stack.pop()
            if (it.objectName === name)
                found.push(it)
            var kids = it.children || []
            for (var i = 0; i < kids.length; ++i)
                stack.push(kids[i])
        }
        return found
    }

    // Drags with the mouse from one port to another, as the user draws.
    function connect(from, to) {
        mousePress(from, from.width / 2, from.height / 2)
        mouseMove(to, to.width / 2, to.height / 2, -1, Qt.LeftButton)
        mouseRelease(to, to.width / 2, to.height / 2)
    }

    function test_a_connection_drawn_twice_leaves_one_edge() {
        var camera = drop("test::Camera", 200, 200)
        var viewer = drop("test::Viewer", 600, 200)
        var from = camera.item.findPort("out")
        var to = viewer.item.findPort("in")
        verify(from && to)
        connect(from, to)
        compare(page.customGraph.getEdgeCount(), 1)
        connect(from, to)
        compare(page.customGraph.getEdgeCount(), 1)
        // Against the direction of the pipes nothing is drawn.
        connect(to, from)
        compare(page.customGraph.getEdgeCount(), 1)
    }

    function test_delete_reports_each_selected_node() {
        for (var i = 0; i < 3; ++i)
            drop("test::Filter", 200 + 200 * i, 200)
        drop("test::Viewer", 200, 500)
        page.selectOnly(componentNodes().slice(0, 3))
        page.graphView.forceActiveFocus()
        keyClick(Qt.Key_Delete)
        compare(componentNodes().length, 1)
        compare(componentNodes()[0].componentType, "test::Viewer")
    }

    function test_escape_clears_the_selection() {
        var node = drop("test::Filter", 200, 200)
        page.selectOnly([node])
        compare(page.selectedNodes().length, 1)
        page.graphView.forceActiveFocus()
        keyClick(Qt.Key_Escape)
        compare(page.selectedNodes().length, 0)
    }

    function test_shift_rubber_band_selects_overlapped_nodes() {
        page.graphView.zoom = 1
        var a = drop("test::Filter", 260, 260)
        var b = drop("test::Filter", 700, 260)
        var area = page.rubberBand.parent
        var pa = area.mapFromItem(a.item, 0, 0)
        mousePress(area, pa.x - 20, pa.y - 20, Qt.LeftButton, Qt.ShiftModifier)
        mouseMove(area, pa.x + 40, pa.y + 40, -1, Qt.LeftButton)
        mouseRelease(area, pa.x + 40, pa.y + 40, Qt.LeftButton, Qt.ShiftModifier)
        var selected = page.selectedNodes()
        compare(selected.length, 1)
        verify(selected[0] === a)
    }

    function test_layer_clicks_and_opacity() {
        var a = drop("test::Filter", 200, 200)
        var b = drop("test::Filter", 500, 200)
        var c = drop("test::Filter", 800, 200)
        page.customGraph.layers = ["one", "two"]
        a.groups = ["one"]
        b.groups = ["two"]
        page.layerBar.layerClicked("one", false)
        compare(page.graphView.visibleLayers, ["one"])
        compare(page.selectedNodes().length, 1)
        verify(page.selectedNodes()[0] === a)
        compare(a.item.opacity, 1)
        compare(b.item.opacity, 0.3)
        compare(c.item.opacity, 0.3)
        page.layerBar.layerClicked("two", true)
        compare(page.graphView.visibleLayers, ["one", "two"])
        compare(b.item.opacity, 1)
        page.layerBar.layerClicked("one", false)
        compare(page.graphView.visibleLayers, ["two"])
        compare(a.item.opacity, 0.3)
    }

    function test_layer_names_are_trimmed_and_unique() {
        compare(page.layerBar.addLayer("  front "), true)
        compare(page.layerBar.addLayer("front"), false)
        compare(page.layerBar.addLayer("   "), false)
        compare(page.customGraph.layers, ["front"])
    }

    function test_set_disables_buttons_until_a_state_arrives() {
        graph_visualizer.pipelineStateChanged("INITIALIZED")
        verify(page.menuBar.setButton.enabled)
        verify(page.menuBar.pipelineButton.enabled)
        compare(page.menuBar.pipelineToolTip, "Start pipeline - F5")
        urlSpy.actions = []
        page.menuBar.setPipeline()
        compare(urlSpy.actions, ["SET_PIPELINE"])
        verify(page.awaitingReply)
        verify(!page.menuBar.setButton.enabled)
        verify(!page.menuBar.pipelineButton.enabled)
        verify(!page.menuBar.recordingButton.enabled)
        graph_visualizer.pipelineStateChanged("RUNNING")
        verify(!page.awaitingReply)
        verify(page.menuBar.setButton.enabled)
        verify(page.menuBar.recordingButton.enabled)
        compare(page.menuBar.pipelineToolTip, "Stop pipeline - Shift+F5")
        graph_visualizer.pipelineStateChanged("NO_PIPELINE")
        verify(!page.hasPipeline)
    }

    function test_unknown_components_warning() {
        // Pipe nodes never count.
        page.createPipeNode(true, Qt.point(100, 100))
        graph_visualizer.pipelineStateChanged("INITIALIZED")
        verify(page.unknownTimer.running)
        compare(page.unknownTimer.interval, 10000)
        page.unknownTimer.triggered()
        verify(!page.unknownWarning.visible)
        // A component node without properties model (its type unknown here).
        var unknown = page.customGraph.insert_component_node()
        compare(unknown.componentProperties, null)
        verify(page.unknownTimer.running)
        verify(!page.unknownWarning.visible)
        page.unknownTimer.triggered()
        tryVerify(function () { return page.unknownWarning.opened })
        page.unknownWarning.close()
        tryVerify(function () { return !page.unknownWarning.visible })
        page.createPipeNode(false, Qt.point(300, 100))
        verify(page.unknownTimer.running)
        page.unknownTimer.triggered()
        tryVerify(function () { return page.unknownWarning.opened })
        // Without a pipeline nothing shows.
        graph_visualizer.pipelineStateChanged("NO_PIPELINE")
        page.unknownTimer.triggered()
        tryVerify(function () { return !page.unknownWarning.visible })
    }

    function test_drawer_keyword_closes_and_searches() {
        var source = component_description_model.sourceModel
        var entry = source.getObject(source.indexFromId("test::Camera"))
        page.showDetails(entry)
        tryVerify(function () { return page.infoDialog.opened })
        compare(page.infoDialog.keywords, ["video"])
        page.infoDialog.searchRequest("#video")
        tryVerify(function () { return !page.infoDialog.visible })
        tryVerify(function () { return page.searchPopup.opened })
        compare(page.searchView.searchField.text, "#video")
        compare(page.infoDialog.model, null)
        page.searchPopup.close()
    }

    function test_catalog_tool_tip_data() {
        return [
            { tag: "long without line break", text: "x".repeat(600), expected: "x".repeat(500) + "\nClick for more." },
            { tag: "first line", text: "One.\nTwo.", expected: "One.\nClick for more." },
            { tag: "line break beyond 500", text: "y".repeat(501) + "\nz", expected: "y".repeat(500) + "\nClick for more." },
        ]
    }
    function test_catalog_tool_tip(row) {
        var lib = Qt.createQmlObject('import QtQuick 2.15; import "qrc:/CatalogText.js" as T; QtObject { function tip(t) { return T.toolTip(t) } }', test)
        compare(lib.tip(row.text), row.expected)
        lib.destroy()
    }

    function test_web_builder_address() {
        var menu = page.contextMenu
        compare(menu.webBuilderAddress("http://lab:8080/edit?id=%7Bid%7D&type=%7Btype%7D", "my cam", "test::Camera"),
                "http://lab:8080/edit?id=my%20cam&type=test%3A%3ACamera")
        compare(menu.webBuilderAddress("file:///etc/%7Bid%7D", "my cam", "t"), "")
        var node = drop("test::Camera", 200, 200)
        node.label = "my cam"
        menu.node = node
        urlSpy.urls = []
        menu.openWebBuilder("http://lab:8080/edit?id=%7Bid%7D")
        menu.openWebBuilder("file:///tmp/%7Bid%7D")
        compare(urlSpy.urls, ["http://lab:8080/edit?id=my%20cam"])
    }

    function test_clearing_a_name_gives_no_name() {
        var node = drop("test::Filter", 200, 200)
        node.item.finishNameEdit("")
        compare(node.label, "No name")
        node.item.finishNameEdit("front")
        compare(node.label, "front")
    }

    // A long name (about 100 characters) stays on the node, elided; the
    // whole name is what the field edits once the node is selected.
    function test_a_long_name_is_elided_not_hidden_data() {
        return [{tag: "component", type: "test::Filter", label: "nameLabel"},
                {tag: "input pipe", type: "keldo-element:inputpipe", label: "nameLabel"}]
    }
    function test_a_long_name_is_elided_not_hidden(data) {
        var name = "Camera front left with a rather long name that a pipeline file gave it 0123456789 abcdef"
        var node
        if (data.type.indexOf("keldo-element:") === 0) {
            verify(page.handleDrop(false, [], true, data.type, test, Qt.point(200, 200)))
            node = page.nodes()[page.nodes().length - 1]
        } else {
            node = drop(data.type, 200, 200)
        }
        node.label = name
        var shown = findChild(node.item, data.label)
        verify(shown !== null)
        tryVerify(function () { return shown.visible && shown.truncated })
        compare(shown.text, name)
        verify(shown.height <= node.item.height)
    }

    // Selected, a node with a long name still shows it: elided in its
    // label, or whole in a field that is shown for editing.
    function test_a_selected_node_with_a_long_name_shows_it_data() {
        return test_a_long_name_is_elided_not_hidden_data()
    }
    function test_a_selected_node_with_a_long_name_shows_it(data) {
        var name = "Camera front left with a rather long name that a pipeline file gave it 0123456789 abcdef ghijkl mnopqrstu"
        var node
        if (data.type.indexOf("keldo-element:") === 0) {
            verify(page.handleDrop(false, [], true, data.type, test, Qt.point(200, 200)))
            node = page.nodes()[page.nodes().length - 1]
        } else {
            node = drop(data.type, 200, 200)
        }
        node.label = name
        page.selectOnly([node])
        tryVerify(function () { return node.item.selected })
        var shown = function () {
            var label = findChild(node.item, "nameLabel")
            var field = findChild(node.item, "nameField")
            if (field !== null && field.visible && field.text === name)
                return true
            return label !== null && label.visible && label.text === name && label.truncated
        }
        tryVerify(shown)
        wait(50)
        verify(shown())
    }

    function entryOf(id) {
        var source = component_description_model.sourceModel
        return source.getObject(source.indexFromId(id))
    }

    function test_drawer_shows_pipes_and_forgets_the_previous_model() {
        var drawer = page.infoDialog
        page.showDetails(entryOf("test::Camera"))
        tryVerify(function () { return drawer.opened })
        compare(drawer.keywords, ["video"])
        compare(drawer.dragText, "keldo-component:test::Camera")
        compare(drawer.pipes("InputPipes"), [])
        compare(drawer.pipes("OutputPipes"), [{ name: "out pipe", types: "keldo::cmp::msg::Image", description: "" }])
        drawer.close()
        tryVerify(function () { return !drawer.visible })
        compare(drawer.model, null)
        page.showDetails(entryOf("test::Viewer"))
        tryVerify(function () { return drawer.opened })
        compare(drawer.keywords, [])
        compare(drawer.pipes("InputPipes"), [{ name: "in pipe", types: "keldo::cmp::msg::Image", description: "Takes in." }])
        compare(drawer.pipes("OutputPipes"), [])
        drawer.close()
        tryVerify(function () { return !drawer.visible })
        // A pipe whose type set is empty shows its name alone.
        page.showDetails(entryOf("test::Bare"))
        compare(drawer.pipes("InputPipes"), [{ name: "any pipe", types: "", description: "Takes any." }])
        drawer.close()
    }

    function test_catalog_search_keywords_and_filter() {
        page.openSearch()
        tryVerify(function () { return page.searchPopup.opened })
        var view = page.searchView
        compare(view.keywords, ["video"])
        verify(!view.results.visible)
        view.search("   ")
        wait(50)
        compare(view.model.filterFixedString, "")
        verify(!view.results.visible)
        view.search("Filter")
        tryCompare(view.model, "filterFixedString", "Filter")
        verify(view.results.visible)
        tryCompare(view.results, "count", 1)
        page.searchPopup.close()
    }

    function test_context_menu_layers_toggle_over_the_selection() {
        var a = drop("test::Filter", 200, 200)
        var b = drop("test::Filter", 500, 200)
        page.customGraph.layers = ["one"]
        a.groups = ["one"]
        page.selectOnly([a, b])
        var menu = page.contextMenu
        verify(menu.layersMenuIndex() < 0)
        menu.openFor(a, null, null, true)
        verify(menu.layersMenuIndex() >= 0)
        menu.close()
        tryVerify(function () { return !menu.visible && menu.node === null })
        menu.node = a
        compare(menu.layerState("one"), Qt.PartiallyChecked)
        menu.toggleLayer("one")
        compare(b.groups, ["one"])
        compare(menu.layerState("one"), Qt.Checked)
        menu.toggleLayer("one")
        compare(a.groups, [])
        compare(b.groups, [])
        compare(menu.layerState("one"), Qt.Unchecked)
        page.customGraph.layers = []
        menu.openFor(a, null, null, true)
        verify(menu.layersMenuIndex() < 0)
        menu.close()
        tryVerify(function () { return !menu.visible })
    }

    function test_view_helpers() {
        page.graphView.zoom = 1
        var a = drop("test::Filter", 263, 287)
        a.item.x = 123
        a.item.y = 76
        page.snapToGrid()
        compare(a.item.x, 100)
        compare(a.item.y, 100)
        page.selectOnly([a])
        page.duplicateSelection()
        var nodes = componentNodes()
        compare(nodes.length, 2)
        compare(nodes[1].componentType, "test::Filter")
        compare(nodes[1].item.x, 100 + a.item.width + 40)
        compare(nodes[1].item.y, 100)
        page.fitToView()
        verify(page.graphView.zoom <= 1)
        var centre = page.graphView.containerItem.mapToItem(page.graphView, 100 + (a.item.width + 40 + nodes[1].item.width) / 2, 100 + a.item.height / 2)
        fuzzyCompare(centre.x, page.graphView.width / 2, 2)
        fuzzyCompare(centre.y, page.graphView.height / 2, 2)
    }

    function test_new_graph_clears_the_graph() {
        drop("test::Filter", 200, 200)
        page.menuBar.newGraph()
        compare(page.customGraph.getNodeCount(), 0)
    }

    function test_menu_shortcuts() {
        page.showComponentsView = true
        page.showLayerBar = true
        page.graphView.forceActiveFocus()
        keyClick(Qt.Key_B, Qt.ControlModifier)
        verify(!page.showComponentsView)
        keyClick(Qt.Key_L, Qt.ControlModifier)
        verify(!page.showLayerBar)
        keyClick(Qt.Key_B, Qt.ControlModifier)
        keyClick(Qt.Key_L, Qt.ControlModifier)
        verify(page.showComponentsView && page.showLayerBar)
        urlSpy.actions = []
        keyClick(Qt.Key_S, Qt.ControlModifier | Qt.AltModifier)
        compare(urlSpy.actions, ["SET_PIPELINE"])
        verify(page.awaitingReply)
    }

    function test_one_inspector_window_per_source_closed_when_the_pipeline_stops() {
        graph_visualizer.pipelineStateChanged("RUNNING")
        var first = page.openPreview("cam", "?grabber=cam", "customNode")
        verify(first)
        compare(first.title, "cam - Inspector")
        compare(first.width, 768)
        compare(first.height, 512)
        verify(page.openPreview("cam", "?grabber=cam", "customNode") === first)
        verify(page.openPreview("out", "?sink=out", "outputNode") !== first)
        compare(Object.keys(page.previews).sort(), ["?grabber=cam", "?sink=out"])
        graph_visualizer.pipelineStateChanged("STOPPED")
        compare(Object.keys(page.previews), [])
    }

    function test_inspect_source_data() {
        var streams = ["?name=cam-0&sink=net%20out&grabber=cam&streams=0&playback=true", "?name=rec&sink=rec&playback=true"]
        return [
            { tag: "a grabber shows what it grabs", label: "cam", kind: "customNode", streams: streams, expected: "?grabber=cam" },
            { tag: "a writer shows the stream it sends", label: "net out", kind: "customNode", streams: streams, expected: "?sink=net out" },
            { tag: "a sink named only as a grabber", label: "cam", kind: "customNode", streams: ["?grabber=cam"], expected: "?grabber=cam" },
            { tag: "no streams known", label: "rec", kind: "customNode", streams: [], expected: "?grabber=rec" },
            { tag: "an output pipe", label: "out", kind: "outputNode", streams: [], expected: "?sink=out" },
        ]
    }
    function test_inspect_source(row) {
        compare(page.contextMenu.inspectSource(row.label, row.kind, row.streams), row.expected)
    }

    function test_the_property_menu_header_names_the_component_type() {
        var node = drop("test::Filter", 200, 200)
        node.item.openPropertyMenu()
        tryVerify(function () { return node.item.propertyMenu && node.item.propertyMenu.opened })
        var names = findChildrenByName(node.item.propertyMenu.contentItem, "typeName")
        compare(names.length, 1)
        compare(names[0].text, "test::Filter")
        node.item.propertyMenu.close()
    }

    function test_elements_menu_finds_and_selects_a_node() {
        var a = drop("test::Filter", 200, 200)
        var b = drop("test::Viewer", 600, 200)
        b.label = "monitor"
        var bar = page.menuBar
        bar.elementsMenu.popup()
        tryVerify(function () { return bar.elementsMenu.opened })
        verify(bar.elementField.visible)
        compare(bar.elementList.count, 2)
        bar.elementField.text = " moni "
        tryCompare(bar.elementList, "count", 1)
        compare(bar.elementList.currentIndex, 0)
        bar.elementField.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !bar.elementsMenu.visible })
        compare(page.selectedNodes().length, 1)
        verify(page.selectedNodes()[0] === b)
    }
}
