/*
 * Joins the layer's graph to a view in both directions, with each adapter describing itself in its
 * document when it is constructed. Messages from the view are emitted to the connected sinks while
 * the source adapter runs; items and messages from the graph go straight on to the source object.
 * The sink adapter starts with a document built from that object's live form, and
 * describe_from_source later replaces its query and input with those of the source it is joined
 * to, then tells the object.
 */
#include "keldo/lyr/prs/runnable/presentation_adapters.h"

#include "keldo/exception.h"
#include "keldo/tsf/data_description.h"

namespace keldo::lyr::prs::runnable
{

using boost::property_tree::ptree;

namespace
{
ptree transport_tree(std::uint32_t transport)
{
    ptree tree;
    tsf::put_transport(transport, tree);
    return tree;
}
} // namespace

Presentation_source_adapter::Presentation_source_adapter(const std::string& name,
                                                         const std::string& endpoint_name)
{
    auto tree = document()->write();
    add(*tree, Document_key::ids_presentation, get(*tree, Document_key::ids_id));
    add(*tree, Document_key::ids_name, name);
    add(*tree, Document_key::weight, "1");
    // One description serves as both query and input; the variable is then reused for the output.
    ptree description = transport_tree(3);
    append_element(*tree, key(Document_key::query), description);
    append_element(*tree, key(Document_key::in), description);
    description = transport_tree(0);
    description.add(key(Document_key::endpoint_name), endpoint_name);
    append_element(*tree, key(Document_key::out), description);
}

Presentation_source_adapter::~Presentation_source_adapter() = default;

void Presentation_source_adapter::push(const std::shared_ptr<tsf::Data_container>& message)
{
    if (running_)
        emit(message);
}

std::string Presentation_source_adapter::id() const
{
    return get(*document_handle()->read(), Document_key::ids_presentation);
}

Presentation_sink_adapter::Presentation_sink_adapter(const std::string& name, std::shared_ptr<lyr::Source> source)
    : source_(std::move(source))
{
    // The member is tested because the parameter has been moved from.
    if (!source_)
        throw Invalid_pointer();
    // Declared outside the block so that the write handle is gone before the source object is
    // called with the id.
    std::string id;
    {
        auto tree = document()->write();
        id = get(*tree, Document_key::ids_id);
        add(*tree, Document_key::ids_presentation, id);
        add(*tree, Document_key::ids_name, name);
        add(*tree, Document_key::weight, "1");
        const auto form = source_->settings().live;
        ptree query;
        // Empty fields of the form are left out: a form with just streams gives a query whose
        // single child is the data element holding them.
        if (!form.endpoint_name.empty())
            query.add(key(Document_key::endpoint_name), form.endpoint_name);
        if (!form.source_id.empty())
            query.add(tsf::sourceid_key(), form.source_id);
        if (!form.streams.empty())
        {
            ptree streams;
            streams.add(tsf::streams_key(), form.streams);
            append_element(query, tsf::data_key(), streams);
        }
        append_element(*tree, key(Document_key::query), query);
        for (const auto& description : source_->descriptions())
            append_element(*tree, key(Document_key::in), description);
        append_element(*tree, key(Document_key::out), transport_tree(4));
    }
    source_->set_identifier(id);
}

Presentation_sink_adapter::~Presentation_sink_adapter() = default;

void Presentation_sink_adapter::push(Source_push<Transformer_data>*, const Transformer_data& data)
{
    source_->push(data);
}

void Presentation_sink_adapter::push(Source_push<Safe_message>*, const Safe_message& message)
{
    source_->push(tsf::make_message_item(message));
}

bool Presentation_sink_adapter::is_described() const
{
    const std::lock_guard<std::mutex> lock(describe_mutex_);
    return described_;
}

void Presentation_sink_adapter::describe_from_source(const Document& source_document)
{
    const std::lock_guard<std::mutex> lock(describe_mutex_);
    // An empty document leaves described_ false, so a later call can still do the work.
    if (described_ || !source_document)
        return;
    ptree description;
    std::string streams;
    std::string source_id;
    auto settings = source_->settings();
    {
        auto tree = document()->write();
        {
            const auto source_tree = source_document->read();
            // Without an "out" element the description stays empty, the strings below become "",
            // and the adapter still counts as described.
            if (const auto first = tsf::list_element(*source_tree, key(Document_key::out), 0))
                description = *first;
        }
        streams = description.get<std::string>(tsf::data_streams_key(), "");
        settings.sink = description.get<std::string>(key(Document_key::endpoint_name), "");
        source_id = description.get<std::string>(tsf::sourceid_key(), "");

        ptree query;
        query.add(tsf::sourceid_key(), source_id);
        ptree data;
        data.add(tsf::streams_key(), streams);
        append_element(query, tsf::data_key(), data);

        // The old query and input go in either case; new ones are written for playback alone. The
        // description is a copy, so trimming it leaves the source's document unchanged.
        tree->erase(key(Document_key::query));
        tree->erase(key(Document_key::in));
        description.erase(key(Document_key::endpoint));
        description.erase(key(Document_key::category));
        description.erase(key(Document_key::weight));
        if (settings.playback)
        {
            append_element(*tree, key(Document_key::in), description);
            append_element(*tree, key(Document_key::query), query);
        }
    }
    // The object gets its settings and description before it is told of the change. The mutex is
    // still held and is not recursive, so these calls must not come back into is_described or
    // describe_from_source on this thread.
    settings.streams = streams;
    source_->set_settings(std::move(settings));
    source_->set_source_description(description);
    source_->report_transformation();
    source_->transformation_changed();
    // Set last: if a call above throws, the next call tries again.
    described_ = true;
}

} // namespace keldo::lyr::prs::runnable
