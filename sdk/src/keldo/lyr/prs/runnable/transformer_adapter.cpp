/*
 * Wraps a transformer as a node of the graph: both kinds of push end in the transformer's own
 * push, and what its output signal delivers is emitted to the connected sinks. The constructor
 * connects that signal before it writes the document.
 */
#include "keldo/lyr/prs/runnable/transformer_adapter.h"

#include "keldo/exception.h"
#include "keldo/tsf/data_description.h"

namespace keldo::lyr::prs::runnable
{

Transformer_adapter::Transformer_adapter(std::shared_ptr<tsf::Transformer> transformer, std::uint64_t key)
    : transformer_(std::move(transformer))
{
    if (!transformer_)
        throw Invalid_pointer();
    // The adapter outlives the connection: the transformer, and with it its
    // signal, is released first when the adapter goes.
    transformer_->output().connect(
        [this](const std::shared_ptr<tsf::Data>& data)
        {
            // Stopping holds back the output alone; pushes still reach the transformer.
            if (running_)
                emit(data);
        });
    auto tree = Adapter::document()->write();
    put(*tree, Document_key::ids_transformer, std::to_string(key));
    put(*tree, Document_key::weight, "1");
    put(*tree, Document_key::ids_name, transformer_->transformer_name());
    boost::property_tree::ptree query;
    tsf::put_transport(3u, query);
    // The parameter hides the function key, hence the qualified calls.
    append_element(*tree, prs::key(Document_key::query), query);
    append_element(*tree, prs::key(Document_key::in), transformer_->input_description());
    append_element(*tree, prs::key(Document_key::out), transformer_->output_description());
}

Transformer_adapter::~Transformer_adapter()
{
    // Done in the body, while running_ and the bases behind emit still exist; running_, declared
    // later, would otherwise be destroyed before the transformer.
    transformer_.reset();
}

void Transformer_adapter::push(Source_push<Transformer_data>*, const Transformer_data& data)
{
    transformer_->push(data);
}

void Transformer_adapter::push(Source_push<Safe_message>*, const Safe_message& message)
{
    transformer_->push(tsf::make_message_item(message));
}

std::string Transformer_adapter::id() const
{
    return get(*document_handle()->read(), Document_key::ids_transformer);
}

std::vector<std::string> Transformer_adapter::release_sources()
{
    // Each sink base keeps its own connections, so both are emptied; an id returned by both is
    // listed twice.
    auto ids = Sink_push<Safe_message>::disconnect_all();
    for (auto& id : Sink_push<Transformer_data>::disconnect_all())
        ids.push_back(std::move(id));
    return ids;
}

} // namespace keldo::lyr::prs::runnable
