// The graph builder's pipeline graph: vertices for the pipeline's components
// and its pipeline-level input and output pipes, edges for the connections,
// and the lock-guarded subject through which every reader and writer reaches
// it. A writer's change event is published after its lock is released.
#pragma once

#include "keldo/enum_info.h"
#include "keldo/gui/cmp/property_entry.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/subject.h"

#include <boost/graph/adjacency_list.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::gui::gbu::graph
{

using Component_definition = keldo::pb::controlmessages::v1::PipelineComponentDefinition;
using Component_definition_safe = keldo::Reader_writer_safe<Component_definition>;
using Component_description = keldo::pb::controlmessages::v1::PipelineComponentPlugin;
// Pipe id -> (display name, description).
using Pipe_map = std::map<std::string, std::pair<std::string, std::string>>;

// The size of a node that has no layout of its own.
constexpr double default_node_size = 130.0;

struct Vertex_properties
{
    // Display name; made unique when written into a pipeline.
    std::string name;
    // The storage text of the Vertex_kind.
    std::string kind;
    // The component type, or "type@device@discoverer"; empty for pipes.
    std::string component_key;
    // Top-left corner and size in scene units.
    double x = 0.0;
    double y = 0.0;
    double width = default_node_size;
    double height = default_node_size;
    // The label of the group that contains the node, empty when none.
    std::string group;
    Pipe_map inputs;
    Pipe_map outputs;
    // The component as it is written into the pipeline; null until its
    // description is known. Shared by the copies of the record.
    std::shared_ptr<Component_definition_safe> definition;
    // The live properties, whose changes are written into definition; null
    // until the description is known, always null for pipes.
    std::shared_ptr<keldo::gui::cmp::Property_entries> properties;
    // Copied to and from the definition's Layers.
    std::vector<std::string> layers;
};

struct Edge_properties
{
    std::string name;
    // Output pipe of the source and input pipe of the target; may be empty.
    std::string source_pipe;
    std::string target_pipe;
    // The last measured rates; absent until statistics arrive.
    std::optional<float> packets_per_second;
    std::optional<std::int64_t> bytes_per_second;
};

// Out-edges in vectors, vertices in a list (handles stay valid while others
// come and go), bidirectional, edges in a list: passes over vertices and
// edges follow the order in which they were added.
using Graph = boost::adjacency_list<boost::vecS, boost::listS, boost::bidirectionalS, Vertex_properties,
                                    Edge_properties, boost::no_property, boost::listS>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;
using Edge = boost::graph_traits<Graph>::edge_descriptor;

enum class Vertex_kind : std::int32_t
{
    Input = 0,
    In_out = 1,
    Output = 2,
    Container = 3,
    Unknown = 4,
};

// Storage texts "Input", "In_out", "Output", "Container", "Unknown"; display
// texts "In", "In Out", "Out", "Container", "Unknown".
const Enum_info& vertex_kind_info();
// Throws keldo::Bad_enum_storage_string for a text that names no kind.
Vertex_kind vertex_kind_from_storage_text(const std::string& text);
const std::string& vertex_kind_storage_text(Vertex_kind kind);
// The QML views' names; any text other than "In", "Out", "In Out" and
// "Container" is Unknown. Never throws.
Vertex_kind vertex_kind_from_display_text(const std::string& text);

enum class Graph_change_type : std::int32_t
{
    added = 0,
    removed = 1,
    changed = 2,
};

// Made by the writer before it takes write access, filled while it holds
// the graph, shared with every observer.
struct Graph_change_event
{
    explicit Graph_change_event(Graph_change_type type = Graph_change_type::changed) : type(type) {}

    Graph_change_type type;
    std::vector<Vertex> vertices;
    std::vector<Edge> edges;
};

using Graph_change_event_ptr = std::shared_ptr<Graph_change_event>;
using Graph_change_signal = keldo::Subject_signal<Graph_change_event_ptr, int>;

// Read access (read()) holds the shared lock; write access (write(event))
// the exclusive lock, and releasing it first unlocks and then emits the
// event, so observers may take access themselves. An observer's exception
// stays with the combiner. Always held through std::shared_ptr.
class Graph_subject : public keldo::Subject_wrapper<Graph, Graph_change_signal>
{
  public:
    using Subject_wrapper::Subject_wrapper;
};

// An empty graph, or the given one, in a new subject without observers.
std::shared_ptr<Graph_subject> make_graph_subject();
std::shared_ptr<Graph_subject> make_graph_subject(std::shared_ptr<Graph> graph);

// A write access with a new event of the type.
Graph_subject::writer_type write_graph(Graph_subject& subject, Graph_change_type type);

// The pipes of a component vertex from its description: the listed pipes by
// Id with (Name, Description); without listed inputs a receiving component
// gets "input" ("Input", ""), without listed outputs a sending one "output"
// ("Output", "").
void set_vertex_pipes(Vertex_properties& vertex, const Component_description& description);

// The label of a connection read from a pipeline: "3->7".
std::string connection_label(std::int32_t from_id, std::int32_t to_id);

} // namespace keldo::gui::gbu::graph
