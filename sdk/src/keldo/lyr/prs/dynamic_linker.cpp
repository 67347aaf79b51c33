/*
 * Rules come in through on_settings and wait in entries_ with both ids empty. Each document that
 * arrives may fill the source or sink id of waiting rules, and then every rule with both ids is
 * looked up in the store. A rule whose two documents are found becomes a log message and a link
 * edge and is erased; the others stay for the next document. The mutex guards entries_, and the
 * messages are sent after it is released.
 */
#include "keldo/lyr/prs/dynamic_linker.h"

#include "keldo/exception.h"
#include "keldo/log/log_stream.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/tree_operations.h"

#include <iostream>

namespace keldo::lyr::prs
{

Dynamic_linker::Dynamic_linker(std::shared_ptr<Document_store> store) : store_(std::move(store))
{
    // The member is tested because the parameter has already been moved from.
    if (!store_)
        throw Invalid_pointer();
}

void Dynamic_linker::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Dynamic_linker> self = shared_from_this();
    // Set before the subscription, because dispatch drops its message when there is no router to
    // lock.
    router_ = router;
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::command, msg::types::document, msg::types::settings});
}

void Dynamic_linker::on_message(const msg::Message_ptr& message)
{
    if (message->type == msg::types::document)
        on_document(msg::payload<Document>(*message));
    else if (message->type == msg::types::settings)
    {
        if (const auto& settings = msg::payload<std::shared_ptr<const msg::Settings>>(*message))
            on_settings(settings->tree);
    }
}

void Dynamic_linker::dispatch(const std::shared_ptr<msg::Message>& message)
{
    if (const auto router = router_.lock())
        router->dispatch(message, connection_.id);
}

// Group and entry keys serve only as structure: linker.dynamic.video.main with a source and a sink
// gives one rule. An entry lacking either side is skipped. Rules are appended without comparison,
// so receiving the same settings twice adds them twice.
void Dynamic_linker::on_settings(const Document_tree& settings)
{
    const auto rules = settings.get_child_optional("linker.dynamic");
    if (!rules)
        return;
    KELDO_LOG_STREAM(Debug) << "we found linker.dynamic " << std::endl;
    for (const auto& [group_key, group] : *rules)
        for (const auto& [entry_key, entry] : group)
        {
            KELDO_LOG_STREAM(Debug) << "Link entry: " << entry_key << std::endl;
            const auto source = entry.get_child_optional("source");
            const auto sink = entry.get_child_optional("sink");
            if (!source || !sink)
                continue;
            KELDO_LOG_STREAM(Debug) << "got the nodes" << std::endl;
            try
            {
                // The lock lives inside the try block, so it is released before the handler
                // dispatches. Catching per entry lets the remaining rules still be added.
                const std::lock_guard<std::mutex> lock(mutex_);
                entries_.push_back(Link_entry{*source, *sink, {}, {}});
            }
            catch (const std::exception& e)
            {
                dispatch(msg::make_log_message(part_names::dynamic_linker, "Exception in dynamic request creation",
                                               e.what()));
            }
        }
}

void Dynamic_linker::on_document(const Document& document)
{
    if (!document)
        return;
    if (traced(document))
        trace(document, part_names::dynamic_linker);
    // Messages are collected under the lock and sent after it, so a receiver that calls back into
    // the linker does not meet a held mutex.
    std::vector<std::shared_ptr<msg::Message>> queued;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        {
            const auto tree = document->read();
            const auto id = get_optional(*tree, Document_key::ids_id);
            for (auto& entry : entries_)
            {
                // An id is set once and a later match does not replace it. The continue means one
                // delivery fills at most one side of a rule: a document that fits both queries
                // becomes the source now, and can become the sink only when it is delivered again.
                if (entry.source_id.empty() && covers(entry.source_query, *tree))
                {
                    if (id)
                        entry.source_id = *id;
                    continue;
                }
                if (entry.sink_id.empty() && covers(entry.sink_query, *tree) && id)
                    entry.sink_id = *id;
            }
        }
        // This pass covers all rules, not just those changed above. A rule may have both ids while
        // the store lacks one of the documents, for instance because the store has not handled its
        // delivery yet; it is tried again at the next document.
        for (auto it = entries_.begin(); it != entries_.end();)
        {
            if (it->source_id.empty() || it->sink_id.empty())
            {
                ++it;
                continue;
            }
            KELDO_LOG_STREAM(Debug) << "Yes we found a mtch: " << std::endl;
            // The store takes its own mutex here while the linker's is held. That order, linker
            // before store, must be kept.
            const auto source = store_->find(it->source_id);
            const auto sink = store_->find(it->sink_id);
            if (!source || !sink)
            {
                ++it;
                continue;
            }
            // The text is built from the rule's ids, so it has to come before the erase below.
            queued.push_back(msg::make_log_message(part_names::dynamic_linker, "Found the documents",
                                                   it->source_id + " :: " + it->sink_id));
            queued.push_back(msg::make_message(
                msg::types::link_edge,
                std::make_shared<const msg::Link_edge>(msg::Link_edge{part_names::dynamic_linker, source, sink})));
            it = entries_.erase(it);
        }
    }
    for (const auto& message : queued)
        dispatch(message);
}

// Returns a copy taken under the lock. It holds the rules still waiting, since linked ones have
// been erased.
std::vector<Dynamic_linker::Link_entry> Dynamic_linker::entries() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

} // namespace keldo::lyr::prs
