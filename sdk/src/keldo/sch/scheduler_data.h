// The read-only view of a built pipeline: its components, its own input and
// output pipes, and the graph of their connections.
#pragma once

#include "keldo/sch/connection_information.h"
#include "keldo/sch/scheduler_pipe.h"
#include "keldo/sch/scheduler_vertex.h"
#include "keldo/sch/vertex_traversal.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::sch
{

class Scheduler_data : public Connection_information
{
  public:
    using Vertex_iterator = std::vector<Scheduler_vertex>::const_iterator;
    using Traversal_iterator = Vertex_traversal_iterator;
    using Path = Vertex_traversal_iterator::Path;

    // Pipeline inputs, then components, then pipeline outputs.
    virtual Vertex_iterator vertices_begin() const = 0;
    virtual Vertex_iterator vertices_end() const = 0;
    virtual bool empty() const = 0;
    virtual std::size_t vertex_count() const = 0;
    // A position outside the vertices throws std::out_of_range.
    virtual const Scheduler_vertex& vertex(std::size_t position) const = 0;

    virtual std::optional<std::size_t> component_index(const std::string& name) const = 0;
    virtual std::optional<std::size_t> pipe_index(const std::string& name) const = 0;
    // Positions outside the lists throw std::out_of_range.
    virtual std::shared_ptr<cmp::Component> component(std::size_t position) const = 0;
    virtual std::shared_ptr<Scheduler_pipe> pipe(std::size_t position) const = 0;

    // Depth-first from the start vertex: the start first, then the most
    // recently reached vertex not yet visited; each vertex once.
    virtual Traversal_iterator traversal_begin(bool upstream, std::size_t start) const = 0;
    virtual Traversal_iterator traversal_end(bool upstream) const = 0;
    // Direction 1 upstream, 0 downstream (any other: empty): per vertex the
    // paths by which the traversal reached it.
    virtual std::vector<std::vector<Path>> discovery_paths(int direction, std::size_t start) const = 0;
};

} // namespace keldo::sch
