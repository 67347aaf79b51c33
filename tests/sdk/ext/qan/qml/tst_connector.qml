// The graph view with the graph builder's graph: connector drags between
// ports, the self-loop guard, edge multiplicity, and the view's navigation.
import QtQuick 2.15
import QtTest 1.15
import QuickQanava 2.0 as Qan
import CustomQanava 1.0

Item {
    id: root
    width: 900
    height: 600

    CustomGraph {
        id: graph
        connectorEnabled: true
    }
    Qan.GraphView {
        id: view
        anchors.fill: parent
        graph: graph
    }
    SignalSpy {
        id: inserted
        target: graph
        signalName: "connectorEdgeInserted"
    }
    SignalSpy {
        id: emptyClicks
        target: view
        signalName: "clicked"
    }

    TestCase {
        name: "Connector"
        when: windowShown

        function init() {
            graph.clearGraph()
            view.zoom = 1
            view.containerItem.x = 0
            view.containerItem.y = 0
            inserted.clear()
            emptyClicks.clear()
        }

        function centre(item) {
            return item.mapToItem(root, item.width / 2, item.height / 2)
        }

        // Press on one item, move in steps with the button held, release on
        // the other.
        function drag(from, to) {
            var p = centre(from)
            var q = centre(to)
            mousePress(root, p.x, p.y, Qt.LeftButton)
            for (var i = 1; i <= 5; ++i)
                mouseMove(root, p.x + (q.x - p.x) * i / 5, p.y + (q.y - p.y) * i / 5, 10, Qt.LeftButton)
            mouseRelease(root, q.x, q.y, Qt.LeftButton)
        }

        function test_a_drag_from_an_output_port_to_an_input_port_inserts_an_edge() {
            var a = fixture.component(graph, "A", [], ["out"], 50, 50)
            var b = fixture.component(graph, "B", ["in"], [], 400, 50)
            verify(a && b)
            drag(a.item.findPort("out"), b.item.findPort("in"))
            compare(inserted.count, 1)
            compare(graph.getEdgeCount(), 1)
            var edge = graph.getEdgeAt(0)
            compare(edge.source, a)
            compare(edge.destination, b)
            compare(edge.item.sourceItem, a.item.findPort("out"))
            compare(edge.item.destinationItem, b.item.findPort("in"))
            compare(graph.get_edge_multiplicity(edge), 1)
        }

        function test_a_drag_onto_the_same_node_is_refused_and_logged() {
            var a = fixture.component(graph, "A", ["in"], ["out"], 100, 100)
            drag(a.item.findPort("out"), a.item.findPort("in"))
            compare(graph.getEdgeCount(), 0)
            compare(inserted.count, 0)
            verify(fixture.logged("Source and destination are equal."))
        }

        function test_a_drag_from_an_input_port_starts_no_connector() {
            var a = fixture.component(graph, "A", [], ["out"], 50, 50)
            var b = fixture.component(graph, "B", ["in"], [], 400, 50)
            var port = b.item.findPort("in")
            var p = centre(port)
            mousePress(root, p.x, p.y, Qt.LeftButton)
            mouseMove(root, p.x - 100, p.y, 10, Qt.LeftButton)
            verify(!graph.connector.dragging)
            mouseRelease(root, centre(a.item.findPort("out")).x, p.y, Qt.LeftButton)
            drag(port, a.item.findPort("out"))
            compare(graph.getEdgeCount(), 0)
            compare(inserted.count, 0)
        }

        function test_a_drop_on_a_body_that_takes_no_edges_inserts_nothing() {
            var a = fixture.component(graph, "A", [], ["out"], 50, 50)
            var b = fixture.component(graph, "B", ["in"], [], 400, 50)
            drag(a.item.findPort("out"), b.item)
            compare(graph.getEdgeCount(), 0)
            // An output pipe node takes edges on its body.
            var sink = graph.insert_output_node()
            sink.item.x = 400
            sink.item.y = 400
            drag(a.item.findPort("out"), sink.item)
            compare(graph.getEdgeCount(), 1)
            compare(graph.getEdgeAt(0).item.destinationItem, sink.item)
        }

        function test_edge_multiplicity_counts_edges_between_the_same_ports() {
            var a = fixture.component(graph, "A", [], ["o1", "o2"], 50, 50)
            var b = fixture.component(graph, "B", ["i1", "i2"], [], 400, 50)
            drag(a.item.findPort("o1"), b.item.findPort("i1"))
            drag(a.item.findPort("o1"), b.item.findPort("i1"))
            drag(a.item.findPort("o2"), b.item.findPort("i1"))
            compare(graph.getEdgeCount(), 3)
            compare(graph.get_edge_multiplicity(graph.getEdgeAt(0)), 2)
            compare(graph.get_edge_multiplicity(graph.getEdgeAt(1)), 2)
            compare(graph.get_edge_multiplicity(graph.getEdgeAt(2)), 1)
        }

        function test_the_view_zooms_in_steps_within_its_bounds_and_reports_clicks() {
            var start = view.zoom
            mouseWheel(view, 450, 300, 0, 120)
            compare(view.zoom, start + view.zoomIncrement)
            for (var i = 0; i < 100; ++i)
                mouseWheel(view, 450, 300, 0, 120)
            compare(view.zoom, view.zoomMax)
            for (i = 0; i < 100; ++i)
                mouseWheel(view, 450, 300, 0, -120)
            compare(view.zoom, view.zoomMin)
            view.zoom = 1
            mouseClick(view, 800, 500)
            compare(emptyClicks.count, 1)
            // A drag on empty space pans the content.
            var before = view.containerItem.x
            mouseDrag(view, 800, 500, -100, 0)
            verify(view.containerItem.x < before - 50)
            view.centerOn(Qt.point(0, 0))
            compare(view.containerItem.x, view.width / 2)
        }

        function test_a_click_on_a_node_selects_it_and_a_drag_moves_it() {
            var a = fixture.component(graph, "A", [], [], 50, 50)
            var b = fixture.component(graph, "B", [], [], 300, 50)
            mouseClick(root, centre(a.item).x, centre(a.item).y)
            compare(graph.getSelectedNodesList().length, 1)
            verify(a.item.selected)
            mouseClick(root, centre(b.item).x, centre(b.item).y, Qt.LeftButton, Qt.ControlModifier)
            compare(graph.getSelectedNodesList()[1], b)
            compare(graph.selectionModel.rowCount(), 2)
            mouseDrag(root, centre(a.item).x, centre(a.item).y, 0, 100)
            verify(a.item.y > 100)
        }
    }
}
