#include "keldo/lyr/prs/message_sampler.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/tsf/data.h"
#include "keldo/tsf/data_description.h"

#include <chrono>
#include <functional>
#include <string>

namespace keldo::lyr::prs
{

namespace
{

// The stream of a message as the resource store tells streams apart: its
// source id and the stream indices of its items, hashed (an outside source
// id of any length costs one number to keep). Cheap enough to look at every
// message of a watched source.
std::size_t stream_of(const Safe_message& message)
{
    const auto container = tsf::read_container(message);
    std::string key = container->sourceid();
    for (const auto& item : container->data())
    {
        key += '|';
        for (const auto& index : item.streamindices())
            key += index + ',';
    }
    return std::hash<std::string>()(key);
}

bool same_tree(const boost::property_tree::ptree& a, const boost::property_tree::ptree& b)
{
    if (a.data() != b.data() || a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || !same_tree(x->second, y->second))
            return false;
    return true;
}

} // namespace

Message_sampler::Message_sampler(std::shared_ptr<Endpoint_manager> endpoints)
    : endpoints_(std::move(endpoints)),
      failures_(std::chrono::seconds(10),
                [this](const log::Counting_throttle::Report& report)
                {
                    std::string source;
                    {
                        const std::lock_guard<std::mutex> lock(failure_mutex_);
                        source = failed_source_;
                    }
                    KELDO_LOG(Warning, "Prs::msgsampler: the document of source " + source +
                                           " has no endpoint.name; its messages are not described (" +
                                           std::to_string(report.count) + " times, " +
                                           std::to_string(report.total) + " in all).");
                })
{
    if (!endpoints_)
        throw Invalid_pointer();
}

Message_sampler::~Message_sampler()
{
    on_command(msg::commands::stop);
}

void Message_sampler::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const auto self = std::dynamic_pointer_cast<Message_sampler>(shared_from_this());
    if (!self)
        throw std::bad_weak_ptr();
    router_ = router;
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); },
                                  std::weak_ptr<Message_sampler>(self));
    router->subscribe_all(connection_.id);
    endpoint_node_id_ = router->find_id(part_names::endpoint);
}

void Message_sampler::on_message(const msg::Message_ptr& message)
{
    switch (message->type)
    {
    case msg::types::command:
        on_command(msg::payload<int>(*message));
        break;
    case msg::types::document:
        register_document(msg::payload<Document>(*message));
        break;
    default:
        break;
    }
}

void Message_sampler::register_document(const Document& document)
{
    if (!document)
        return;
    if (traced(document))
        trace(document, part_names::message_sampler);
    const auto id = get_optional(*document->read(), Document_key::ids_id);
    if (id)
    {
        const std::lock_guard<std::mutex> lock(registrations_mutex_);
        // Registered already when its adapter was announced.
        if (announced_.erase(*id))
            return;
    }
    register_with(document, [this](const Document& known) { return endpoints_->find_adapter(known); });
}

void Message_sampler::register_source(const std::shared_ptr<Adapter>& adapter)
{
    if (!adapter)
        return;
    const Document document = adapter->document();
    if (!document)
        return;
    const auto id = register_with(document, [&adapter](const Document&) { return adapter; });
    // Its document message is dispatched only after this returns.
    if (id)
    {
        const std::lock_guard<std::mutex> lock(registrations_mutex_);
        announced_.insert(*id);
    }
}

template <typename Lookup>
std::optional<std::string> Message_sampler::register_with(const Document& document, const Lookup& find_source)
{
    std::optional<std::string> id;
    std::optional<std::string> parent;
    std::optional<std::string> adapter;
    {
        const auto read = document->read();
        id = get_optional(*read, Document_key::ids_id);
        parent = get_optional(*read, Document_key::ids_parent);
        adapter = get_optional(*read, Document_key::ids_adapter);
    }
    if (!id)
        return std::nullopt;
    {
        const std::lock_guard<std::mutex> lock(registrations_mutex_);
        if (registrations_.count(*id) || (parent && registrations_.count(*parent)))
            return std::nullopt;
        registrations_[*id] = Registration{document, sampled_messages, {}, {}};
    }
    if (!adapter)
        return id;
    if (traced(document))
    {
        trace(document, part_names::message_sampler);
        send_log("Registering", *id);
    }
    if (const auto source = std::dynamic_pointer_cast<Source_push<Safe_message>>(find_source(document)))
        Sink_push<Safe_message>::connect(source);
    return id;
}

void Message_sampler::push(Source_push<Safe_message>* source, const Safe_message& message)
{
    if (!source)
        return;
    const std::string id = source->id();
    // The pushing source's thread never sees a failure of the sampler.
    try
    {
        sample(id, message);
    }
    catch (const boost::property_tree::ptree_bad_path&)
    {
        {
            const std::lock_guard<std::mutex> lock(failure_mutex_);
            failed_source_ = id;
        }
        failures_.count();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Warning, e);
    }
}

void Message_sampler::sample(const std::string& source_id, const Safe_message& message)
{
    // Past its first messages a source is described only at a stream not met yet.
    const std::size_t stream = stream_of(message);
    {
        const std::lock_guard<std::mutex> lock(registrations_mutex_);
        const auto found = registrations_.find(source_id);
        if (found == registrations_.end())
            return;
        auto& registration = found->second;
        const bool new_stream = registration.streams.count(stream) == 0;
        if (new_stream)
            registration.streams.insert(stream);
        if (registration.countdown < 1 && !new_stream)
            return;
    }
    const auto description = tsf::describe_message(message);
    Document derived;
    bool finished = false;
    {
        const std::lock_guard<std::mutex> lock(registrations_mutex_);
        const auto found = registrations_.find(source_id);
        if (found == registrations_.end())
            return;
        auto& registration = found->second;
        bool seen = false;
        for (const auto& known : registration.seen)
            if (same_tree(known, description))
                seen = true;
        if (!seen)
        {
            registration.seen.push_back(description);
            Document_tree source;
            {
                const auto read = registration.document->read();
                source = *read;
            }
            auto out = description;
            const auto weight = source.get_optional<int>(key(Document_key::weight));
            out.put(key(Document_key::weight), weight ? *weight : 999);
            out.put(key(Document_key::endpoint_name), get(source, Document_key::endpoint_name));
            if (const auto category = source.get_child_optional(key(Document_key::category)))
                out.put_child(key(Document_key::category), *category);
            derived = derive(registration.document, new_document());
            {
                auto write = derived->write();
                put(*write, Document_key::ids_name, part_names::message_sampler);
                append_element(*write, key(Document_key::out), out);
            }
            derived_.push_back(derived);
        }
        if (registration.countdown > 0)
            --registration.countdown;
        finished = registration.countdown < 1 && registration.streams.size() >= watched_streams;
    }
    if (derived && router_)
    {
        router_->dispatch(msg::make_message(msg::types::document, derived), connection_.id);
        bool encrypted = false;
        {
            const auto read = derived->read();
            encrypted = get_optional(*read, Document_key::encryption_type).has_value();
        }
        if (encrypted && endpoint_node_id_)
            router_->send_to(*endpoint_node_id_, msg::make_message(msg::types::document, derived),
                             connection_.id);
    }
    if (finished)
        unregister(source_id, true);
}

void Message_sampler::unregister(const std::string& id, bool erase)
{
    Document document;
    {
        const std::lock_guard<std::mutex> lock(registrations_mutex_);
        const auto found = registrations_.find(id);
        if (found == registrations_.end())
            return;
        document = found->second.document;
    }
    if (document && traced(document))
        send_log("Unregistering", id);
    disconnect(id);
    if (erase)
    {
        const std::lock_guard<std::mutex> lock(registrations_mutex_);
        registrations_.erase(id);
    }
}

void Message_sampler::on_command(int command)
{
    if (command != msg::commands::stop)
        return;
    std::vector<std::string> ids;
    {
        const std::lock_guard<std::mutex> lock(registrations_mutex_);
        for (const auto& [id, registration] : registrations_)
            ids.push_back(id);
    }
    for (const auto& id : ids)
        unregister(id, false);
    const std::lock_guard<std::mutex> lock(registrations_mutex_);
    registrations_.clear();
    announced_.clear();
}

std::vector<std::string> Message_sampler::registered() const
{
    const std::lock_guard<std::mutex> lock(registrations_mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, registration] : registrations_)
        ids.push_back(id);
    return ids;
}

void Message_sampler::send_log(const std::string& header, const std::string& content)
{
    if (router_)
        router_->dispatch(msg::make_log_message(part_names::message_sampler, header, content),
                          connection_.id);
}

} // namespace keldo::lyr::prs
