// Operations on the presentation layer's trees (documents, descriptions,
// settings) that address nodes by paths built while walking a tree: a named
// child appends its key, an unnamed child (a list element) just the separator.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <vector>

namespace keldo::lyr::prs
{

// The values found by following the path from the root: every segment but
// the last selects all children with that key (an empty segment: all
// children), and the last takes the value of the first child with its key
// in each node reached, in the order of the walk. An empty path yields nothing.
std::vector<std::string> values_at(const boost::property_tree::ptree& tree, const std::string& path,
                                   char separator = '|');

} // namespace keldo::lyr::prs
