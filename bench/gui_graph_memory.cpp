// The memory of the graph builder's QML graph: 500 component nodes of one
// type (each showing the type's SVG icon) next to 500 pipe nodes (no icon),
// each shown in a window and drawn, over the same graph when empty. Each
// kind runs in a process of its own started by this program (freed memory
// stays with a process), so both figures come from the same run. Prints the
// growth of each in MB, their ratio, and the CPU and wall time until the
// nodes were drawn (target: the component nodes at most 100 MB over the
// empty graph). Drawn as the program draws: a QApplication sharing its
// OpenGL contexts, on an X display through Qt Quick's OpenGL renderer; run
// without a display, the program starts itself again on a virtual one of its
// own (tests/support/qt/run_under_xvfb.sh: Xvfb and Mesa's OpenGL).
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/gui/gbu/qml/boost_graph_qan_graph.h"
#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/graph_items_registration.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include "keldo/ext/qan/node.h"
#include "keldo/ext/qan/node_item.h"

#include "graph_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <string>

namespace
{

namespace graph = keldo::gui::gbu::graph;
namespace qml = keldo::gui::gbu::qml;

constexpr int node_count = keldo::bench::graph_node_count;
using keldo::bench::cpu_seconds;
using keldo::bench::resident_kb;

std::shared_ptr<graph::Graph_subject> pipeline(graph::Vertex_kind kind, int count)
{
    auto subject = graph::make_graph_subject();
    auto access = graph::write_graph(*subject, graph::Graph_change_type::added);
    for (int i = 0; i < count; ++i)
    {
        graph::Vertex_properties v;
        v.name = "Stage " + std::to_string(i);
        v.kind = graph::vertex_kind_storage_text(kind);
        if (kind == graph::Vertex_kind::In_out)
        {
            v.component_key = "bench::Camera";
            v.outputs["out"] = {"Out", "Output"};
        }
        v.x = 170.0 * (i % 25);
        v.y = 170.0 * (i / 25);
        boost::add_vertex(v, *access);
    }
    return subject;
}

// Every node's icon has loaded (or the node has none).
bool icons_ready(qml::Custom_graph& custom)
{
    for (int i = 0; i < custom.getNodeCount(); ++i)
    {
        auto* node = qobject_cast<qan::Node*>(custom.getNodeAt(i));
        QQuickItem* item = node ? node->getItem() : nullptr;
        auto* icon = item ? item->findChild<QQuickItem*>(QStringLiteral("icon")) : nullptr;
        if (icon && icon->property("status").toInt() != 1)
            return false;
    }
    return true;
}

// One kind in this process: prints "kb <growth> cpu <s> wall <s>".
int measure(graph::Vertex_kind kind)
{
    int argc = 1;
    char name[] = "keldo_bench_gui_graph_memory";
    char* argv[] = {name, nullptr};
    // The program's own set-up (apps/mwb/gui/application.cpp).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QQmlEngine engine;
    qml::register_graph_items(&engine);
    auto model = std::make_shared<keldo::gui::mdl::Component_description_model>();
    keldo::pb::controlmessages::v1::PipelineComponentPlugin camera;
    camera.set_name("bench::Camera");
    camera.set_displayname("Camera");
    camera.set_image(keldo::bench::camera_icon_svg());
    camera.add_outputpipes()->set_id("out");
    model->add_description(camera);
    engine.addImageProvider(QStringLiteral("image_provider"),
                            new keldo::gui::util::Shared_image_provider(model->image_provider()));

    QQmlComponent scene(&engine);
    scene.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\nimport CustomQanava 1.0\n"
                  "Window { width: 1600; height: 1000; visible: true\n"
                  "  property alias graph: graph\n  CustomGraph { id: graph; anchors.fill: parent } }",
                  QUrl("qrc:/bench_memory.qml"));
    std::unique_ptr<QObject> root(scene.create());
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    auto* custom =
        root ? qobject_cast<qml::Custom_graph*>(root->property("graph").value<QObject*>()) : nullptr;
    if (!window || !custom)
    {
        std::fprintf(stderr, "no graph: %s\n", qPrintable(scene.errorString()));
        return 1;
    }
    qml::Boost_graph_qan_graph sync;
    sync.set_description_model(model);
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    const auto settle = [&]
    {
        QElapsedTimer timer;
        timer.start();
        const int start = frames;
        while ((!icons_ready(*custom) || frames < start + 3) && timer.elapsed() < 60000)
        {
            window->update();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    // One node drawn and removed first: the delegates are compiled and the
    // renderer is set up before the empty graph is measured.
    sync.rebuild_items(pipeline(kind, 1), custom);
    settle();
    sync.rebuild_items(pipeline(kind, 0), custom);
    settle();
    const long empty = resident_kb();

    const double cpu = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    sync.rebuild_items(pipeline(kind, node_count), custom);
    settle();
    const double wall_s = static_cast<double>(wall.elapsed()) / 1000.0;
    const double cpu_s = cpu_seconds() - cpu;
    if (custom->getNodeCount() != node_count || !icons_ready(*custom))
    {
        std::fprintf(stderr, "%d nodes, icons ready: %d\n", custom->getNodeCount(), icons_ready(*custom));
        return 1;
    }
    keldo::bench::print_measured(resident_kb() - empty, cpu_s, wall_s, *window);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return keldo::bench::run_graph_memory(
        argc, argv, "graph items",
        [](const char*, bool components)
        { return measure(components ? graph::Vertex_kind::In_out : graph::Vertex_kind::Input); });
}
