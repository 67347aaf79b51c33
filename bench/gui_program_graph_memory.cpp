// The memory of 500 component nodes in the program itself: keldo_app_mwb_exe
// run in this process (its own servers off) on a virtual X display, drawing
// as it always does (QApplication, shared OpenGL contexts, Qt Quick's OpenGL
// renderer), its graph builder window open on an empty graph; then a
// pipeline file of 500 components of one type (whose description carries an
// SVG icon of the size the plugins ship) is loaded into it and drawn. The
// reference is a pipeline of 500 pipeline input pipes (no icon), loaded the
// same way. Each kind runs in a process of its own started by this program
// (freed memory stays with a process). Prints the growth in MB of each over
// the empty graph, their ratio, and the CPU and wall time until the nodes
// were drawn (target: the component nodes at most 100 MB). Without a
// display the program starts itself again on a virtual one
// (tests/support/qt/run_under_xvfb.sh: Xvfb and Mesa's OpenGL).
#include "main_controller.h"
#include "main_window.h"

#include "keldo/ext/qan/node.h"
#include "keldo/ext/qan/node_item.h"
#include "keldo/gui/gbu/mgr/graph_builder_controller.h"
#include "keldo/gui/mdl/component_description_model.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include "support/qt/meshwright_in_process.h"

#include "graph_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <filesystem>
#include <string>

namespace
{

constexpr int node_count = keldo::bench::graph_node_count;
using keldo::bench::cpu_seconds;
using keldo::bench::resident_kb;

// The pipeline file of the kind, in a grid of 25 columns; "" when it cannot be written.
std::string pipeline_file(bool components)
{
    namespace v1 = keldo::pb::controlmessages::v1;
    v1::Pipeline pipeline;
    pipeline.set_version(3);
    auto* settings = pipeline.mutable_recordingsettings();
    settings->set_name("System V2 Pipeline");
    for (int i = 0; i < node_count; ++i)
    {
        v1::LayoutInformation* layout = nullptr;
        if (components)
        {
            auto* component = settings->add_pipelinecomponents();
            component->set_componenttype("bench::Camera");
            component->set_id(i + 1);
            component->set_name("Stage " + std::to_string(i));
            layout = component->mutable_layout();
        }
        else
        {
            auto* pipe = settings->add_pipelineinputpipes();
            pipe->set_id(i + 1);
            pipe->set_name("Pipe " + std::to_string(i));
            layout = pipe->mutable_layout();
        }
        layout->mutable_location()->set_x(170 * (i % 25));
        layout->mutable_location()->set_y(170 * (i / 25));
        layout->mutable_size()->set_width(150);
        layout->mutable_size()->set_height(components ? 150 : 50);
    }
    char folder[] = "/tmp/keldo-bench-graph-XXXXXX";
    if (!::mkdtemp(folder))
        return {};
    const std::string path = std::string(folder) + "/bench.kdp";
    return keldo::pb::controlmessages::write_pipeline_file(pipeline, path) ? path : std::string();
}

// The graph builder window's page: the object that holds the graph.
QObject* graph_of(QObject* window)
{
    for (auto* object : window->findChildren<QObject*>())
        if (object->metaObject()->indexOfProperty("customGraph") >= 0)
            return object->property("customGraph").value<QObject*>();
    return nullptr;
}

int node_count_of(QObject* graph)
{
    int count = 0;
    if (graph)
        QMetaObject::invokeMethod(graph, "getNodeCount", Q_RETURN_ARG(int, count));
    return count;
}

// Every node's icon has loaded (or the node has none).
bool icons_ready(QObject* graph)
{
    const int count = node_count_of(graph);
    for (int i = 0; i < count; ++i)
    {
        qan::Node* node = nullptr;
        QMetaObject::invokeMethod(graph, "getNodeAt", Q_RETURN_ARG(qan::Node*, node), Q_ARG(int, i));
        QQuickItem* item = node ? node->getItem() : nullptr;
        auto* icon = item ? item->findChild<QQuickItem*>(QStringLiteral("icon")) : nullptr;
        if (icon && icon->property("status").toInt() != 1)
            return false;
    }
    return true;
}

// One kind in this process: prints "kb <growth> cpu <s> wall <s> gl <0|1>".
int measure(const char* self, bool components)
{
    const std::string path = pipeline_file(components);
    if (path.empty())
        return 1;
    int status = 1;
    const int result = keldo::test::qt::run_meshwright_in_process(
        {self, "--v2-server", "off", "--discoverer-service", "off"},
        [&](keldo::app::mwb::gui::Program_objects& objects)
        {
            keldo::pb::controlmessages::v1::PipelineComponentPlugin camera;
            camera.set_name("bench::Camera");
            camera.set_displayname("Camera");
            camera.set_image(keldo::bench::camera_icon_svg());
            camera.add_outputpipes()->set_id("out");
            objects.controller.component_description_model()->add_description(camera);

            QObject* root = objects.window.engine()->rootObjects().value(0);
            auto* window = root ? root->property("graphBuilderWindow").value<QQuickWindow*>() : nullptr;
            if (!window)
                return;
            window->show();
            QObject* graph = graph_of(window);
            int frames = 0;
            QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
            const auto settle = [&](int nodes)
            {
                QElapsedTimer timer;
                timer.start();
                const int start = frames;
                while ((node_count_of(graph) != nodes || !icons_ready(graph) || frames < start + 3) &&
                       timer.elapsed() < 120000)
                {
                    window->update();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                }
            };
            settle(0);
            const long empty = resident_kb();
            const double cpu = cpu_seconds();
            QElapsedTimer wall;
            wall.start();
            if (!objects.controller.graph_builder_controller()->on_graph_path_loaded(path))
                return;
            settle(node_count);
            const double wall_s = static_cast<double>(wall.elapsed()) / 1000.0;
            const double cpu_s = cpu_seconds() - cpu;
            if (node_count_of(graph) != node_count || !icons_ready(graph))
            {
                std::fprintf(stderr, "%d nodes, icons ready: %d\n", node_count_of(graph), icons_ready(graph));
                return;
            }
            keldo::bench::print_measured(resident_kb() - empty, cpu_s, wall_s, *window);
            status = 0;
        });
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    return result == 0 ? status : 1;
}

} // namespace

int main(int argc, char** argv)
{
    return keldo::bench::run_graph_memory(argc, argv, "program", measure);
}
