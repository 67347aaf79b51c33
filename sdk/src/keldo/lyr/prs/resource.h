// Resources: the streams of sources that the layer offers to the GUI, each a
// small property tree behind its own lock, with its own key table.
#pragma once

#include "keldo/enum_info.h"
#include "keldo/reader_writer_safe.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <optional>
#include <string>

namespace keldo::lyr::prs
{

using Resource_tree = boost::property_tree::ptree;
using Resource = std::shared_ptr<Reader_writer_safe<Resource_tree>>;

enum class Resource_key : int
{
    fqn = 0,
    documents = 1,
    trace_entry = 2
};
// 0 "resource.fqn", 1 "resource.documents", 2 "trace.entry", built once.
const Enum_info& resource_definitions();

// The key of a number; an unknown number throws std::out_of_range
// "invalid unordered_map<K, T> key".
const std::string& resource_key(int number);
const std::string& resource_key(Resource_key number);
// Appends a further occurrence of the number's key holding the text.
void add_resource_text(Resource_tree& tree, int number, const std::string& text);
// The first occurrence's value, or nothing.
std::optional<std::string> get_resource_text(const Resource_tree& tree, int number);
// Whether "trace.entry" is present (shared lock).
bool is_resource_traced(const Resource& resource);
// Adds the text as a further "trace.entry" (exclusive lock).
void set_resource_trace(const Resource& resource, const std::string& text);

} // namespace keldo::lyr::prs
