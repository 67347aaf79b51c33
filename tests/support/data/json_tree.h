// Property trees (descriptions, documents, settings) written in tests as
// JSON text, and read back as compact JSON.
#pragma once

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>

namespace keldo::test
{

inline boost::property_tree::ptree from_json(const std::string& text)
{
    std::istringstream in(text);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// Compact, ending in an end of line; equal texts mean equal trees, order included.
inline std::string to_json(const boost::property_tree::ptree& tree)
{
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, false);
    return out.str();
}

} // namespace keldo::test
