/*
 * Turns link-edge messages into direct push connections between adapters. connect() subscribes the
 * linker at the router, on_message() unpacks the edge, and on_link_edge() picks a case from the id
 * keys the two documents hold, looks up both sides and joins source to sink. Data between two
 * transformers, or from a transformer to a presentation, travels as Transformer_data; the other
 * cases use Safe_message. A pair without a case, or with a side that is not found, connects
 * nothing.
 */
#include "keldo/lyr/prs/linker.h"

#include "keldo/exception.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/presentation_manager.h"
#include "keldo/lyr/prs/runnable/transformer_adapter.h"
#include "keldo/lyr/prs/transformer_manager.h"

namespace keldo::lyr::prs
{

namespace
{

// Which id keys a document has. Only their presence counts, not their values, and several can be
// set at once.
struct Holds
{
    bool adapter = false;
    bool transformer = false;
    bool presentation = false;
};

Holds holds(const Document& document)
{
    const auto tree = document->read();
    return {static_cast<bool>(tree->get_child_optional(key(Document_key::ids_adapter))),
            static_cast<bool>(tree->get_child_optional(key(Document_key::ids_transformer))),
            static_cast<bool>(tree->get_child_optional(key(Document_key::ids_presentation)))};
}

// Both ends must carry the same T. The connection is made from the sink's side, and an empty end
// makes this a no-op.
template <typename T>
void link(const std::shared_ptr<Source_push<T>>& source, const std::shared_ptr<Sink_push<T>>& sink)
{
    if (source && sink)
        sink->connect(source);
}

} // namespace

Linker::Linker(Endpoint_finder endpoints, std::shared_ptr<Transformer_manager> transformers,
               std::shared_ptr<Presentation_manager> presentations)
    : endpoints_(std::move(endpoints)), transformers_(std::move(transformers)),
      presentations_(std::move(presentations))
{
    // Tests the members, because the parameters have been moved from by now. An empty finder is
    // accepted here, since endpoint() checks for it.
    if (!transformers_ || !presentations_)
        throw Invalid_pointer();
}

void Linker::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    // Needs a shared owner already, so this can't move into the constructor. The handler captures
    // a bare this; the weak pointer keeps it from running after the linker is gone.
    const std::weak_ptr<Linker> self = shared_from_this();
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::command, msg::types::link_edge});
    router->register_name(connection_.id, part_names::linker);
}

void Linker::on_message(const msg::Message_ptr& message)
{
    // Commands are subscribed too and carry an int, so they must leave here: the typed payload
    // read below would throw boost::bad_get on them.
    if (message->type != msg::types::link_edge)
        return;
    if (const auto& edge = msg::payload<std::shared_ptr<const msg::Link_edge>>(*message))
        on_link_edge(*edge);
}

template <typename I> std::shared_ptr<I> Linker::endpoint(const Document& document) const
{
    if (!endpoints_)
        return nullptr;
    return std::dynamic_pointer_cast<I>(endpoints_(document));
}

std::shared_ptr<Adapter> Linker::transformer(const Document& document) const
{
    return std::dynamic_pointer_cast<Adapter>(transformers_->find(document));
}

void Linker::on_link_edge(const msg::Link_edge& edge)
{
    const Document& from = edge.from;
    const Document& to = edge.to;
    if (!from || !to)
        return;
    if (traced(from))
        trace(from, part_names::linker);
    if (traced(to))
        trace(to, part_names::linker);
    const Holds p = holds(from);
    const Holds q = holds(to);

    // The order of the cases matters when a document holds several keys. With adapter and
    // transformer in "from" and only transformer in "to", the first test fails and the second
    // matches, so the link carries Transformer_data and the adapter-to-transformer case is not
    // reached.
    if (p.adapter && q.adapter)
    {
        auto source = endpoint<Source_push<Safe_message>>(from);
        if (source)
            link(source, endpoint<Sink_push<Safe_message>>(to));
    }
    else if (p.transformer && q.transformer)
    {
        auto source = std::dynamic_pointer_cast<Source_push<Transformer_data>>(transformer(from));
        // The sink's transformer is looked up only once the source is known, so a missing source
        // causes no lookup for "to".
        if (source)
            link(source, std::dynamic_pointer_cast<Sink_push<Transformer_data>>(transformer(to)));
    }
    else if (p.adapter && q.transformer)
    {
        auto source = endpoint<Source_push<Safe_message>>(from);
        if (source)
            link(source, std::dynamic_pointer_cast<Sink_push<Safe_message>>(transformer(to)));
    }
    else if ((p.transformer || p.adapter) && q.presentation)
    {
        const auto sink = presentations_->find_sink(to);
        if (p.transformer)
        {
            auto source = std::dynamic_pointer_cast<Source_push<Transformer_data>>(transformer(from));
            if (!source || !sink)
                return;
            // The first source to arrive describes the sink, and the described document is
            // republished before any data can flow over the new link. Later sources find the sink
            // described and are only linked.
            if (!sink->is_described())
            {
                sink->describe_from_source(from);
                presentations_->republish(sink->document());
            }
            link(source, std::static_pointer_cast<Sink_push<Transformer_data>>(sink));
        }
        else
        {
            auto source = endpoint<Source_push<Safe_message>>(from);
            if (!source || !sink)
                return;
            if (!sink->is_described())
            {
                sink->describe_from_source(from);
                presentations_->republish(sink->document());
            }
            link(source, std::static_pointer_cast<Sink_push<Safe_message>>(sink));
        }
    }
    else if (p.presentation && q.adapter)
    {
        // A presentation is a source for adapters only; paired with a transformer or another
        // presentation it matches no case.
        std::shared_ptr<Source_push<Safe_message>> source = presentations_->find_source(from);
        if (source)
            link(source, endpoint<Sink_push<Safe_message>>(to));
    }
}

} // namespace keldo::lyr::prs
