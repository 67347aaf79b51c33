#include "keldo/lyr/prs/presentation_manager.h"

#include "keldo/exception.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/tree_operations.h"

#include <atomic>
#include <vector>

namespace keldo::lyr::prs
{

namespace
{
std::optional<std::string> presentation_id(const Document& document)
{
    if (!document)
        return std::nullopt;
    return get_optional(*document->read(), Document_key::ids_presentation);
}
} // namespace

void Presentation_manager::attach(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Presentation_manager> self = shared_from_this();
    router_ = router;
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::settings, msg::types::control});
    router->register_name(connection_.id, part_names::presentation);
}

void Presentation_manager::on_message(const msg::Message_ptr& message)
{
    if (message->type != msg::types::settings)
        return;
    const auto& settings = msg::payload<std::shared_ptr<const msg::Settings>>(*message);
    if (settings)
        std::atomic_store(&settings_,
                          std::shared_ptr<const boost::property_tree::ptree>(settings, &settings->tree));
}

void Presentation_manager::dispatch(const std::shared_ptr<msg::Message>& message)
{
    if (router_)
        router_->dispatch(message, connection_.id);
}

bool Presentation_manager::add_sink(const std::string& name, const std::shared_ptr<lyr::Source>& source)
{
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto adapter = std::make_shared<Sink_adapter>(name, source);
    const std::string id = get(*adapter->document()->read(), Document_key::ids_presentation);
    sinks_[id] = adapter;
    dispatch(msg::make_message(msg::types::runnable, std::shared_ptr<Adapter>(adapter)));
    trace(adapter->document());
    republish(adapter->document());
    return true;
}

std::shared_ptr<Presentation_manager::Source_adapter>
Presentation_manager::add_source(const std::string& name, const std::string& endpoint_name)
{
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto adapter = std::make_shared<Source_adapter>(name, endpoint_name);
    const std::string id = get(*adapter->document()->read(), Document_key::ids_presentation);
    sources_[id] = adapter;
    dispatch(msg::make_message(msg::types::runnable, std::shared_ptr<Adapter>(adapter)));
    trace(adapter->document());
    dispatch(msg::make_message(msg::types::document, adapter->document()));
    return adapter;
}

void Presentation_manager::unregister(const std::string& presentation_id)
{
    std::vector<std::string> broken;
    {
        const std::lock_guard<std::recursive_mutex> lock(mutex_);
        const auto found = sinks_.find(presentation_id);
        if (found == sinks_.end())
            return;
        const auto& sink = found->second;
        for (const auto& id : sink->Sink_push<Safe_message>::connection_ids())
        {
            sink->Sink_push<Safe_message>::disconnect(id);
            broken.push_back(id);
        }
        for (const auto& id : sink->Sink_push<Transformer_data>::connection_ids())
        {
            sink->Sink_push<Transformer_data>::disconnect(id);
            broken.push_back(id);
        }
        sinks_.erase(found);
        for (const auto& id : broken)
            dispatch(msg::make_message(msg::types::unregister,
                                       std::make_shared<const msg::Unregister>(
                                           msg::Unregister{part_names::presentation, id, presentation_id})));
    }
}

std::shared_ptr<Presentation_manager::Sink_adapter> Presentation_manager::find_sink(const Document& document)
{
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto id = presentation_id(document);
    if (!id)
        return nullptr;
    const auto found = sinks_.find(*id);
    return found == sinks_.end() ? nullptr : found->second;
}

std::shared_ptr<Presentation_manager::Source_adapter>
Presentation_manager::find_source(const Document& document)
{
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto id = presentation_id(document);
    if (!id)
        return nullptr;
    const auto found = sources_.find(*id);
    return found == sources_.end() ? nullptr : found->second;
}

void Presentation_manager::republish(const Document& document)
{
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto id = presentation_id(document);
    if (!id)
        return;
    const auto found = sinks_.find(*id);
    if (found == sinks_.end())
        return;
    const Document sink_document = found->second->document();
    trace(sink_document);
    dispatch(msg::make_message(msg::types::document, sink_document));
}

void Presentation_manager::trace(const Document& document)
{
    const auto settings = std::atomic_load(&settings_);
    if (!settings || !document)
        return;
    const auto name = get_optional(*document->read(), Document_key::ids_name);
    if (!name)
        return;
    for (const auto& traced_name :
         values_at(*settings, std::string(part_names::presentation) + ".trace..name", '.'))
        if (traced_name == *name)
            prs::trace(document, part_names::presentation);
}

} // namespace keldo::lyr::prs
