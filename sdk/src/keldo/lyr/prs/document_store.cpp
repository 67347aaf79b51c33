/*
 * Router deliveries feed a map from id to weak pointer: document messages go to store, and a
 * command of whatever kind triggers a prune. Handlers that track documents themselves can call
 * keep, find and documents directly. The public calls take the one mutex themselves, while prune
 * and add_children expect it to be held already. The mutex guards the map, not the lifetime of the
 * documents, so a weak pointer is locked again wherever a document is handed out or read.
 */
#include "keldo/lyr/prs/document_store.h"

#include "keldo/exception.h"
#include "keldo/log/log_stream.h"

#include <iostream>
#include <vector>

namespace keldo::lyr::prs
{

namespace
{
const char store_trace_label[] = "document_store";
const char nested_prefix[] = "document.id.";
} // namespace

void Document_store::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    // shared_from_this comes before any change, so a store without an owner throws with nothing
    // connected. The handler captures a bare pointer and so does not keep the store alive.
    std::weak_ptr<Document_store> self = shared_from_this();
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::settings, msg::types::document, msg::types::command});
}

void Document_store::on_message(const msg::Message_ptr& message)
{
    if (message->type == msg::types::command)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        prune();
    }
    else if (message->type == msg::types::document)
        store(msg::payload<Document>(*message));
}

void Document_store::store(const Document& document)
{
    if (!document)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    // The trace entry is written into the document, so it is made before the read access below is
    // opened.
    if (traced(document))
        trace(document, store_trace_label);
    const auto id = get_optional(*document->read(), Document_key::ids_id);
    if (id)
        documents_[*id] = document;
}

void Document_store::keep(const Document& document)
{
    if (!document)
        return;
    const auto id = get_optional(*document->read(), Document_key::ids_id);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!id)
        return;
    // Unlike store, the first live document wins: if "7" already points to a live document, a
    // second one with id "7" is ignored. An expired entry counts as absent and is replaced.
    const auto found = documents_.find(*id);
    if (found == documents_.end() || found->second.expired())
        documents_[*id] = document;
}

void Document_store::prune()
{
    for (auto entry = documents_.begin(); entry != documents_.end();)
    {
        if (entry->second.expired())
        {
            // The id is printed before the erase, which destroys the key. The iterator returned by
            // erase is the next entry, so the loop must not advance again.
            KELDO_LOG_STREAM(Debug) << "Document store removed: " << entry->first << std::endl;
            entry = documents_.erase(entry);
        }
        else
            ++entry;
    }
}

std::map<std::string, Document> Document_store::documents()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    prune();
    std::map<std::string, Document> live;
    // A document can lose its last owner between the prune and this loop, so each pointer is
    // locked again and an empty one left out.
    for (const auto& [id, weak] : documents_)
        if (auto document = weak.lock())
            live.emplace(id, std::move(document));
    return live;
}

Document Document_store::find(const std::string& id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    prune();
    const auto found = documents_.find(id);
    return found == documents_.end() ? Document() : found->second.lock();
}

// Builds the nesting from the roots down. With A having no parent, B naming A and C naming B, C
// ends up at document.id.A.document.id.B.document.id.C. A document whose parent is not reached
// from a root does not appear. Expired entries are skipped here rather than pruned.
Document Document_store::tree()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    Document_tree result;
    std::set<std::string> visited;
    for (const auto& [stored_id, weak] : documents_)
    {
        const auto document = weak.lock();
        if (!document)
            continue;
        Document_tree copy;
        std::optional<std::string> id;
        {
            const auto tree = document->read();
            if (get_optional(*tree, Document_key::ids_parent))
                continue;
            // The node is named by the id the document holds now, not by the key it was stored
            // under.
            id = get_optional(*tree, Document_key::ids_id);
            if (!id)
                continue;
            // The copy lets read access end with this block, before add_children opens the stored
            // documents again, this one included.
            copy = *tree;
        }
        auto& node = result.add_child(nested_prefix + *id, copy);
        add_children(*id, node, visited);
    }
    return document_from_tree(std::move(result));
}

// Adds the documents whose parent is parent_id below node, then recurses into each. The caller
// holds the mutex, which is not recursive, so it is not taken here. The visited set is shared by
// the whole walk.
void Document_store::add_children(const std::string& parent_id, Document_tree& node,
                                  std::set<std::string>& visited) const
{
    for (const auto& [stored_id, weak] : documents_)
    {
        const auto document = weak.lock();
        if (!document)
            continue;
        Document_tree copy;
        std::string id;
        {
            const auto tree = document->read();
            const auto parent = get_optional(*tree, Document_key::ids_parent);
            const auto own = get_optional(*tree, Document_key::ids_id);
            if (!parent || *parent != parent_id || !own)
                continue;
            id = *own;
            copy = *tree;
        }
        // A document seen before closes a cycle: the rest of this level goes too.
        if (!visited.insert(id).second)
            return;
        auto& child = node.add_child(nested_prefix + id, copy);
        add_children(id, child, visited);
    }
}

} // namespace keldo::lyr::prs
