// Depth-first traversal of a pipeline's vertices, upstream along incoming
// connections or downstream along outgoing ones, recording every path by
// which the traversal reached each vertex.
#pragma once

#include "keldo/sch/scheduler_vertex.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace keldo::sch
{

class Vertex_traversal_iterator
{
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Scheduler_vertex;
    using difference_type = std::ptrdiff_t;
    using pointer = const Scheduler_vertex*;
    using reference = const Scheduler_vertex&;
    // Vertex positions from the start vertex up to, not including, the vertex.
    using Path = std::vector<std::size_t>;

    // The end of every traversal.
    Vertex_traversal_iterator() = default;
    // Positioned on the start vertex; a start outside the vertices is the end.
    Vertex_traversal_iterator(const std::vector<Scheduler_vertex>& vertices, bool upstream,
                              std::size_t start);

    reference operator*() const { return (*vertices_)[current_]; }
    pointer operator->() const { return &(*vertices_)[current_]; }
    Vertex_traversal_iterator& operator++()
    {
        advance();
        return *this;
    }
    Vertex_traversal_iterator operator++(int)
    {
        Vertex_traversal_iterator before = *this;
        advance();
        return before;
    }

    friend bool operator==(const Vertex_traversal_iterator& a, const Vertex_traversal_iterator& b)
    {
        if (a.at_end() || b.at_end())
            return a.at_end() == b.at_end();
        return a.vertices_ == b.vertices_ && a.current_ == b.current_ && a.stack_.size() == b.stack_.size();
    }
    friend bool operator!=(const Vertex_traversal_iterator& a, const Vertex_traversal_iterator& b)
    {
        return !(a == b);
    }

    // Per vertex, one path for every time the traversal took it from its
    // stack so far (a vertex reached twice before its visit has two).
    const std::vector<std::vector<Path>>& paths() const { return paths_; }

  private:
    struct Pending
    {
        std::size_t vertex;
        Path path;
    };

    bool at_end() const { return vertices_ == nullptr || current_ == end_position; }
    void advance();

    static constexpr std::size_t end_position = static_cast<std::size_t>(-1);

    const std::vector<Scheduler_vertex>* vertices_ = nullptr;
    int direction_ = edge_direction::outgoing;
    std::vector<Pending> stack_;
    std::vector<bool> visited_;
    std::vector<std::vector<Path>> paths_;
    std::size_t current_ = end_position;
};

// The traversal run to its end: per vertex the paths by which it was
// reached; empty lists for vertices it does not reach.
std::vector<std::vector<Vertex_traversal_iterator::Path>>
traversal_paths(const std::vector<Scheduler_vertex>& vertices, bool upstream, std::size_t start);

} // namespace keldo::sch
