// The graph builder's conversions for a pipeline of 500 components and 1,000
// connections: graph to pipeline next to a protobuf copy and serialisation
// of the resulting Pipeline (what sending it costs anyway), and pipeline to
// graph next to parsing that Pipeline from its bytes. Prints both times and
// their ratios (graph to pipeline: at most 3). Each figure is the median of
// nine runs.
#include "keldo/gui/gbu/graph/vertex_component.h"
#include "keldo/gui/gbu/mgr/graph_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
namespace graph = keldo::gui::gbu::graph;
namespace mgr = keldo::gui::gbu::mgr;

// The wiring in make_graph depends on this count. With 500 no component is linked to itself, since
// (i * 7 + 1) % 500 never equals i; with 5, component 4 would be, as 29 % 5 is 4.
constexpr int component_count = 500;
constexpr int connection_count = 1000;

// A type with four properties of the kinds pipelines carry most.
v1::PipelineComponentPlugin description()
{
    v1::PipelineComponentPlugin d;
    d.set_name("bench::Stage");
    d.set_displayname("Stage");
    d.set_isreceiving(true);
    d.set_issending(true);
    // These two ids are the ones make_graph writes into each edge as target_pipe and source_pipe,
    // so a rename has to be made in both places.
    d.add_inputpipes()->set_id("in");
    d.add_outputpipes()->set_id("out");
    const std::vector<
        std::pair<std::string, v1::PipelineComponentPropertyDefinition::PipelineComponentPropertyValueType>>
        properties{{"frequency", v1::PipelineComponentPropertyDefinition::DOUBLE},
                   {"instance_id", v1::PipelineComponentPropertyDefinition::STRING},
                   {"count", v1::PipelineComponentPropertyDefinition::INTEGER},
                   {"enabled", v1::PipelineComponentPropertyDefinition::BOOLEAN}};
    for (const auto& [id, type] : properties)
    {
        auto* p = d.add_supportedproperties();
        p->set_id(id);
        p->set_name(id);
        p->set_valuetype(type);
        p->set_required(false);
        // Defaults are held as text whatever the value type, so "1" serves the double, the integer
        // and the boolean alike.
        p->set_defaultvalue(type == v1::PipelineComponentPropertyDefinition::STRING ? "stage" : "1");
    }
    return d;
}

graph::Graph make_graph(const v1::PipelineComponentPlugin& type)
{
    graph::Graph g;
    // Keeps the vertices in creation order, so that the connection loop can pick its ends by
    // component number.
    std::vector<graph::Vertex> vertices;
    for (int i = 0; i < component_count; ++i)
    {
        graph::Vertex_properties record;
        record.name = "stage " + std::to_string(i);
        record.kind = graph::vertex_kind_storage_text(graph::Vertex_kind::In_out);
        record.component_key = type.name();
        // Steps with fractions give many positions that are not whole numbers: component 3 lies at
        // 30.75, 10.5.
        record.x = i * 10.25;
        record.y = i * 3.5;
        graph::set_component_from_key(record, type, type.name());
        vertices.push_back(boost::add_vertex(std::move(record), g));
    }
    for (int i = 0; i < connection_count; ++i)
    {
        graph::Edge_properties edge;
        edge.source_pipe = "out";
        edge.target_pipe = "in";
        // The factor 7 shares no divisor with 500, so the targets of the first 500 connections are
        // all different. Connections i and i + 500 join the same pair (0 and 500 both run from
        // component 0 to 1), which gives every component two incoming and two outgoing
        // connections.
        boost::add_edge(vertices[static_cast<std::size_t>(i % component_count)],
                        vertices[static_cast<std::size_t>((i * 7 + 1) % component_count)], std::move(edge),
                        g);
    }
    return g;
}

double median_seconds(const std::function<void()>& run)
{
    std::vector<double> runs;
    for (int i = 0; i < 9; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    // With nine sorted times this is index 4, the middle one, so a slow first run does not shift
    // the result.
    return runs[runs.size() / 2];
}

} // namespace

int main()
{
    const auto type = description();
    const auto g = make_graph(type);
    auto handle = std::make_shared<keldo::pb::Component_description_safe>(
        std::make_shared<v1::PipelineComponentPlugin>(type));
    // Returns the same handle whatever key is asked for, so the pipeline-to-graph time includes no
    // search for a description.
    const mgr::Description_lookup lookup = [&](const std::string&) { return handle; };

    v1::Pipeline converted;
    const double to_pipeline = median_seconds(
        [&]
        {
            // Each run starts from a new pipeline, so nothing carries over from the run before.
            // The last result stays in converted, which the three measurements below read, so this
            // one must come first.
            converted = mgr::fresh_pipeline(2);
            mgr::graph_to_pipeline(g, converted);
        });
    std::string bytes;
    const double copy_and_serialise = median_seconds(
        [&]
        {
            // The copy lives inside the run, so freeing it is timed too. The bytes outlive it as
            // input for the parse below.
            v1::Pipeline copy(converted);
            bytes = copy.SerializeAsString();
        });
    std::size_t vertices = 0;
    // The returned graph is a temporary, so its destruction counts towards the time.
    const double to_graph =
        median_seconds([&] { vertices = boost::num_vertices(*mgr::pipeline_to_graph(converted, lookup)); });
    const double parse = median_seconds(
        [&]
        {
            v1::Pipeline parsed;
            parsed.ParseFromString(bytes);
        });
    // One count from each direction: vertices from the graph built last, connections from the
    // converted pipeline.
    if (vertices != static_cast<std::size_t>(component_count) ||
        converted.recordingsettings().pipelinecomponentconnections_size() != connection_count)
        std::fprintf(stderr, "the conversions lost elements\n");

    std::printf("Graph builder conversions, %d components and %d connections (%zu bytes):\n", component_count,
                connection_count, bytes.size());
    std::printf("  graph to pipeline:                 %.6f s\n", to_pipeline);
    std::printf("  copy and serialise (reference):    %.6f s\n", copy_and_serialise);
    std::printf("  ratio: %.2f (at most 3)\n", to_pipeline / copy_and_serialise);
    std::printf("  pipeline to graph:                 %.6f s\n", to_graph);
    std::printf("  parse (reference):                 %.6f s\n", parse);
    std::printf("  ratio: %.2f\n", to_graph / parse);
    return 0;
}
