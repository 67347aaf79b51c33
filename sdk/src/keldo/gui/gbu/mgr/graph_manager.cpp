/*
 * Converts pipeline messages into editable graphs and back, and lets the manager hold one of each
 * without losing either when a conversion fails. A received or loaded pipeline is converted first;
 * only then does it become current, and the finished graph waits for the next rebuild. The other
 * way round, the graph is written into a copy of the pipeline that is swapped in at the end. The
 * current graph subject is observed, so vertices added by the user are completed with descriptions
 * fetched through the request signal.
 */
#include "keldo/gui/gbu/mgr/graph_manager.h"

#include "keldo/cmp/pb/system_v1_conversions.h"
#include "keldo/gui/gbu/graph/vertex_component.h"
#include "keldo/gui/util/component_key.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include <google/protobuf/util/message_differencer.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>

namespace keldo::gui::gbu::mgr
{

namespace v1 = keldo::pb::controlmessages::v1;
using graph::Graph;
using graph::Vertex;
using graph::Vertex_kind;
using graph::Vertex_properties;

namespace
{

Message_text no_definition_text(const std::string& vertex_name, const std::string& component_key)
{
    // Only a key of exactly three parts names device and discoverer; with two or four parts the
    // text shows just the first one.
    const auto parts = graph::component_key_parts(component_key);
    const Message_text detail =
        parts.size() == 3 ? format("type '%s', device '%s', discoverer '%s'", parts[0], parts[1], parts[2])
                          : format("type '%s'", parts[0]);
    return format("Error converting graph to pipeline: Unable to find definition of component '%s' (%s).",
                  vertex_name, detail);
}

std::int32_t rounded(double value)
{
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const double r = std::round(value);
    // The condition is written as a negated "in range" so that NaN, which fails both comparisons,
    // throws as well. Casting an out-of-range double to an integer would be undefined behaviour.
    if (!(r >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
          r <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        throw Bad_cast_to();
    return static_cast<std::int32_t>(r);
}

void write_layout(const Vertex_properties& vertex, v1::LayoutInformation& layout)
{
    layout.mutable_location()->set_x(rounded(vertex.x));
    layout.mutable_location()->set_y(rounded(vertex.y));
    layout.mutable_size()->set_width(rounded(vertex.width));
    layout.mutable_size()->set_height(rounded(vertex.height));
}

template <typename Element> void read_layout(const Element& element, Vertex_properties& vertex)
{
    // An element without layout is placed at the origin with the default node size, so several
    // such elements lie on top of each other.
    if (!element.has_layout())
    {
        vertex.x = vertex.y = 0.0;
        vertex.width = vertex.height = graph::default_node_size;
        return;
    }
    const auto& layout = element.layout();
    vertex.x = layout.location().x();
    vertex.y = layout.location().y();
    vertex.width = layout.size().width();
    vertex.height = layout.size().height();
}

// Only the presence of the key counts; the property's value is not looked at.
bool has_grabber_name(const v1::PipelineComponentDefinition& component)
{
    for (const auto& property : component.properties())
        if (property.key() == keldo::cmp::pb::grabber_name_key())
            return true;
    return false;
}

// The name itself when free, else the name with the lowest free number appended.
std::string unique_name(const std::string& name, std::set<std::string>& used)
{
    // The result is recorded as used too, so later names are checked against generated ones: "A",
    // "A", "A1" become "A", "A1", "A11".
    std::string candidate = name;
    for (unsigned long n = 1; used.count(candidate) != 0; ++n)
        candidate = name + std::to_string(n);
    used.insert(candidate);
    if (candidate != name)
        log::log_message(log::Severity::Warning,
                         format("Name has been adjusted from '%s' to '%s'", name, candidate));
    return candidate;
}

template <typename Key, typename Value> void insert_unique(std::map<Key, Value>& map, Key key, Value value)
{
    // emplace keeps the existing entry and reports false for a repeated key; throwing turns the
    // silent loss of the second value into a failed conversion.
    if (!map.emplace(std::move(key), std::move(value)).second)
        throw cntr::Map_insertion_failure();
}

using Statistic_key = std::array<std::string, 4>;

} // namespace

No_component_definition::No_component_definition(const std::string& vertex_name,
                                                 const std::string& component_key)
    : Exception("keldo::gui::gbu::mgr", no_definition_text(vertex_name, component_key))
{
}

Pipeline fresh_pipeline(int system_generation)
{
    using keldo::pb::controlmessages::Pipeline_kind;
    std::unique_ptr<Pipeline> pipeline;
    if (system_generation == 1)
        pipeline = keldo::pb::controlmessages::make_pipeline(Pipeline_kind::System_v1);
    else if (system_generation == 2)
        pipeline = keldo::pb::controlmessages::make_pipeline(Pipeline_kind::System_v2);
    else
    {
        pipeline = std::make_unique<Pipeline>();
        pipeline->set_version(255);
    }
    keldo::pb::controlmessages::reset_pipeline_body(*pipeline);
    // The message is owned by the unique_ptr, so without std::move the return would copy it.
    return std::move(*pipeline);
}

// Connections are not counted: settings that hold nothing but connections are still empty.
bool is_empty_pipeline(const Pipeline& pipeline)
{
    if (!pipeline.has_recordingsettings())
        return true;
    const auto& body = pipeline.recordingsettings();
    return body.pipelineinputpipes_size() == 0 && body.pipelinecomponents_size() == 0 &&
           body.pipelineoutputpipes_size() == 0;
}

// The target is changed step by step, so an exception leaves it partly filled. The callers in this
// class therefore pass a copy or a scratch pipeline, not the current one.
void graph_to_pipeline(const Graph& graph, Pipeline& pipeline)
{
    // Grabbers go before the test for an empty graph, so that an empty graph leaves none of the
    // old ones behind.
    pipeline.clear_grabbers();
    if (boost::num_vertices(graph) == 0)
    {
        pipeline.clear_recordingsettings();
        return;
    }
    auto& body = keldo::pb::controlmessages::reset_pipeline_body(pipeline);
    std::set<std::string> used_names;
    std::unordered_map<Vertex, std::int32_t> ids;
    ids.reserve(boost::num_vertices(graph));
    // One counter serves pipes and components, and vertices that are left out use no number:
    // input, container, component, output gives 0, none, 1, 2.
    std::int32_t next_id = 0;
    for (const Vertex vertex : boost::make_iterator_range(boost::vertices(graph)))
    {
        const Vertex_properties& record = graph[vertex];
        // The name is claimed before the kind is examined, so a vertex that is left out still
        // occupies its name. The adjusted name goes into the message only; the graph's record
        // keeps the old one.
        const std::string name = unique_name(record.name, used_names);
        const Vertex_kind kind = graph::vertex_kind_from_storage_text(record.kind);
        if (kind == Vertex_kind::Input || kind == Vertex_kind::Output)
        {
            auto* pipe =
                kind == Vertex_kind::Input ? body.add_pipelineinputpipes() : body.add_pipelineoutputpipes();
            ids[vertex] = next_id;
            pipe->set_id(next_id++);
            pipe->set_name(name);
            write_layout(record, *pipe->mutable_layout());
        }
        else if (kind == Vertex_kind::In_out)
        {
            if (!record.definition)
                throw No_component_definition(name, record.component_key);
            auto* component = body.add_pipelinecomponents();
            *component = *record.definition->read();
            ids[vertex] = next_id;
            component->set_id(next_id++);
            component->set_name(name);
            write_layout(record, *component->mutable_layout());
            // The grabber entry is derived after id, name and layout are set, so it sees the
            // component as it will be stored, except for the layers.
            if (has_grabber_name(*component))
                keldo::cmp::pb::grabber_definition_from_component(record.component_key, *component,
                                                                  *pipeline.add_grabbers());
            // The copied definition may bring layers of its own; without clearing, the vertex's
            // layers would be appended to them.
            component->clear_layers();
            for (const auto& layer : record.layers)
                component->add_layers(layer);
        }
    }
    // Edges come after all vertices because both ends need their ids. A vertex that was left out
    // has no entry, and at() throws for it.
    for (const auto& edge : boost::make_iterator_range(boost::edges(graph)))
    {
        const auto& record = graph[edge];
        auto* connection = body.add_pipelinecomponentconnections();
        connection->set_fromid(ids.at(boost::source(edge, graph)));
        connection->set_toid(ids.at(boost::target(edge, graph)));
        connection->set_order(0);
        if (!record.source_pipe.empty())
            connection->set_frompipeid(record.source_pipe);
        if (!record.target_pipe.empty())
            connection->set_topipeid(record.target_pipe);
        // These values are the same for each connection. pipeline_to_graph does not carry order,
        // thread mode or connectors into the edge, so whatever a read pipeline held there is
        // replaced on the way back.
        connection->set_threadmode(v1::PipelineComponentConnection::MULTI_THREADED);
        connection->set_inactivewhennotrecording(false);
        connection->mutable_connectionlayoutinformation()->set_sourceconnector("1");
        connection->mutable_connectionlayoutinformation()->set_sinkconnector("2");
    }
}

void graph_to_pipeline(const graph::Graph_subject& graph, Pipeline& pipeline)
{
    // The reader is kept in a variable so that read access lasts for the whole conversion.
    const auto reader = graph.read();
    graph_to_pipeline(*reader, pipeline);
}

std::shared_ptr<Graph> pipeline_to_graph(const Pipeline& pipeline, const Description_lookup& lookup)
{
    // The grabbers are indexed first because the component types are resolved against them. A
    // repeated name throws even when the pipeline has no settings, since this loop runs before
    // that test.
    std::map<std::string, v1::GrabberDefinition> grabbers;
    for (const auto& grabber : pipeline.grabbers())
        insert_unique(grabbers, grabber.name(), grabber);
    auto result = std::make_shared<Graph>();
    if (!pipeline.has_recordingsettings())
        return result;
    Graph& graph = *result;
    const auto& body = pipeline.recordingsettings();
    // Input pipes, components and output pipes share this map, so an id must be unique across all
    // three lists. Connections find their ends here.
    std::map<std::int32_t, Vertex> vertices;

    const auto add_pipe = [&](const v1::PipelinePipeDefinition& pipe, Vertex_kind kind)
    {
        Vertex_properties record;
        record.name = pipe.name();
        record.kind = graph::vertex_kind_storage_text(kind);
        read_layout(pipe, record);
        // The vertex is already in the graph when a repeated id throws; that does no harm, as the
        // unfinished graph is local and is dropped.
        insert_unique(vertices, pipe.id(), boost::add_vertex(std::move(record), graph));
    };

    for (const auto& pipe : body.pipelineinputpipes())
        add_pipe(pipe, Vertex_kind::Input);
    for (const auto& component : body.pipelinecomponents())
    {
        std::string key = keldo::cmp::pb::component_type_for_graph(component, grabbers);
        // Device and discoverer are appended only together: type T with device D and discoverer S
        // gives T, D, S joined by the separator, while T with a device alone stays T.
        if (component.has_deviceid() && component.has_discovererid())
            key += util::component_key_separator() + component.deviceid() + util::component_key_separator() +
                   component.discovererid();
        Vertex_properties record;
        // A component without a name is shown under its key, including the device and discoverer
        // parts.
        record.name = component.has_name() ? component.name() : key;
        record.kind = graph::vertex_kind_storage_text(Vertex_kind::In_out);
        record.component_key = key;
        read_layout(component, record);
        record.layers.assign(component.layers().begin(), component.layers().end());
        // An empty lookup function counts like an unknown key. The vertex is added either way, but
        // without a description its pipes and properties are not filled in.
        if (const auto description = lookup ? lookup(key) : Description_handle())
        {
            const auto reader = description->read();
            graph::set_vertex_pipes(record, *reader);
            graph::set_component_from_definition(record, *reader, component);
        }
        insert_unique(vertices, component.id(), boost::add_vertex(std::move(record), graph));
    }
    for (const auto& pipe : body.pipelineoutputpipes())
        add_pipe(pipe, Vertex_kind::Output);

    for (const auto& connection : body.pipelinecomponentconnections())
    {
        const auto from = vertices.find(connection.fromid());
        const auto to = vertices.find(connection.toid());
        if (from == vertices.end() || to == vertices.end())
        {
            log::log_message(
                log::Severity::Warning,
                format("The connection from %s to %s names no element of the pipeline; it is left out.",
                       std::to_string(connection.fromid()), std::to_string(connection.toid())));
            continue;
        }
        graph::Edge_properties edge;
        // The label shows the ids of the message just read. graph_to_pipeline numbers the elements
        // anew, so the label may differ from the ids written later.
        edge.name = graph::connection_label(connection.fromid(), connection.toid());
        edge.source_pipe = connection.frompipeid();
        edge.target_pipe = connection.topipeid();
        boost::add_edge(from->second, to->second, std::move(edge), graph);
    }
    return result;
}

Graph_manager::Graph_manager(QObject* parent) : QObject(parent), pipeline_(fresh_pipeline(2))
{
    set_graph(graph::make_graph_subject());
}

Graph_manager::~Graph_manager() = default;

Description_handle Graph_manager::find_description(const std::string& component_key) const
{
    // The signal yields an optional holding the last slot's answer; with no slot connected it is
    // empty, which becomes a null handle like an unknown key.
    const auto answer = description_request_(component_key);
    return answer ? *answer : Description_handle();
}

Description_lookup Graph_manager::lookup() const
{
    // The function captures this, so it must not outlive the manager; here it is used only during
    // a conversion call.
    return [this](const std::string& key) { return find_description(key); };
}

void Graph_manager::set_graph(std::shared_ptr<graph::Graph_subject> subject)
{
    // Disconnecting first ends the observation of the old subject even when the new one is null
    // and nothing is connected in its place.
    graph_connection_.disconnect();
    graph_ = std::move(subject);
    if (graph_)
        graph_connection_ = graph_->signal().connect([this](const graph::Graph_change_event_ptr& event)
                                                     { on_graph_change(event); });
}

void Graph_manager::release_graph()
{
    graph_connection_.disconnect();
    graph_.reset();
}

void Graph_manager::set_system_generation(int generation)
{
    generation_ = generation;
    release_graph();
    // A prepared graph belongs to the pipeline being replaced and would otherwise turn up in the
    // next rebuild. The current graph stays null until one is set or rebuilt.
    prepared_graph_.reset();
    pipeline_ = fresh_pipeline(generation);
}

void Graph_manager::set_pipeline(const Pipeline& pipeline)
{
    prepared_graph_.reset();
    pipeline_.CopyFrom(pipeline);
}

bool Graph_manager::take_pipeline(const Pipeline& pipeline)
{
    std::shared_ptr<Graph> converted;
    try
    {
        // Converting before any member is touched keeps the old pipeline and graph intact when the
        // new pipeline is rejected.
        converted = pipeline_to_graph(pipeline, lookup());
    }
    catch (const std::exception& e)
    {
        log::log_message(log::Severity::Error,
                         format("The pipeline cannot be shown as a graph and is not taken: %s", e.what()));
        return false;
    }
    // The order matters: set_pipeline drops the prepared graph, so the converted one must be
    // stored after it.
    set_pipeline(pipeline);
    prepared_graph_ = std::move(converted);
    return true;
}

void Graph_manager::rebuild_graph()
{
    // The prepared graph is taken out because the new subject receives this very object and the
    // user edits it. A second rebuild must start from the pipeline again.
    std::shared_ptr<Graph> graph = std::move(prepared_graph_);
    prepared_graph_.reset();
    if (!graph)
        graph = pipeline_to_graph(pipeline_, lookup());
    set_graph(graph::make_graph_subject(std::move(graph)));
}

void Graph_manager::synchronize(bool force)
{
    // Stays false for a forced call, a missing graph, a graph without vertices and a failed
    // conversion; each of these ends in a rebuild.
    bool keep = false;
    if (!force && graph_)
    {
        const bool has_vertices = boost::num_vertices(*graph_->read()) != 0;
        if (has_vertices)
        {
            // This pipeline serves only as a trial and for the comparison. The current pipeline is
            // not updated from the graph here.
            Pipeline converted = fresh_pipeline(generation_);
            try
            {
                graph_to_pipeline(*graph_, converted);
                keep = true;
            }
            catch (const std::exception&)
            {
            }
            if (keep)
            {
                // The warnings compare the stored pipeline with the kept graph: an empty one
                // against a filled graph gives the first, a filled one that differs the second,
                // and two empty ones none. Equals also compares ids, so a pipeline numbered from 5
                // differs from the conversion, which starts at 0.
                const bool current_empty = is_empty_pipeline(pipeline_);
                const bool converted_empty = is_empty_pipeline(converted);
                if (current_empty && !converted_empty)
                    KELDO_LOG(Warning, "An empty pipeline has been set.");
                if (!current_empty && (converted_empty || !google::protobuf::util::MessageDifferencer::Equals(
                                                              pipeline_, converted)))
                    KELDO_LOG(Warning, "A pipeline has been set.");
            }
        }
    }
    if (keep)
        prepared_graph_.reset();
    else
        rebuild_graph();
}

void Graph_manager::update_pipeline_from_graph()
{
    if (!graph_)
        throw Invalid_pointer();
    // Starting from a copy preserves the fields the conversion does not write, such as the
    // version, and the swap happens only once the conversion has succeeded.
    Pipeline copy = pipeline_;
    graph_to_pipeline(*graph_, copy);
    pipeline_.Swap(&copy);
}

bool Graph_manager::load_file(const std::string& path)
{
    if (path.empty())
        return false;
    std::shared_ptr<Pipeline> loaded;
    try
    {
        loaded = keldo::pb::controlmessages::read_pipeline_file(path);
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Error, e);
    }
    // Reached with null both after an exception and when the reader returns nothing, so an
    // exception leaves two log entries, the cause and the path.
    if (!loaded)
    {
        log::log_message(log::Severity::Error, format("Error parsing pipeline '%s'", path));
        return false;
    }
    // Only the pipeline and the prepared graph change here; the visible graph is replaced by a
    // following rebuild.
    return take_pipeline(*loaded);
}

bool Graph_manager::save_file(const std::string& path)
{
    if (path.empty())
        return false;
    try
    {
        // The graph's state becomes the current pipeline before the file is written, and it
        // remains so when writing fails.
        update_pipeline_from_graph();
        if (keldo::pb::controlmessages::write_pipeline_file(pipeline_, path))
            return true;
        log::log_message(log::Severity::Error, format("Error saving pipeline '%s'", path));
    }
    catch (const std::exception& e)
    {
        log::log_message(log::Severity::Error, format("Error saving pipeline '%s': %s", path, e.what()));
    }
    return false;
}

void Graph_manager::update_connection_statistics(const Connection_statistics_response& response)
{
    // The map points into the response, which outlives it. When two statistics share names and
    // pipes, emplace keeps the first.
    std::map<Statistic_key, const v1::ConnectionStatistics*> statistics;
    for (const auto& statistic : response.connectionstatistics())
        statistics.emplace(Statistic_key{statistic.sourcecomponentname(), statistic.sourcepipename(),
                                         statistic.sinkcomponentname(), statistic.sinkpipename()},
                           &statistic);
    if (!graph_)
        throw Invalid_pointer();
    auto writer = graph::write_graph(*graph_, graph::Graph_change_type::changed);
    Graph& graph = *writer;
    for (const auto& edge : boost::make_iterator_range(boost::edges(graph)))
    {
        auto& record = graph[edge];
        // Built in the same order as the keys above: source name, source pipe, target name, target
        // pipe. All four must be equal for a match.
        const Statistic_key key{graph[boost::source(edge, graph)].name, record.source_pipe,
                                graph[boost::target(edge, graph)].name, record.target_pipe};
        const auto found = statistics.find(key);
        if (found != statistics.end())
        {
            record.packets_per_second = found->second->packetspersecond();
            record.bytes_per_second = found->second->bytespersecond();
        }
        else if (record.packets_per_second || record.bytes_per_second)
        {
            record.packets_per_second = 0.0f;
            record.bytes_per_second = 0;
        }
        else
            continue;
        // Matched edges are listed even when their rates stay the same; edges skipped by the
        // continue do not appear in the event.
        writer.event()->edges.push_back(edge);
    }
}

void Graph_manager::on_graph_change(const graph::Graph_change_event_ptr& event)
{
    // The write below is declared as changed, so an event raised for it ends at this test instead
    // of starting the same work again.
    if (!event || event->type != graph::Graph_change_type::added)
        return;
    if (!graph_)
        throw Invalid_pointer();
    auto writer = graph::write_graph(*graph_, graph::Graph_change_type::changed);
    Graph& graph = *writer;
    for (const Vertex vertex : event->vertices)
    {
        auto& record = graph[vertex];
        // The description is requested while write access is held. A vertex whose key is unknown
        // keeps its record as it is but is still listed in the event.
        if (const auto description = find_description(record.component_key))
            graph::set_component_from_key(record, *description->read(), record.component_key);
        writer.event()->vertices.push_back(vertex);
    }
}

} // namespace keldo::gui::gbu::mgr
