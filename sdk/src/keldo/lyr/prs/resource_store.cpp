/*
 * Turns the outputs listed in documents into a map of resources, one for each source and stream
 * pair. Document messages go from on_message to on_document, which walks the out elements and
 * calls add_resource for each stream; that files the element and announces it through the router.
 * Documents arrive and announcements leave only after connect. mutex_ guards the map, while each
 * resource's tree has its own lock.
 */
#include "keldo/lyr/prs/resource_store.h"

#include "keldo/exception.h"
#include "keldo/util/uri_text.h"

#include <vector>

namespace keldo::lyr::prs
{

namespace
{
constexpr char store_trace_label[] = "resource_store";
} // namespace

std::string Resource_store::urn(const std::string& source_id, const std::string& stream)
{
    return "urn:kldres:" + source_id + util::join_query_parameters({{"streams", stream}});
}

void Resource_store::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    // The store must already be owned by a shared_ptr here, or shared_from_this throws.
    const std::weak_ptr<Resource_store> self = shared_from_this();
    router_ = router;
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::settings, msg::types::document, msg::types::command});
}

void Resource_store::on_message(const msg::Message_ptr& message)
{
    if (message->type == msg::types::document)
        on_document(msg::payload<Document>(*message));
}

void Resource_store::on_document(const Document& document)
{
    if (!document)
        return;
    if (traced(document))
        trace(document, store_trace_label);
    // Held through the whole loop, because out and element refer into the document's tree.
    const auto tree = document->read();
    const auto out = tree->get_child_optional(key(Document_key::out));
    if (!out)
        return;
    for (const auto& [element_key, element] : *out)
    {
        std::optional<std::string> source_id;
        // Children are taken in order and streams starts empty for each one, so data ahead of
        // sourceid is dropped. With sourceid "cam" and then data items with streams "a" and "b",
        // the whole element is filed under two resources, one per stream.
        for (const auto& [child_key, child] : element)
        {
            try
            {
                std::vector<std::string> streams;
                if (child_key == "sourceid")
                    source_id = child.data();
                else if (child_key == "data")
                    for (const auto& [item_key, item] : child)
                        for (const auto& [stream_key, stream] : item)
                            if (stream_key == "streams")
                                streams.push_back(stream.data());
                if (source_id && !streams.empty())
                    for (const auto& stream : streams)
                        add_resource(*source_id, stream, element);
            }
            catch (const std::exception&)
            {
                // One unreadable child costs only itself.
            }
        }
    }
}

std::string Resource_store::add_resource(const std::string& source_id, const std::string& stream,
                                         const Document_tree& description)
{
    const std::string name = urn(source_id, stream);
    const std::lock_guard<std::mutex> lock(mutex_);
    // A new name gets an empty pointer here, which the next step fills.
    auto& resource = resources_[name];
    if (!resource)
    {
        Resource_tree tree;
        add_resource_text(tree, static_cast<int>(Resource_key::fqn), name);
        resource = std::make_shared<Reader_writer_safe<Resource_tree>>(std::in_place, std::move(tree));
    }
    bool appended = false;
    {
        auto tree = resource->write();
        const std::string& list_key = resource_key(Resource_key::documents);
        bool present = false;
        if (const auto existing = tree->get_child_optional(list_key))
            for (const auto& [item_key, item] : *existing)
                if (item == description)
                    present = true;
        if (!present)
        {
            if (!tree->get_child_optional(list_key))
                tree->put_child(list_key, Resource_tree());
            tree->get_child(list_key).push_back({"", description});
            appended = true;
        }
    }
    // The write lock on the resource has ended by now, so a receiver can read it. With the router
    // gone the description stays filed but is not announced.
    if (appended)
        if (const auto router = router_.lock())
        {
            router->dispatch(msg::make_message(msg::types::resources_changed, resource), connection_.id);
        }
    return name;
}

std::map<std::string, Resource> Resource_store::resources() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The map is a copy, but its pointers are shared: a resource's contents can still change and
    // need its lock.
    return resources_;
}

} // namespace keldo::lyr::prs
