/*
 * Walks a vertex graph depth first with an explicit stack whose entries pair a vertex with the
 * path that led to it. advance() pops entries until one names an unvisited vertex.
 * traversal_paths() repeats that to the end and returns the collected paths.
 */
#include "keldo/sch/vertex_traversal.h"

#include <utility>

namespace keldo::sch
{

Vertex_traversal_iterator::Vertex_traversal_iterator(const std::vector<Scheduler_vertex>& vertices,
                                                     bool upstream, std::size_t start)
    : vertices_(&vertices), direction_(upstream ? edge_direction::incoming : edge_direction::outgoing),
      visited_(vertices.size(), false), paths_(vertices.size())
{
    // A start out of range leaves the stack empty, so advance() goes straight to the end.
    if (start < vertices.size())
        stack_.push_back(Pending{start, {}});
    advance();
}

void Vertex_traversal_iterator::advance()
{
    while (!stack_.empty())
    {
        Pending top = std::move(stack_.back());
        stack_.pop_back();
        Path through = top.path;
        through.push_back(top.vertex);
        const auto& edges = (*vertices_)[top.vertex].edges;
        const auto direction = edges.find(direction_);
        if (direction != edges.end())
        {
            for (const auto& pipe : direction->second)
            {
                for (const Endpoint& endpoint : pipe.second.endpoints)
                {
                    // Vertices are marked when popped, not when pushed, so one can wait on the
                    // stack twice. If one pipe of 0 leads to 1 and 2, and 2 leads to 1, vertex 1
                    // gets the paths {0, 2} and {0}.
                    if (endpoint.vertex < visited_.size() && !visited_[endpoint.vertex])
                        stack_.push_back(Pending{endpoint.vertex, through});
                }
            }
        }
        paths_[top.vertex].push_back(std::move(top.path));
        // A repeated vertex has its path recorded above, but the loop does not stop at it again.
        if (!visited_[top.vertex])
        {
            visited_[top.vertex] = true;
            current_ = top.vertex;
            return;
        }
    }
    current_ = end_position;
}

std::vector<std::vector<Vertex_traversal_iterator::Path>>
traversal_paths(const std::vector<Scheduler_vertex>& vertices, bool upstream, std::size_t start)
{
    Vertex_traversal_iterator it(vertices, upstream, start);
    const Vertex_traversal_iterator end;
    // The last advance leaves the complete lists behind.
    while (it != end)
        ++it;
    return it.paths();
}

} // namespace keldo::sch
