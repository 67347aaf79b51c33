// The graph builder's two views of one pipeline side by side: the Pipeline
// message last loaded, received or sent, and the graph the user edits; the
// conversions between them, pipeline files, the properties of newly placed
// components and the connection statistics on the graph's edges.
#pragma once

#include "keldo/exception.h"
#include "keldo/gui/gbu/graph/graph.h"
#include "keldo/pb/controlmessages/component_description_safe.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <QObject>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <functional>
#include <memory>
#include <string>

namespace keldo::gui::gbu::mgr
{

using Pipeline = keldo::pb::controlmessages::v1::Pipeline;
using Connection_statistics_response = keldo::pb::controlmessages::v1::GetConnectionStatisticsResponseMessage;
using Description_handle = std::shared_ptr<keldo::pb::Component_description_safe>;
// The description of a component key; null when unknown.
using Description_lookup = std::function<Description_handle(const std::string& component_key)>;

// A component vertex without definition cannot be written into a pipeline.
// "Error converting graph to pipeline: Unable to find definition of component
// '<name>' (type '<t>', device '<d>', discoverer '<s>')." for a three-part
// key, "(type '<key's first part>')" otherwise.
class No_component_definition : public keldo::Exception
{
  public:
    No_component_definition(const std::string& vertex_name, const std::string& component_key);
};

// A Pipeline of the system generation (Version 2 for 1, 3 for 2, 255 for any
// other) with fresh RecordingSettings.
Pipeline fresh_pipeline(int system_generation);
// No RecordingSettings, or none of input pipes, components and output pipes.
bool is_empty_pipeline(const Pipeline& pipeline);

// Fills the pipeline from the graph, under read access for the subject form:
// Grabbers and the RecordingSettings' elements are replaced, everything else
// of the pipeline is kept; a graph without vertices removes the
// RecordingSettings. Repeated names get the lowest free number appended
// (logged at Warning); ids follow the vertex order over pipes and
// components; containers and unknown vertices are left out. Throws
// No_component_definition, keldo::Bad_cast_to for a position beyond 32 bits,
// keldo::Bad_enum_storage_string for an unknown kind and std::out_of_range
// for an edge to a vertex that got no id.
void graph_to_pipeline(const graph::Graph& graph, Pipeline& pipeline);
void graph_to_pipeline(const graph::Graph_subject& graph, Pipeline& pipeline);

// A new graph from the pipeline: pipes and components in the pipeline's
// order, components with the pipes and properties of their description
// where the lookup knows it, an edge per connection ("3->7"). A repeated
// grabber name or element id throws keldo::cntr::Map_insertion_failure; an
// unresolved "GrabberReader" throws as component_type_for_graph does. A
// connection naming no element is skipped with a Warning.
std::shared_ptr<graph::Graph> pipeline_to_graph(const Pipeline& pipeline, const Description_lookup& lookup);

class Graph_manager : public QObject
{
    Q_OBJECT

  public:
    using Description_request = boost::signals2::signal<Description_handle(const std::string&)>;

    // A fresh System V2 pipeline and an empty graph.
    explicit Graph_manager(QObject* parent = nullptr);
    ~Graph_manager() override;

    // The owner answers with the description of a component key.
    Description_request& component_description_request() { return description_request_; }
    Description_handle find_description(const std::string& component_key) const;

    // The subject becomes the current graph, observed by on_graph_change.
    void set_graph(std::shared_ptr<graph::Graph_subject> subject);
    void release_graph();
    // 1 System V1, 2 System V2, 0 unknown: drops the graph, fresh pipeline.
    void set_system_generation(int generation);
    int system_generation() const { return generation_; }

    void set_pipeline(const Pipeline& pipeline);
    // The pipeline becomes current only when it converts into a graph; that
    // graph serves the next rebuild. A failure is logged at Error and
    // changes nothing (false).
    bool take_pipeline(const Pipeline& pipeline);
    const Pipeline& pipeline() const { return pipeline_; }
    const std::shared_ptr<graph::Graph_subject>& graph() const { return graph_; }

    // Without force, a graph with vertices is kept (differences to the
    // pipeline are logged at Warning) unless it no longer converts; otherwise
    // the graph is rebuilt from the pipeline.
    void synchronize(bool force);
    // Throws what pipeline_to_graph throws; the current graph then stays.
    void rebuild_graph();
    // The graph converted into a copy of the pipeline, which then becomes
    // current. A null graph throws keldo::Invalid_pointer; conversion
    // failures reach the caller and change nothing.
    void update_pipeline_from_graph();

    // Failures are logged ("Error parsing pipeline '%s'", "Error saving
    // pipeline '%s'"); files follow the ".kdp" name rule of the pipeline file.
    // True when the file was read or written.
    bool load_file(const std::string& path);
    bool save_file(const std::string& path);

    // Rates onto the edges whose source and target names and pipes match a
    // statistic; edges that had rates and match none get 0.
    void update_connection_statistics(const Connection_statistics_response& response);
    // Newly added components get their properties from their description.
    void on_graph_change(const graph::Graph_change_event_ptr& event);

  private:
    Description_lookup lookup() const;

    Description_request description_request_;
    Pipeline pipeline_;
    std::shared_ptr<graph::Graph_subject> graph_;
    boost::signals2::scoped_connection graph_connection_;
    int generation_ = 2;
    // Built by take_pipeline from the current pipeline; used once.
    std::shared_ptr<graph::Graph> prepared_graph_;
};

} // namespace keldo::gui::gbu::mgr
