// The graph builder's QML graph for a pipeline of 200 components and 400
// connections: rebuild_items (nodes with their ports, edges bound to ports)
// next to creating the same 200 component-node delegate items straight from
// their QQmlComponent in the same engine. Prints both times and the ratio
// (target: at most 1.5). Each figure is the median of seven runs. Runs on
// the offscreen platform with Qt Quick's software renderer.
//
// The measured rebuild replaces the graph's previous content, as the graph
// builder does when a pipeline is loaded again, so the graph may give the
// items of the removed elements to the new ones. A second figure rebuilds
// into a new, empty graph each time (every item made anew) and prints its
// ratio to the same reference.
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/gui/gbu/qml/boost_graph_qan_graph.h"
#include "keldo/gui/gbu/qml/custom_graph.h"
#include "keldo/gui/gbu/qml/graph_items_registration.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{

namespace graph = keldo::gui::gbu::graph;
namespace qml = keldo::gui::gbu::qml;

constexpr int node_count = 200;
constexpr int edge_count = 400;
constexpr int runs = 7;

std::shared_ptr<graph::Graph_subject> pipeline()
{
    auto subject = graph::make_graph_subject();
    auto access = graph::write_graph(*subject, graph::Graph_change_type::added);
    graph::Graph& g = *access;
    std::vector<graph::Vertex> vertices;
    for (int i = 0; i < node_count; ++i)
    {
        graph::Vertex_properties v;
        v.name = "Stage " + std::to_string(i);
        v.kind = "In_out";
        v.component_key = "bench::Stage";
        v.x = 200.0 * (i % 20);
        v.y = 200.0 * (i / 20);
        v.inputs["in"] = {"In", "Input"};
        v.outputs["out"] = {"Out", "Output"};
        v.layers = {"a"};
        vertices.push_back(boost::add_vertex(v, g));
    }
    for (int i = 0; i < edge_count; ++i)
    {
        graph::Edge_properties e;
        e.source_pipe = "out";
        e.target_pipe = "in";
        const int from = i % node_count;
        const int to = (from + 1 + i / node_count * 6) % node_count;
        boost::add_edge(vertices[static_cast<std::size_t>(from)], vertices[static_cast<std::size_t>(to)], e,
                        g);
    }
    return subject;
}

double median_ms(const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("QT_QUICK_BACKEND"))
        setenv("QT_QUICK_BACKEND", "software", 1);
    QGuiApplication application(argc, argv);
    QQmlEngine engine;
    qml::register_graph_items(&engine);
    QQmlComponent scene(&engine);
    scene.setData("import CustomQanava 1.0\nCustomGraph {}", QUrl("qrc:/bench.qml"));
    std::unique_ptr<qml::Custom_graph> custom(qobject_cast<qml::Custom_graph*>(scene.create()));
    if (!custom)
    {
        std::fprintf(stderr, "no graph: %s\n", qPrintable(scene.errorString()));
        return 1;
    }
    const auto subject = pipeline();
    qml::Boost_graph_qan_graph sync;

    QQmlComponent delegate(&engine, QUrl("qrc:/ComponentNode.qml"), QQmlComponent::PreferSynchronous);
    std::vector<QQuickItem*> items;
    const auto direct = [&]
    {
        for (QQuickItem* item : items)
            delete item;
        items.clear();
        for (int i = 0; i < node_count; ++i)
        {
            QObject* object = delegate.beginCreate(engine.rootContext());
            auto* item = qobject_cast<QQuickItem*>(object);
            item->setParentItem(custom.get());
            delegate.completeCreate();
            items.push_back(item);
        }
    };
    const auto rebuild = [&] { sync.rebuild_items(subject, custom.get()); };

    // One of each first (delegates compiled, caches warm), then alternate.
    direct();
    rebuild();
    if (custom->getNodeCount() != node_count || custom->getEdgeCount() != edge_count)
    {
        std::fprintf(stderr, "rebuild made %d nodes and %d edges\n", custom->getNodeCount(),
                     custom->getEdgeCount());
        return 1;
    }
    const double reference = median_ms(direct);
    const double measured = median_ms(rebuild);
    std::vector<double> fresh_times;
    for (int i = 0; i < runs; ++i)
    {
        std::unique_ptr<qml::Custom_graph> fresh(qobject_cast<qml::Custom_graph*>(scene.create()));
        qml::Boost_graph_qan_graph fresh_sync;
        const auto start = std::chrono::steady_clock::now();
        fresh_sync.rebuild_items(subject, fresh.get());
        fresh_times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(fresh_times.begin(), fresh_times.end());
    const double fresh_measured = fresh_times[fresh_times.size() / 2];
    for (QQuickItem* item : items)
        delete item;
    std::printf("rebuild_items (%d component nodes, %d ports, %d edges): %.1f ms\n", node_count,
                2 * node_count, edge_count, measured);
    std::printf("reference: %d delegate items from their QQmlComponent: %.1f ms\n", node_count, reference);
    std::printf("rebuild_items into a new graph (every item made anew): %.1f ms, ratio %.2f\n",
                fresh_measured, fresh_measured / reference);
    std::printf("ratio: %.2f (target at most 1.5)\n", measured / reference);
    return 0;
}
