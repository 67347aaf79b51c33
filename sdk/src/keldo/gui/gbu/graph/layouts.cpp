/*
 * Computes x and y for the vertices of a Graph, on a circle or in dependency-ordered rows, or
 * swaps the axes of positions already there. arrange_graph picks the arrangement by name and
 * supplies its distances. The row arrangement copies the graph's structure into one with integer
 * vertices, sorts that copy, and maps each integer back to the vertex whose record it writes. No
 * state outlives a call.
 */
#include "keldo/gui/gbu/graph/layouts.h"

#include <boost/graph/topological_sort.hpp>

#include <cmath>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace keldo::gui::gbu::graph
{

namespace
{

using Index_graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;

// The graph by vertex-list position, edges in edge-list order, and the way back.
struct Indexed
{
    Index_graph graph;
    std::unordered_map<std::size_t, Vertex> vertices;
};

// Integer i stands for the i-th vertex of the list. All integers exist and both maps are filled
// before the edges are read, so at() finds both ends of every edge.
Indexed index_graph(const Graph& graph)
{
    Indexed result{Index_graph(boost::num_vertices(graph)), {}};
    std::unordered_map<Vertex, std::size_t> indices;
    std::size_t i = 0;
    for (const Vertex vertex : boost::make_iterator_range(boost::vertices(graph)))
    {
        indices.emplace(vertex, i);
        result.vertices.emplace(i, vertex);
        ++i;
    }
    for (const auto& edge : boost::make_iterator_range(boost::edges(graph)))
        boost::add_edge(indices.at(boost::source(edge, graph)), indices.at(boost::target(edge, graph)),
                        result.graph);
    return result;
}

} // namespace

void circle_layout(Graph& graph, double radius)
{
    const auto n = boost::num_vertices(graph);
    if (n == 0)
        return;
    // With n = 4 and radius 500 the step is a quarter turn: (500, 0), (0, 500), (-500, 0), (0,
    // -500), up to rounding.
    const double step = 2.0 * M_PI / static_cast<double>(n);
    std::size_t i = 0;
    for (const Vertex vertex : boost::make_iterator_range(boost::vertices(graph)))
    {
        const double angle = static_cast<double>(i++) * step;
        graph[vertex].x = radius * std::cos(angle);
        graph[vertex].y = radius * std::sin(angle);
    }
}

void ordered_rows_layout(Graph& graph, double column_step, double row_step, std::size_t row_limit)
{
    const Indexed indexed = index_graph(graph);
    std::vector<std::size_t> finished;
    try
    {
        boost::topological_sort(indexed.graph, std::back_inserter(finished));
    }
    catch (const boost::not_a_dag&)
    {
        // Arrange what was sorted before the cycle.
    }
    // Holds the current row only, so an edge from a vertex in an earlier row does not make a
    // vertex dependent.
    std::unordered_set<std::size_t> row;
    std::size_t k = 0;
    double row_y = 0.0;
    for (auto it = finished.rbegin(); it != finished.rend(); ++it)
    {
        const std::size_t v = *it;
        bool dependent = false;
        for (const auto& edge : boost::make_iterator_range(boost::edges(indexed.graph)))
            if (boost::target(edge, indexed.graph) == v && row.count(boost::source(edge, indexed.graph)) != 0)
            {
                dependent = true;
                break;
            }
        ++k;
        // With row_limit 3 and step 300, the chain a, b, c, d puts a, b, c at x = 300, 600, 900
        // and d at x = 300 one row on. An independent vertex joins even a full row, so a row can
        // grow past row_limit.
        if (dependent && row.size() >= row_limit)
        {
            k = 1;
            row_y += row_step;
            row.clear();
        }
        row.insert(v);
        auto& record = graph[indexed.vertices.at(v)];
        record.x = static_cast<double>(k) * column_step;
        record.y = row_y;
    }
}

void transpose_layout(Graph& graph)
{
    for (const Vertex vertex : boost::make_iterator_range(boost::vertices(graph)))
        std::swap(graph[vertex].x, graph[vertex].y);
}

void arrange_graph(Graph& graph, const std::string& layout_name)
{
    if (layout_name == "circle")
        circle_layout(graph, 500.0);
    else if (layout_name == "grid")
        ordered_rows_layout(graph, 300.0, 300.0, 3);
    else if (layout_name == "linear")
        ordered_rows_layout(graph, 300.0, 300.0, 1);
    else if (layout_name == "transpose")
        transpose_layout(graph);
    else
        ordered_rows_layout(graph, 300.0, 300.0, 10);
}

} // namespace keldo::gui::gbu::graph
