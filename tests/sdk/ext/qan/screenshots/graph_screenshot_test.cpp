// A picture of a small pipeline graph as the graph builder draws it: three
// nodes with ports, an edge with its statistics label and arrow, and a
// group, in build/tests/output/keldo_test_sdk_ext_qan_screenshots/.
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/gui/gbu/qml/boost_graph_qan_graph.h"
#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/graph_items_registration.h"

#include "support/qt/qt_test.h"
#include "support/qt/screenshots.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cmath>

namespace keldo::gui::gbu
{
namespace
{

using Graph_screenshot = test::qt::Qt_test;

// Adds one vertex and returns its descriptor, which the caller needs for edges. The kind decides
// the size and whether there is a component key.
graph::Vertex add(graph::Graph& g, const std::string& name, const std::string& kind, double x, double y,
                  graph::Pipe_map inputs = {}, graph::Pipe_map outputs = {}, const std::string& group = {})
{
    graph::Vertex_properties v;
    v.name = name;
    v.kind = kind;
    // Only "In_out" vertices get a key, so Camera has "test::Camera" while the container and the
    // output have an empty one.
    v.component_key = kind == "In_out" ? "test::" + name : "";
    v.x = x;
    v.y = y;
    // This gives 360 x 300 for a container, 150 x 50 for an output and 150 x 150 for the others.
    v.width = kind == "Container" ? 360 : (kind == "Output" ? 150 : 150);
    v.height = kind == "Container" ? 300 : (kind == "Output" ? 50 : 150);
    v.inputs = std::move(inputs);
    v.outputs = std::move(outputs);
    v.group = group;
    return boost::add_vertex(v, g);
}

// Builds the graph model, turns it into items, shows them in a real window and then checks single
// pixels of the picture, at places computed from the edge's geometry.
TEST_F(Graph_screenshot, three_nodes_with_ports_a_labelled_edge_and_a_group)
{
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    QQuickView view;
    qml::register_graph_items(view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(900, 500);
    // The dark background lets the lightness check below tell the label box from an empty spot.
    view.setColor(QColor("#272727"));
    const QByteArray scene = R"(
import QtQuick 2.15
import QuickQanava 2.0 as Qan
import CustomQanava 1.0
Item {
    property alias graph: customGraph
    Qan.GraphView {
        anchors.fill: parent
        graph: customGraph
        grid.thickColor: "#353535"
        grid.color: "#2e2e2e"
    }
    CustomGraph { id: customGraph; connectorEnabled: true }
})";
    QQmlComponent component(view.engine());
    component.setData(scene, QUrl("qrc:/screenshot.qml"));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    view.setContent(QUrl("qrc:/screenshot.qml"), &component, root);
    auto* custom = root->property("graph").value<qml::Custom_graph*>();
    ASSERT_TRUE(custom);

    auto subject = graph::make_graph_subject();
    graph::Vertex camera;
    graph::Vertex recorder;
    {
        // The block ends the write access before rebuild_items() reads the same subject.
        auto access = graph::write_graph(*subject, graph::Graph_change_type::added);
        graph::Graph& g = *access;
        add(g, "Recording", "Container", 400, 60);
        camera = add(g, "Camera", "In_out", 60, 140, {}, {{"video", {"Video", "Frames"}}});
        // The last argument equals the container's name, which ties the recorder to that group;
        // the final check of the test depends on it.
        recorder = add(g, "Recorder", "In_out", 100, 60, {{"in", {"In", "What to record"}}},
                       {{"files", {"Files", ""}}}, "Recording");
        const auto out = add(g, "output", "Output", 640, 460 - 60);
        graph::Edge_properties e;
        e.source_pipe = "video";
        e.target_pipe = "in";
        // Only this edge gets rates, so only it has figures for a statistics label: 3,250,000
        // bytes over 25 packets is 130,000 bytes a packet.
        e.packets_per_second = 25.0f;
        e.bytes_per_second = 3'250'000;
        boost::add_edge(camera, recorder, e, g);
        graph::Edge_properties f;
        f.source_pipe = "files";
        boost::add_edge(recorder, out, f, g);
    }
    qml::Boost_graph_qan_graph sync;
    sync.rebuild_items(subject, custom);
    // Four vertices were added, but the container becomes a group, which leaves three nodes.
    ASSERT_EQ(custom->getNodeCount(), 3);
    ASSERT_EQ(custom->getGroupCount(), 1);
    ASSERT_EQ(custom->getEdgeCount(), 2);
    {
        const auto model = subject->read();
        // The camera has exactly one outgoing edge, so the first is the one to the recorder; with
        // none, the dereference would be invalid.
        const auto e = *boost::out_edges(camera, *model).first;
        sync.show_edge_statistics(e, (*model)[e]);
    }
    // Takes the first edge to be the one with statistics; the check for a label stops the test if
    // the order is different.
    qan::Edge* labelled = custom->getEdgeAt(0);
    ASSERT_FALSE(labelled->getLabel().isEmpty());

    view.show();
    // A window that is not exposed may not have been rendered, so grabbing waits for it.
    ASSERT_TRUE(wait_until([&] { return view.isExposed(); }));
    QElapsedTimer settle;
    settle.start();
    // Lets 300 ms pass so that the scene can settle before it is grabbed.
    wait_until([&] { return settle.elapsed() > 300; });
    const QImage picture = view.grabWindow();
    const QString path = test::qt::save_screenshot(picture, "graph_three_nodes_edge_group");
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo(path).size() > 0);

    // The label box sits light at the middle of the labelled edge; the
    // arrow head is drawn in the line colour just before its end.
    qan::EdgeItem* item = labelled->getItem();
    // The end points are in the item's coordinates and the picture in the window's, hence the
    // mapping. Ends at (0, 0) and (100, 40) give the middle (50, 20).
    const QPointF middle = item->mapToScene((item->getP1() + item->getP2()) / 2);
    EXPECT_GT(picture.pixelColor(middle.toPoint()).lightness(), 180);
    const QPointF d = item->getP2() - item->getP1();
    // Dividing by the length gives a direction of length 1, so the point lies 4 units before the
    // end whatever the edge's length. For d = (30, 40) the length is 50 and the step back is (2.4,
    // 3.2).
    const QPointF tip = item->mapToScene(item->getP2() - d / std::hypot(d.x(), d.y()) * 4.0);
    // An exact colour, so the point has to lie inside the arrow head and not on its blended
    // border.
    EXPECT_EQ(picture.pixelColor(tip.toPoint()).name(), "#6a6b6b");
    // The group's frame surrounds the recorder.
    qan::Group* group = custom->getGroupAt(0);
    ASSERT_TRUE(group->hasNode(sync.node_of(recorder)));
}

} // namespace
} // namespace keldo::gui::gbu
