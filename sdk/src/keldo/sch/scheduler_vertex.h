// The graph of a built pipeline: one vertex per component and per pipeline
// pipe, with the connections of each of its pipes in both directions.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace keldo::sch
{

namespace vertex_kind
{
constexpr int component = 0;
constexpr int pipeline_pipe = 1;
} // namespace vertex_kind

namespace edge_direction
{
constexpr int incoming = 0;
constexpr int outgoing = 1;
} // namespace edge_direction

// The other end of a connection: its vertex position and its pipe (empty for
// a pipeline pipe).
struct Endpoint
{
    std::size_t vertex;
    std::string pipe;

    friend bool operator<(const Endpoint& a, const Endpoint& b)
    {
        return std::tie(a.vertex, a.pipe) < std::tie(b.vertex, b.pipe);
    }
    friend bool operator==(const Endpoint& a, const Endpoint& b)
    {
        return a.vertex == b.vertex && a.pipe == b.pipe;
    }
};

// The connections of one pipe in one direction; a connection listed twice is
// one endpoint.
struct Pipe_edges
{
    int direction = edge_direction::incoming;
    std::set<Endpoint> endpoints;
};

struct Scheduler_vertex
{
    using Pipe_edge_map = std::map<std::string, Pipe_edges>;

    // Both directions are present from the start.
    Scheduler_vertex(std::size_t id, int kind, std::size_t index)
        : id(id), kind(kind),
          index(index), edges{{edge_direction::incoming, {}}, {edge_direction::outgoing, {}}}
    {
    }

    // The vertex's position in the vertex list.
    std::size_t id;
    int kind;
    // Position in the component list (components) or the pipeline-pipe list.
    std::size_t index;
    // Direction, then pipe name.
    std::map<int, Pipe_edge_map> edges;
};

} // namespace keldo::sch
