#include "keldo/lyr/prs/transformer_manager.h"

#include "keldo/exception.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/runnable/transformer_adapter.h"
#include "keldo/lyr/prs/transformer_factory_collection.h"
#include "keldo/lyr/prs/tree_operations.h"
#include "keldo/tsf/data_description.h"
#include "keldo/xtn/man/extension_manager.h"

#include <boost/container_hash/hash.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <atomic>

namespace keldo::lyr::prs
{

using boost::property_tree::ptree;

Managed_transformer_adapter::~Managed_transformer_adapter() = default;
Transformer_manager_sender::~Transformer_manager_sender() = default;

namespace
{

static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "the adapter key is Boost's 64-bit hash");

// The value's hash combined, child by child in order, with each child's
// hash of its key and its subtree.
std::size_t tree_hash(const ptree& tree)
{
    std::size_t seed = boost::hash<std::string>()(tree.data());
    for (const auto& [key, child] : tree)
    {
        std::size_t child_seed = 0;
        boost::hash_combine(child_seed, key);
        boost::hash_combine(child_seed, tree_hash(child));
        boost::hash_combine(seed, child_seed);
    }
    return seed;
}

// The first unnamed child under the key, or an empty tree.
ptree first_element(const ptree& tree, const std::string& key)
{
    const auto list = tree.get_child_optional(key);
    if (list)
        for (const auto& [name, child] : *list)
            if (name.empty())
                return child;
    return {};
}

Document registration_document(const tsf::Transformer_entry& registration)
{
    auto document = new_document();
    auto tree = document->write();
    tree->put("ids.name", registration.name);
    tree->put("weight", registration.priority);
    for (const auto& input : registration.input_descriptions)
        tsf::append_list_element(*tree, "in", input);
    for (const auto& output : registration.output_descriptions)
        tsf::append_list_element(*tree, "out", output);
    return document;
}

std::shared_ptr<const msg::PrsLog> log_message(std::string header, std::string content)
{
    return std::make_shared<const msg::PrsLog>(
        msg::PrsLog{Transformer_manager::manager_name(), std::move(header), std::move(content)});
}

template <typename T> T checked(T value)
{
    if (!value)
        throw Invalid_pointer();
    return value;
}

} // namespace

// The layer's router as the manager's sender, once connected; before that
// what is sent goes nowhere.
class Transformer_manager::Router_sender : public Transformer_manager_sender
{
  public:
    void attach(const std::shared_ptr<msg::Message_router>& router, msg::Message_router::Receiver_id id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        router_ = router;
        id_ = id;
    }
    void send_document(const Document& document) override
    {
        send(msg::make_message(msg::types::document, document));
    }
    void send_log(const std::shared_ptr<const msg::PrsLog>& log) override
    {
        send(msg::make_message(msg::types::log, log));
    }
    void send_runnable(const std::shared_ptr<Managed_transformer_adapter>& adapter) override
    {
        if (auto runnable = std::dynamic_pointer_cast<prs::Adapter>(adapter))
            send(msg::make_message(msg::types::runnable, std::move(runnable)));
    }
    void send_unregister(const std::shared_ptr<const msg::Unregister>& unregister) override
    {
        send(msg::make_message(msg::types::unregister, unregister));
    }

  private:
    void send(const std::shared_ptr<msg::Message>& message)
    {
        std::shared_ptr<msg::Message_router> router;
        msg::Message_router::Receiver_id id = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            router = router_.lock();
            id = id_;
        }
        if (router)
            router->dispatch(message, id);
    }

    std::mutex mutex_;
    std::weak_ptr<msg::Message_router> router_;
    msg::Message_router::Receiver_id id_ = 0;
};

const std::string& Transformer_manager::manager_name()
{
    static const std::string name = part_names::transformer;
    return name;
}

Transformer_manager::Transformer_manager(std::shared_ptr<xtn::man::Extension_manager> extensions,
                                         std::shared_ptr<Transformer_manager_sender> sender,
                                         Adapter_maker make_adapter)
    : extensions_(checked(std::move(extensions))),
      factories_(collect_transformer_factories(extensions_->extensions())),
      sender_(checked(std::move(sender))), make_adapter_(checked(std::move(make_adapter)))
{
    for (const auto& factory : factories_)
        factory->register_transformers(registrations_);
}

Transformer_manager::Transformer_manager() : Transformer_manager(xtn::man::Extension_manager::instance()) {}

Transformer_manager::Transformer_manager(std::shared_ptr<xtn::man::Extension_manager> extensions)
    : Transformer_manager(std::move(extensions), std::make_shared<Router_sender>(),
                          [](std::shared_ptr<tsf::Transformer> transformer, std::uint64_t key)
                          {
                              return std::shared_ptr<Adapter>(std::make_shared<runnable::Transformer_adapter>(
                                  std::move(transformer), key));
                          })
{
    router_sender_ = std::static_pointer_cast<Router_sender>(sender_);
}

Transformer_manager::~Transformer_manager() = default;

void Transformer_manager::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Transformer_manager> self = shared_from_this();
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::settings, msg::types::unregister});
    router->register_name(connection_.id, manager_name());
    if (router_sender_)
        router_sender_->attach(router, connection_.id);
    publish();
}

void Transformer_manager::on_message(const msg::Message_ptr& message)
{
    if (message->type == msg::types::settings)
    {
        const auto& settings = msg::payload<std::shared_ptr<const msg::Settings>>(*message);
        if (settings)
            on_settings(std::shared_ptr<const boost::property_tree::ptree>(settings, &settings->tree));
    }
    else if (message->type == msg::types::unregister)
    {
        const auto& unregister = msg::payload<std::shared_ptr<const msg::Unregister>>(*message);
        if (unregister)
            on_unregister(*unregister);
    }
}

void Transformer_manager::publish()
{
    std::vector<Document> documents;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& registration : registrations_)
        {
            auto document = registration_document(registration);
            registration_documents_[registration.name] = document;
            documents.push_back(std::move(document));
        }
    }
    for (const auto& document : documents)
        sender_->send_document(document);
}

std::shared_ptr<Transformer_manager::Adapter> Transformer_manager::find(const Document& document)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string name;
    ptree in;
    ptree out;
    {
        const auto tree = document->read();
        name = tree->get<std::string>("ids.name");
        in = first_element(*tree, "in");
        out = first_element(*tree, "out");
    }
    const auto key = adapter_key(in, out);
    if (const auto cached = adapters_.find(key); cached != adapters_.end())
        return cached->second;

    const auto registration =
        std::find_if(registrations_.begin(), registrations_.end(),
                     [&](const tsf::Transformer_entry& entry) { return entry.name == name; });
    if (registration == registrations_.end())
        return nullptr;
    auto transformer = checked(registration->create());
    if (!transformer->configure(in, out))
    {
        sender_->send_log(log_message("TRANSFORMER_INITIALIZATION_FAILED", name));
        return nullptr;
    }
    auto adapter = checked(make_adapter_(std::move(transformer), key));

    if (const auto settings = std::atomic_load(&settings_))
    {
        const auto adapter_document = adapter->document();
        const auto adapter_name = adapter_document->read()->get_optional<std::string>("ids.name");
        if (adapter_name)
            for (const auto& traced_name : values_at(*settings, manager_name() + ".trace..name", '.'))
                if (traced_name == *adapter_name)
                {
                    trace(adapter_document, manager_name());
                    sender_->send_log(log_message("NEW TRANSFORMER", to_json(adapter_document, true)));
                }
    }

    adapters_.emplace(key, adapter);
    sender_->send_runnable(adapter);
    return adapter;
}

void Transformer_manager::on_settings(Settings settings)
{
    if (settings)
        std::atomic_store(&settings_, std::move(settings));
}

void Transformer_manager::on_unregister(const msg::Unregister& unregister)
{
    // Keys are 64-bit hashes: read as unsigned, so that the half of them
    // above the signed range are found too (an optional sign is allowed).
    const auto key = boost::lexical_cast<std::uint64_t>(unregister.id);
    std::vector<std::string> sources;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto cached = adapters_.find(key);
        if (cached == adapters_.end() || cached->second->consumer_count() != 0)
            return;
        sources = cached->second->release_sources();
        adapters_.erase(cached);
    }
    // Outside the mutex: the unregisters reach this manager again, for
    // sources that are transformer adapters themselves.
    for (auto& source : sources)
        sender_->send_unregister(std::make_shared<const msg::Unregister>(
            msg::Unregister{manager_name(), std::move(source), unregister.id}));
}

std::map<std::string, Document> Transformer_manager::registration_documents() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return registration_documents_;
}

std::uint64_t Transformer_manager::adapter_key(const ptree& in, const ptree& out)
{
    std::size_t seed = 0;
    boost::hash_combine(seed, tree_hash(in));
    boost::hash_combine(seed, tree_hash(out));
    return seed;
}

} // namespace keldo::lyr::prs
