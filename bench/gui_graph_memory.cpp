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

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace
{

namespace graph = keldo::gui::gbu::graph;
namespace qml = keldo::gui::gbu::qml;

constexpr int node_count = 500;

// A camera icon of the size and detail the component plugins ship.
std::string icon_svg()
{
    std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">)";
    svg += R"(<rect x="32" y="128" width="352" height="256" rx="32" fill="#1cb8e8"/>)";
    svg += R"(<path d="M384 224l96-64v192l-96-64z" fill="#e7e6e5"/>)";
    for (int i = 0; i < 8; ++i)
        svg += "<circle cx=\"" + std::to_string(96 + 32 * i) + "\" cy=\"256\" r=\"" + std::to_string(8 + i) +
               "\" fill=\"#353535\"/>";
    svg += "</svg>";
    return svg;
}

long resident_kb()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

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
    camera.set_image(icon_svg());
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
    const bool opengl = window->rendererInterface() &&
                        window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    std::printf("kb %ld cpu %.3f wall %.3f gl %d\n", resident_kb() - empty, cpu_s, wall_s, opengl ? 1 : 0);
    return 0;
}

struct Figures
{
    double mb = 0;
    double cpu = 0;
    double wall = 0;
    int opengl = 0;
};

// Runs this program on one kind and reads its line.
bool run_child(const char* self, const char* kind, Figures& figures)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::execl(self, self, kind, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof(buffer))) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    long kb = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(out.c_str(), "kb %ld cpu %lf wall %lf gl %d", &kb, &figures.cpu, &figures.wall,
                    &figures.opengl) != 4)
        return false;
    figures.mb = static_cast<double>(kb) / 1024.0;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY"))
    {
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof(self) - 1) <= 0)
            return 1;
        ::execl(KELDO_BENCH_XVFB_RUNNER, KELDO_BENCH_XVFB_RUNNER, self, static_cast<char*>(nullptr));
        std::fprintf(stderr, "cannot start %s\n", KELDO_BENCH_XVFB_RUNNER);
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("QT_QUICK_BACKEND");
    if (argc == 2 && std::strcmp(argv[1], "component") == 0)
        return measure(graph::Vertex_kind::In_out);
    if (argc == 2 && std::strcmp(argv[1], "pipe") == 0)
        return measure(graph::Vertex_kind::Input);

    Figures components;
    Figures pipes;
    if (!run_child("/proc/self/exe", "pipe", pipes) || !run_child("/proc/self/exe", "component", components))
    {
        std::fprintf(stderr, "a measuring run failed\n");
        return 1;
    }
    std::printf("%d component nodes drawn: %.1f MB over the empty graph (CPU %.2f s, wall %.2f s)\n",
                node_count, components.mb, components.cpu, components.wall);
    std::printf("reference: %d pipe nodes drawn: %.1f MB over the empty graph (CPU %.2f s, wall %.2f s)\n",
                node_count, pipes.mb, pipes.cpu, pipes.wall);
    std::printf("ratio: %.2f; per component node %.1f KB (target: at most 100 MB)\n",
                pipes.mb > 0 ? components.mb / pipes.mb : 0.0, components.mb * 1024.0 / node_count);
    std::printf("drawn through %s on %s\n", components.opengl && pipes.opengl ? "OpenGL" : "another renderer",
                std::getenv("DISPLAY"));
    return 0;
}
