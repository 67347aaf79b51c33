/*
 * Creates, links, edits and serialises property trees that are addressed by a fixed set of dotted
 * keys. The Document_key overloads turn an index into its path through one static table and then
 * work on a bare tree without locking. The functions that take a Document lock it for a single
 * statement, either to copy the tree or to use it directly. New documents get their id here, and
 * derive() turns a parent and an overlay into a child that records the parent's id.
 */
#include "keldo/lyr/prs/document.h"

#include "keldo/lyr/prs/tree_operations.h"
#include "keldo/tsf/data_description.h"
#include "keldo/util/json_tree.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <locale>
#include <sstream>

namespace keldo::lyr::prs
{

namespace
{
Document make_document(Document_tree tree)
{
    return std::make_shared<Reader_writer_safe<Document_tree>>(std::in_place, std::move(tree));
}
} // namespace

const Enum_info& document_definitions()
{
    // A function-local static is initialised once, even when several threads make the first call,
    // and lives until the program ends.
    static const Enum_info table = []
    {
        struct Definition
        {
            Document_key index;
            const char* key;
            const char* description;
        };
        // A dot in a key separates tree levels: "endpoint.url" is the child "url" of the node
        // "endpoint", which can hold a value of its own.
        static const Definition definitions[] = {
            {Document_key::endpoint, "endpoint", "Endpoint."},
            {Document_key::endpoint_url, "endpoint.url", "The url of this endpoint."},
            {Document_key::endpoint_resolved, "endpoint.resolved", "Provide the (possible) resolved url."},
            {Document_key::endpoint_name, "endpoint.name", "The name of this endpoint."},
            {Document_key::ids_parent, "ids.parent", "The documents parent."},
            {Document_key::ids_id, "ids.id", "The unique id of this document."},
            {Document_key::ids_adapter, "ids.adapter", "The id of the adapter."},
            {Document_key::ids_source_adapter, "ids.source_adapter", "The id of the source adapter."},
            {Document_key::ids_sink_adapter, "ids.sink_adapter", "The id of the sink adapter."},
            {Document_key::ids_shared_memory_adapter, "ids.shared_memory_adapter",
             "The id of the shared memory adapter."},
            {Document_key::ids_transformer, "ids.transformer", "The id of the transformer."},
            {Document_key::ids_mod_count, "ids.mod_count",
             "The how often the document has changed over time."},
            {Document_key::ids_hardware, "ids.hardware", "The hardware id as seen in the system catalog."},
            {Document_key::ids_presentation, "ids.presentation", "The presentation id."},
            {Document_key::ids_name, "ids.name", "The id friendly name."},
            {Document_key::weight, "weight", "The weight."},
            {Document_key::in, "in", "The input set of trees."},
            {Document_key::out, "out", "The output set of trees."},
            {Document_key::query, "query", "The request query."},
            {Document_key::shared_memory_type, "shared_memory.type", "The shared memory type."},
            {Document_key::encryption_type, "encryption.type", "Type of encryption."},
            {Document_key::trace_entry, "trace.entry", "Trace this document."},
            {Document_key::category, "category", "Categories."},
            {Document_key::category_entry, "category.entry", "Category entry"},
            {Document_key::media_streamindex, "media.streamindex", "The streamindex of the resource."},
        };
        Enum_info made;
        for (const auto& definition : definitions)
            made.add(definition.index, definition.key, Message_text(definition.key),
                     Message_text(definition.description));
        return made;
    }();
    return table;
}

const std::string& key(Document_key index)
{
    return document_definitions().storage_text(index);
}

const std::string& key(int index)
{
    return document_definitions().storage_text(index);
}

std::optional<std::string> get_optional(const Document_tree& tree, Document_key index)
{
    return get_optional(tree, key(index));
}

std::optional<std::string> get_optional(const Document_tree& tree, const std::string& path)
{
    // Text values need no conversion, so the result is empty only when the path is absent; a node
    // without text gives an empty string.
    const auto value = tree.get_optional<std::string>(path);
    if (!value)
        return std::nullopt;
    return *value;
}

std::string get(const Document_tree& tree, Document_key index)
{
    return tree.get<std::string>(key(index));
}

std::string get(const Document_tree& tree, const std::string& path, const std::string& fallback)
{
    // The fallback stands in for an absent path only; a node that exists with empty text returns
    // that empty text.
    return tree.get<std::string>(path, fallback);
}

void put(Document_tree& tree, Document_key index, const std::string& value)
{
    // Only the node's own text changes: setting "endpoint" leaves "endpoint.url" in place.
    tree.put(key(index), value);
}

void add(Document_tree& tree, Document_key index, const std::string& value)
{
    // Adding a and then b under "trace.entry" leaves two "entry" children below "trace", and get()
    // returns a.
    tree.add(key(index), value);
}

void add(Document_tree& tree, Document_key index, const boost::uuids::uuid& value)
{
    add(tree, index, boost::uuids::to_string(value));
}

void append_element(Document_tree& tree, const std::string& path, Document_tree subtree)
{
    tsf::append_list_element(tree, path, std::move(subtree));
}

void erase(Document_tree& tree, Document_key index)
{
    const std::string& path = key(index);
    // The tree's erase() takes the name of a direct child, not a path, so the key is split at its
    // last dot. For "ids.id" the child "id" is removed from "ids", which stays even if that
    // empties it; "weight" has no dot and is removed from the root.
    const auto dot = path.rfind('.');
    if (dot == std::string::npos)
    {
        tree.erase(path);
        return;
    }
    tree.get_child(path.substr(0, dot)).erase(path.substr(dot + 1));
}

std::string new_document_id()
{
    // A generator must not be used by several threads at once; one per thread avoids a lock and is
    // seeded only once for each thread.
    thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

Document new_document()
{
    return document_from_tree(Document_tree());
}

Document document_from_tree(Document_tree tree)
{
    add(tree, Document_key::ids_id, new_document_id());
    return make_document(std::move(tree));
}

Document child_from_json(const Document& parent, const std::string& json)
{
    Document_tree tree = util::read_json_tree(json);
    // With add() an id in the text would stay first, and get() would return it instead of the
    // fresh one.
    put(tree, Document_key::ids_id, new_document_id());
    return derive(parent, make_document(std::move(tree)));
}

// The parent's id is left out of a copy of its tree, so that the overlay's
// id becomes the child's; the parent itself is never edited, so other
// threads reading it never see it without its id.
Document derive(const Document& parent, const Document& overlay)
{
    // The read access ends with this statement, and the overlay is read in a later one. The two
    // locks are never held together, so passing the same document twice, or swapped pairs on two
    // threads, cannot deadlock here.
    Document_tree parent_tree = *parent->read();
    // Looked up before erasing because erase() throws when the tree has no "ids" node. If the
    // parent has several ids, the first becomes the link and all of them are removed.
    const std::optional<std::string> parent_id = get_optional(parent_tree, Document_key::ids_id);
    if (parent_id)
        erase(parent_tree, Document_key::ids_id);
    Document_tree overlay_tree = *overlay->read();
    Document_tree united = unite(parent_tree, overlay_tree);
    // Must come after uniting, because the parent's tree may bring its own "ids.parent". If parent
    // P came from G, the united tree still names G, and put() changes that to P. A parent without
    // an id adds no link.
    if (parent_id)
        put(united, Document_key::ids_parent, *parent_id);
    return make_document(std::move(united));
}

bool traced(const Document& document)
{
    // Tests for the node, not its text, so an entry with an empty name counts. The lookup becomes
    // a bool while the read access still lasts.
    return static_cast<bool>(document->read()->get_child_optional(key(Document_key::trace_entry)));
}

void trace(const Document& document, const std::string& name)
{
    add(*document->write(), Document_key::trace_entry, name);
}

std::string to_json(const Document& document, bool pretty)
{
    std::ostringstream out;
    // A new stream takes on the global locale; the classic one keeps the output independent of it.
    out.imbue(std::locale::classic());
    // The tree stores text only, so a weight of 5 is written as a quoted string. A node with both
    // text and children, such as "endpoint" with a value and an "endpoint.url" below it, cannot be
    // written and throws.
    boost::property_tree::write_json(out, document->read().get(), pretty);
    return out.str();
}

} // namespace keldo::lyr::prs
