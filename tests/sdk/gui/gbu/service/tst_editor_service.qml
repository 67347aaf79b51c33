import QtQuick 2.15
import QtTest 1.15
import QuickQanava 2.0 as Qan

// The page with a window whose controller is connected to the real service.
TestCase {
    id: test
    name: "GraphEditorWithService"
    width: 1200
    height: 800
    visible: true
    when: windowShown

    property var page: null

    function initTestCase() {
        var component = Qt.createComponent("qrc:/GraphVisualization.qml")
        compare(component.status, Component.Ready, component.errorString())
        page = component.createObject(test, { width: 1200, height: 800 })
        page.showComponentsView = true
        tryVerify(function () { return page.graphView.width > 0 })
    }

    function componentNodes() { return page.nodes().filter(page.isComponentNode) }
    function portOf(node, type) {
        for (var i = 0; i < node.item.getPortCount(); ++i)
            if (node.item.getPortAt(i).type === type)
                return node.item.getPortAt(i)
        return null
    }
    function connect(from, to) {
        mousePress(from, from.width / 2, from.height / 2)
        mouseMove(to, to.width / 2, to.height / 2, -1, Qt.LeftButton)
        mouseRelease(to, to.width / 2, to.height / 2)
    }
    function test_dropped_components_run_on_the_service() {
        // The "Components" tab lists the service's builtin components.
        var grid = page.componentsGrid
        tryVerify(function () { return grid.count > 2 }, 20000)
        verify(component_description_model.sourceModel.indexFromId("keldo::cmp::msg::Clock_component").valid)

        verify(page.handleDrop(false, [], true, "keldo-component:keldo::cmp::msg::Clock_component", test, Qt.point(200, 200)))
        tryVerify(function () { return componentNodes().length === 1 }, 10000)
        verify(page.handleDrop(false, [], true, "keldo-component:keldo::cmp::msg::Gate_component", test, Qt.point(600, 200)))
        tryVerify(function () { return componentNodes().length === 2 }, 10000)
        var clock = componentNodes()[0]
        var gate = componentNodes()[1]
        compare(clock.componentType, "keldo::cmp::msg::Clock_component")
        var from = portOf(clock, Qan.PortItem.Out)
        var to = portOf(gate, Qan.PortItem.In)
        verify(from && to)
        connect(from, to)
        compare(page.customGraph.getEdgeCount(), 1)

        mouseClick(page.menuBar.setButton)
        verify(page.awaitingReply)
        tryVerify(function () { return page.hasPipeline && !page.awaitingReply }, 20000)
        verify(!page.isPipelineRunning)
        compare(page.menuBar.pipelineToolTip, "Start pipeline - F5")

        page.graphView.forceActiveFocus()
        keyClick(Qt.Key_F5)
        tryVerify(function () { return page.isPipelineRunning }, 20000)
        compare(page.menuBar.pipelineToolTip, "Stop pipeline - Shift+F5")
        verify(serviceProbe.runningState().indexOf("RUNNINGSTATE_RUNNING") >= 0, serviceProbe.runningState())

        keyClick(Qt.Key_F5, Qt.ShiftModifier)
        tryVerify(function () { return page.hasPipeline && !page.isPipelineRunning && !page.awaitingReply }, 20000)
        verify(serviceProbe.runningState().indexOf("RUNNINGSTATE_RUNNING") < 0)
    }
}
