// Operations on the presentation layer's trees (documents, descriptions,
// settings) that address nodes by description paths, built while walking a
// tree: a named child appends its key (after a '|' when the path is not
// empty), an unnamed child (a list element) just the separator. So the key
// b below the elements of a list a has the path "a||b". The operations take
// no lock; the caller holds what its documents need.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

namespace keldo::lyr::prs
{

using Tree = boost::property_tree::ptree;

// The values found by following the path from the root: every segment but
// the last selects all children with that key (an empty segment: all
// children), and the last takes the value of the first child with its key
// in each node reached, in the order of the walk. An empty path yields nothing.
std::vector<std::string> values_at(const Tree& tree, const std::string& path, char separator = '|');

// Whether values_at(tree, path) holds the value (compared byte for byte).
bool has_value_at(const Tree& tree, const std::string& path, const std::string& value);

// The named nodes of a whose value b holds at the same path, put at their
// paths (an unnamed level is the first element of its list there).
Tree intersect(const Tree& a, const Tree& b);
// A copy of a, to which every named node of b whose value a does not hold at
// its path is added as a further child at that path.
Tree unite(const Tree& a, const Tree& b);
// The named nodes of a whose value b does not hold at their path.
Tree subtract(const Tree& a, const Tree& b);
// Whether every named node of the query, interior nodes included, finds an
// equal value at the same path of the tree, an unnamed level matching any
// element. An empty query is covered by every tree.
bool covers(const Tree& query, const Tree& tree);
// A copy of the tree completed with every named node of the defaults whose
// path it lacks; the values it holds stay.
Tree complete(const Tree& tree, const Tree& defaults);

} // namespace keldo::lyr::prs
