// Documents: the property trees that describe the presentation layer's
// endpoints (sources, sinks, transformers, requests), each behind its own
// reader/writer lock. Every operation takes the lock it needs for itself.
#pragma once

#include "keldo/reader_writer_safe.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <string>

namespace keldo::lyr::prs
{

using Document_tree = boost::property_tree::ptree;
using Document = std::shared_ptr<Reader_writer_safe<Document_tree>>;

// An empty tree with a fresh random UUID (version 4, lower-case 8-4-4-4-12)
// added at "ids.id".
Document new_document();
// Whether "trace.entry" is present (shared lock).
bool traced(const Document& document);
// Adds the name as a further "trace.entry" value (exclusive lock).
void trace(const Document& document, const std::string& name);
// The tree as JSON, pretty-printed when asked, ending in an end of line
// (shared lock). A tree that JSON cannot represent throws
// boost::property_tree::json_parser_error.
std::string to_json(const Document& document, bool pretty);

} // namespace keldo::lyr::prs
