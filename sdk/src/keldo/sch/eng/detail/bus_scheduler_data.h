// The scheduler data of a bus engine: its components with their pipe nodes,
// its pipeline pipes and the graph of connections, built once while the
// engine is filled and read without locks afterwards.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/exception.h"
#include "keldo/sch/bus/back/component_input_pipe_node.h"
#include "keldo/sch/bus/back/component_output_pipe_node.h"
#include "keldo/sch/scheduler_data.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::sch::eng::detail
{

template <typename Back_bus, typename Output_cache> class Bus_scheduler_data : public Scheduler_data
{
  public:
    using Input_node = bus::back::Component_input_pipe_node<Back_bus>;
    using Output_node = bus::back::Component_output_pipe_node<Back_bus, Output_cache>;

    // A component with the nodes of the pipes that connections use: at most
    // one node per pipe.
    struct Component_entry
    {
        std::shared_ptr<cmp::Component> component;
        std::vector<std::shared_ptr<Input_node>> inputs;
        std::vector<std::shared_ptr<Output_node>> outputs;
    };

    Bus_scheduler_data() = default;
    Bus_scheduler_data(const Bus_scheduler_data&) = delete;
    Bus_scheduler_data& operator=(const Bus_scheduler_data&) = delete;

    // Building. A name already present throws keldo::cntr::Map_insertion_failure.
    std::size_t add_component(const std::string& name, std::shared_ptr<cmp::Component> component)
    {
        const std::size_t index = components_.size();
        if (!component_names_.emplace(name, index).second)
            throw cntr::Map_insertion_failure();
        components_.push_back(Component_entry{std::move(component), {}, {}});
        component_vertices_.push_back(vertices_.size());
        vertices_.emplace_back(vertices_.size(), vertex_kind::component, index);
        return index;
    }

    std::size_t add_pipe(const std::string& name, std::shared_ptr<Scheduler_pipe> pipe)
    {
        const std::size_t index = pipes_.size();
        if (!pipe_names_.emplace(name, index).second)
            throw cntr::Map_insertion_failure();
        pipes_.push_back(std::move(pipe));
        pipe_vertices_.push_back(vertices_.size());
        vertices_.emplace_back(vertices_.size(), vertex_kind::pipeline_pipe, index);
        return index;
    }

    // Records the connection in both vertices; listed twice, it is one edge.
    void add_connection(int source_kind, std::size_t source_index, const std::string& source_pipe,
                        int sink_kind, std::size_t sink_index, const std::string& sink_pipe)
    {
        const std::size_t source = vertex_of(source_kind, source_index);
        const std::size_t sink = vertex_of(sink_kind, sink_index);
        add_edge(vertices_[source], edge_direction::outgoing, source_pipe, Endpoint{sink, sink_pipe});
        add_edge(vertices_[sink], edge_direction::incoming, sink_pipe, Endpoint{source, source_pipe});
    }

    Component_entry& entry(std::size_t index) { return components_.at(index); }
    const std::vector<Component_entry>& entries() const { return components_; }

    // Connection_information.
    Component_set components() const override
    {
        Component_set result;
        for (const Component_entry& entry : components_)
            result.insert(entry.component);
        return result;
    }
    Component_set upstream_components(const std::string& component_name,
                                      const std::string& input_pipe) const override
    {
        return neighbours(component_name, edge_direction::incoming, input_pipe);
    }
    std::size_t input_connection_count(const std::string& component_name,
                                       const std::string& input_pipe) const override
    {
        const Pipe_edges* edges = pipe_edges(component_name, edge_direction::incoming, input_pipe);
        return edges ? edges->endpoints.size() : 0;
    }
    Component_set downstream_components(const std::string& component_name,
                                        const std::string& output_pipe) const override
    {
        return neighbours(component_name, edge_direction::outgoing, output_pipe);
    }
    std::size_t output_connection_count(const std::string& component_name,
                                        const std::string& output_pipe) const override
    {
        const Pipe_edges* edges = pipe_edges(component_name, edge_direction::outgoing, output_pipe);
        return edges ? edges->endpoints.size() : 0;
    }

    // Scheduler_data.
    Vertex_iterator vertices_begin() const override { return vertices_.begin(); }
    Vertex_iterator vertices_end() const override { return vertices_.end(); }
    bool empty() const override { return vertices_.empty(); }
    std::size_t vertex_count() const override { return vertices_.size(); }
    const Scheduler_vertex& vertex(std::size_t position) const override { return vertices_.at(position); }

    std::optional<std::size_t> component_index(const std::string& name) const override
    {
        const auto found = component_names_.find(name);
        return found == component_names_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    }
    std::optional<std::size_t> pipe_index(const std::string& name) const override
    {
        const auto found = pipe_names_.find(name);
        return found == pipe_names_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
    }
    std::shared_ptr<cmp::Component> component(std::size_t position) const override
    {
        return components_.at(position).component;
    }
    std::shared_ptr<Scheduler_pipe> pipe(std::size_t position) const override { return pipes_.at(position); }

    Traversal_iterator traversal_begin(bool upstream, std::size_t start) const override
    {
        return Traversal_iterator(vertices_, upstream, start);
    }
    Traversal_iterator traversal_end(bool) const override { return Traversal_iterator(); }
    std::vector<std::vector<Path>> discovery_paths(int direction, std::size_t start) const override
    {
        if (direction != 0 && direction != 1)
            return {};
        return traversal_paths(vertices_, direction == 1, start);
    }

  private:
    std::size_t vertex_of(int kind, std::size_t index) const
    {
        const std::vector<std::size_t>& positions =
            kind == vertex_kind::component ? component_vertices_ : pipe_vertices_;
        return positions.at(index);
    }

    static void add_edge(Scheduler_vertex& vertex, int direction, const std::string& pipe, Endpoint endpoint)
    {
        Pipe_edges& edges = vertex.edges.at(direction)[pipe];
        edges.direction = direction;
        edges.endpoints.insert(std::move(endpoint));
    }

    // Null when the component or the pipe has no connection in the direction.
    const Pipe_edges* pipe_edges(const std::string& component_name, int direction,
                                 const std::string& pipe) const
    {
        const auto index = component_index(component_name);
        if (!index)
            return nullptr;
        const auto& pipes = vertices_[component_vertices_[*index]].edges.at(direction);
        const auto found = pipes.find(pipe);
        return found == pipes.end() ? nullptr : &found->second;
    }

    Component_set neighbours(const std::string& component_name, int direction, const std::string& pipe) const
    {
        Component_set result;
        const Pipe_edges* edges = pipe_edges(component_name, direction, pipe);
        if (!edges)
            return result;
        for (const Endpoint& endpoint : edges->endpoints)
        {
            const Scheduler_vertex& other = vertices_[endpoint.vertex];
            if (other.kind == vertex_kind::component)
                result.insert(components_[other.index].component);
        }
        return result;
    }

    std::vector<Component_entry> components_;
    std::unordered_map<std::string, std::size_t> component_names_;
    // Inputs first, then outputs, each in pipeline order.
    std::vector<std::shared_ptr<Scheduler_pipe>> pipes_;
    std::unordered_map<std::string, std::size_t> pipe_names_;
    // Pipeline inputs, components, pipeline outputs: the order of creation.
    std::vector<Scheduler_vertex> vertices_;
    // Vertex position by component index and by pipe index.
    std::vector<std::size_t> component_vertices_;
    std::vector<std::size_t> pipe_vertices_;
};

} // namespace keldo::sch::eng::detail
