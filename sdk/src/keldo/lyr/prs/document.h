// Documents: the property trees that describe the presentation layer's
// endpoints (sources, sinks, transformers, requests), each behind its own
// reader/writer lock, with their fixed key vocabulary. Every operation on a
// document takes the lock it needs for itself; the operations on trees take
// none.
#pragma once

#include "keldo/enum_info.h"
#include "keldo/reader_writer_safe.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/uuid/uuid.hpp>

#include <memory>
#include <optional>
#include <string>

namespace keldo::lyr::prs
{

using Document_tree = boost::property_tree::ptree;
using Document = std::shared_ptr<Reader_writer_safe<Document_tree>>;

// The keys of documents by index (storage and display text the key, and its
// description), built once.
enum class Document_key : int
{
    endpoint = 0,
    endpoint_url = 1,
    endpoint_resolved = 2,
    endpoint_name = 3,
    ids_parent = 4,
    ids_id = 5,
    ids_adapter = 6,
    ids_source_adapter = 7,
    ids_sink_adapter = 8,
    ids_shared_memory_adapter = 9,
    ids_transformer = 10,
    ids_mod_count = 11,
    ids_hardware = 12,
    ids_presentation = 13,
    ids_name = 14,
    weight = 15,
    in = 16,
    out = 17,
    query = 18,
    shared_memory_type = 19,
    encryption_type = 20,
    trace_entry = 21,
    category = 22,
    category_entry = 23,
    media_streamindex = 24
};
const Enum_info& document_definitions();

// The key of a definition; an index outside 0-24 throws std::out_of_range
// "invalid unordered_map<K, T> key".
const std::string& key(Document_key index);
const std::string& key(int index);

// The first value at the key or path, or nothing.
std::optional<std::string> get_optional(const Document_tree& tree, Document_key index);
std::optional<std::string> get_optional(const Document_tree& tree, const std::string& path);
// The first value at the key; an absent key throws the tree's "No such node" error.
std::string get(const Document_tree& tree, Document_key index);
std::string get(const Document_tree& tree, const std::string& path, const std::string& fallback);
// Sets the one occurrence of the key, creating it when absent.
void put(Document_tree& tree, Document_key index, const std::string& value);
// Appends a further occurrence of the key.
void add(Document_tree& tree, Document_key index, const std::string& value);
void add(Document_tree& tree, Document_key index, const boost::uuids::uuid& value);
// Appends the subtree as an unnamed element (a list member) under the path,
// creating the path when absent.
void append_element(Document_tree& tree, const std::string& path, Document_tree subtree);
// Removes every occurrence of the key's last part under its parent (the root
// for a key of one part); a missing parent throws the tree's path error.
void erase(Document_tree& tree, Document_key index);

// A fresh random UUID as lower-case 8-4-4-4-12 text (version 4).
std::string new_document_id();
// An empty tree with a fresh id added at "ids.id".
Document new_document();
// The tree with a fresh id added at "ids.id" (a tree that has one keeps it first).
Document document_from_tree(Document_tree tree);
// The JSON text as a new document with a fresh "ids.id" (replacing the
// text's), derived from the parent. Malformed JSON throws the tree's
// json_parser_error.
Document child_from_json(const Document& parent, const std::string& json);
// A new document of the parent's tree united with the overlay's (values the
// parent holds keep their place first), its "ids.id" the overlay's and its
// "ids.parent" the parent's id. The parent's id is taken off while the
// trees are united and put back after.
Document derive(const Document& parent, const Document& overlay);

// Whether "trace.entry" is present (shared lock).
bool traced(const Document& document);
// Adds the name as a further "trace.entry" value (exclusive lock).
void trace(const Document& document, const std::string& name);
// The tree as JSON, pretty-printed when asked, ending in an end of line
// (shared lock). A tree that JSON cannot represent throws
// boost::property_tree::json_parser_error.
std::string to_json(const Document& document, bool pretty);

} // namespace keldo::lyr::prs
