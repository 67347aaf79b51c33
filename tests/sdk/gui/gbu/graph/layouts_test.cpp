// The automatic arrangements of the graph editor.
#include "keldo/gui/gbu/graph/layouts.h"

#include "../gbu_fixture.h"

#include <gtest/gtest.h>

namespace keldo::test::gbu
{
namespace
{

using graph::Vertex_kind;
using Positions = std::vector<std::pair<double, double>>;

Positions positions(const graph::Graph& g)
{
    Positions result;
    for (const auto v : boost::make_iterator_range(boost::vertices(g)))
        result.emplace_back(g[v].x, g[v].y);
    return result;
}

// Vertices A, B, C, ... in this order, with the edges between their indices.
graph::Graph make_graph(std::size_t count, const std::vector<std::pair<int, int>>& edges)
{
    graph::Graph g;
    std::vector<graph::Vertex> vertices;
    for (std::size_t i = 0; i < count; ++i)
        vertices.push_back(
            add_vertex(g, std::string(1, static_cast<char>('A' + i)), Vertex_kind::In_out, "t", -1, -1));
    for (const auto& [from, to] : edges)
        add_edge(g, vertices[static_cast<std::size_t>(from)], vertices[static_cast<std::size_t>(to)]);
    return g;
}

TEST(Ordered_rows_layout, places_rows_in_topological_order)
{
    struct Case
    {
        const char* name;
        std::size_t count;
        std::vector<std::pair<int, int>> edges;
        std::string layout;
        Positions expected;
    };
    const std::vector<Case> cases{
        {"chain, linear", 3, {{0, 1}, {1, 2}}, "linear", {{300, 0}, {300, 300}, {300, 600}}},
        {"unconnected, linear", 3, {}, "linear", {{900, 0}, {600, 0}, {300, 0}}},
        {"A to C, grid", 3, {{0, 2}}, "grid", {{600, 0}, {300, 0}, {900, 0}}},
        // D depends on a row of three (A, B, C): a new row at x = 300.
        {"row full, grid", 4, {{0, 3}, {1, 3}, {2, 3}}, "grid", {{900, 0}, {600, 0}, {300, 0}, {300, 300}}},
        // C depends on a row of two (A, B): it still joins it.
        {"row of two, grid", 3, {{0, 2}, {1, 2}}, "grid", {{600, 0}, {300, 0}, {900, 0}}},
        {"unconnected, default", 2, {}, "anything", {{600, 0}, {300, 0}}},
    };
    for (const auto& c : cases)
    {
        auto g = make_graph(c.count, c.edges);
        graph::arrange_graph(g, c.layout);
        EXPECT_EQ(positions(g), c.expected) << c.name;
    }
}

TEST(Ordered_rows_layout, arranges_a_cyclic_graph_partially)
{
    // A -> B -> C -> A, and D alone: the sort stops at the cycle before it
    // outputs anything, so everything keeps its place.
    auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 0}});
    graph::arrange_graph(g, "linear");
    EXPECT_EQ(positions(g), (Positions{{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}}));

    // A -> B, C alone, D <-> E: the sort finishes B, A and C before it meets
    // the cycle; those three are arranged (C, A in one row, B below), D and E stay.
    auto h = make_graph(5, {{0, 1}, {3, 4}, {4, 3}});
    graph::arrange_graph(h, "linear");
    EXPECT_EQ(positions(h), (Positions{{600, 0}, {300, 300}, {300, 0}, {-1, -1}, {-1, -1}}));
}

TEST(Circle_and_transpose_layouts, place_on_a_circle_and_exchange_coordinates)
{
    auto g = make_graph(4, {{0, 1}});
    graph::arrange_graph(g, "circle");
    const Positions expected{{500, 0}, {0, 500}, {-500, 0}, {0, -500}};
    const auto placed = positions(g);
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(placed[i].first, expected[i].first, 1e-9) << i;
        EXPECT_NEAR(placed[i].second, expected[i].second, 1e-9) << i;
    }
    graph::Graph empty;
    graph::circle_layout(empty, 500);

    auto t = make_graph(3, {});
    int n = 0;
    for (const auto v : boost::make_iterator_range(boost::vertices(t)))
    {
        t[v].x = ++n;
        t[v].y = n * 10.0;
    }
    const auto before = positions(t);
    graph::arrange_graph(t, "transpose");
    EXPECT_EQ(positions(t)[1], (std::pair<double, double>{20, 2}));
    graph::arrange_graph(t, "transpose");
    EXPECT_EQ(positions(t), before);
}

} // namespace
} // namespace keldo::test::gbu
