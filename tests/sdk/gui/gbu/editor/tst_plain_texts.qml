import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "../../../../support/qt/PlainText.js" as PlainText

// Names, descriptions, keywords and labels that a service or a pipeline file
// gives, holding markup, are shown as they stand by the catalog, its search,
// the details drawer, the tool tips, the nodes and their menus. The context
// describes "test::Markup" with the texts of PlainText.js.
TestCase {
    id: test
    name: "PlainTexts"
    width: 1200
    height: 800
    when: windowShown
    visible: true

    readonly property string tags: PlainText.texts[0]
    readonly property string entity: PlainText.texts[1]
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
        page.infoDialog.close()
        page.destroy()
        page = null
    }
    function entry() {
        var source = component_description_model.sourceModel
        return source.getObject(source.indexFromId("test::Markup"))
    }
    function verbatim(root, text, where) {
        compare(PlainText.problems(root, text), [], where + ": " + text)
    }

    function test_the_catalog_its_search_and_the_details() {
        tryVerify(function () { return PlainText.showing(page.componentsGrid, test.tags).length > 0 })
        verbatim(page.componentsGrid, tags, "catalog")

        page.openSearch()
        tryVerify(function () { return page.searchPopup.opened })
        verbatim(page.searchView, entity, "keywords")
        page.searchView.search("bold")
        tryCompare(page.searchView.results, "count", 1)
        tryVerify(function () { return PlainText.showing(page.searchView, test.tags).length > 0 })
        verbatim(page.searchView, tags, "search results")
        page.searchPopup.close()

        page.showDetails(entry())
        tryVerify(function () { return page.infoDialog.opened })
        verbatim(page.infoDialog, tags, "details")
        verbatim(page.infoDialog, entity, "details")
    }

    function test_tool_tips() {
        page.showToolTip(entity)
        tryCompare(page.sharedToolTip, "visible", true)
        verbatim(page.sharedToolTip, entity, "tool tip")
        page.showToolTip("")
        // Every attached tool tip of the engine shows its text as plain text too.
        compare(ToolTip.toolTip.contentItem.textFormat, Text.PlainText)
    }

    function test_node_labels_in_the_nodes_and_their_menus() {
        verify(page.handleDrop(false, [], true, "keldo-component:test::Markup", test, Qt.point(300, 300)))
        var node = page.nodes().filter(page.isComponentNode)[0]
        var input = page.createPipeNode(true, Qt.point(600, 300))
        for (var i = 0; i < PlainText.texts.length; ++i) {
            var text = PlainText.texts[i]
            // Labels are unique in a graph: the pipe's has a text of its own.
            node.label = text
            input.label = "in " + text
            verbatim(node.item, text, "component node")
            verbatim(input.item, "in " + text, "input node")

            node.item.openPropertyMenu()
            tryVerify(function () { return node.item.propertyMenu && node.item.propertyMenu.opened })
            verbatim(node.item.propertyMenu.contentItem, text, "property menu")
            node.item.propertyMenu.close()
            tryVerify(function () { return !node.item.propertyMenu })

            page.contextMenu.openFor(node, null, null, true)
            tryVerify(function () { return page.contextMenu.opened })
            verbatim(page.contextMenu.contentItem, text, "context menu")
            page.contextMenu.close()
            tryVerify(function () { return !page.contextMenu.visible })
        }
    }

    function test_layer_names() {
        verify(page.handleDrop(false, [], true, "keldo-component:test::Markup", test, Qt.point(300, 300)))
        var node = page.nodes().filter(page.isComponentNode)[0]
        page.customGraph.layers = [tags]
        node.groups = [tags]
        tryVerify(function () { return PlainText.showing(page.layerBar, test.tags).length > 0 })
        verbatim(page.layerBar, tags, "layer bar")
        page.contextMenu.openFor(node, null, null, true)
        tryVerify(function () { return page.contextMenu.opened })
        verify(page.contextMenu.layersMenuIndex() >= 0)
        verbatim(page.contextMenu, tags, "layers menu")
        page.contextMenu.close()
        tryVerify(function () { return !page.contextMenu.visible })
        page.customGraph.layers = []
    }
}
