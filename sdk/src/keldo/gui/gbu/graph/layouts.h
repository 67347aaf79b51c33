// Automatic arrangements of the pipeline graph. Each one writes only the x
// and y of vertices; the caller holds write access and publishes the change.
#pragma once

#include "keldo/gui/gbu/graph/graph.h"

#include <cstddef>
#include <string>

namespace keldo::gui::gbu::graph
{

// Vertex i of the vertex list at (r cos(2πi/n), r sin(2πi/n)).
void circle_layout(Graph& graph, double radius);

// Rows in topological order (walked from the end of a depth-first sort's
// output, so each vertex comes after those with edges into it): a vertex
// joins the current row at x = k × column_step unless it depends on a vertex
// of a row that already holds row_limit vertices; then a new row starts
// row_step lower, at x = column_step. On a cycle the vertices sorted until
// the cycle was met are arranged and the others keep their positions.
void ordered_rows_layout(Graph& graph, double column_step, double row_step, std::size_t row_limit);

// Exchanges x and y of every vertex.
void transpose_layout(Graph& graph);

// The window's arrangements by name: "circle" (radius 500), "grid" (300,
// 300, 3), "linear" (300, 300, 1), "transpose", and any other name ordered
// rows of 300, 300, 10.
void arrange_graph(Graph& graph, const std::string& layout_name);

} // namespace keldo::gui::gbu::graph
