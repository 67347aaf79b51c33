/*
 * Copies built extensions into a temporary folder, loads them from there and puts a transformer
 * manager over them. The manager reports to a sender that records what it gets under one mutex,
 * and wraps transformers in plain adapters through a callback. An adapter records each item its
 * transformer emits and then passes it on to connected adapters, so pushing into the first of a
 * chain drives the rest. The sender's records share ownership of adapters, and with them of
 * extension code, which decides the order of teardown.
 */
#include "transformer_harness.h"

#include "extension_factory.h"

#include "keldo/xtn/man/extension_manager.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace keldo::test
{

namespace prs = keldo::lyr::prs;
using boost::property_tree::ptree;

void Recording_sender::send_document(const prs::Document& document)
{
    std::lock_guard<std::mutex> lock(mutex_);
    documents_.push_back(document);
}

void Recording_sender::send_log(const std::shared_ptr<const prs::msg::PrsLog>& log)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies the message itself, not the pointer, so the record doesn't change with the sender's
    // object.
    logs_.push_back(*log);
}

void Recording_sender::send_runnable(const std::shared_ptr<prs::Managed_transformer_adapter>& adapter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Shares ownership: a recorded adapter lives at least as long as this sender.
    runnables_.push_back(adapter);
}

void Recording_sender::send_unregister(const std::shared_ptr<const prs::msg::Unregister>& unregister)
{
    std::shared_ptr<prs::Transformer_manager> manager;
    {
        // The lock ends with this block, before the manager is called. on_unregister() may send
        // through this object again, and locking a std::mutex twice in one thread would deadlock.
        std::lock_guard<std::mutex> lock(mutex_);
        unregisters_.push_back(*unregister);
        // Null when no manager was set or it is gone; the message is then only recorded. Otherwise
        // this reference keeps the manager alive during the call.
        manager = loop_back_.lock();
    }
    if (!manager)
        return;
    // As the router's combiner does, a receiver's failure (an id that is no
    // number: a source that is no transformer adapter) ends only its delivery.
    try
    {
        manager->on_unregister(*unregister);
    }
    catch (const std::exception&)
    {
    }
}

void Recording_sender::loop_unregisters_to(std::weak_ptr<prs::Transformer_manager> manager)
{
    std::lock_guard<std::mutex> lock(mutex_);
    loop_back_ = std::move(manager);
}

// Returns a copy made under the lock, as the other getters do, so a test can walk it while more
// messages arrive.
std::vector<prs::Document> Recording_sender::documents() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return documents_;
}

std::vector<prs::msg::PrsLog> Recording_sender::logs() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return logs_;
}

std::vector<std::shared_ptr<prs::Managed_transformer_adapter>> Recording_sender::runnables() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return runnables_;
}

std::vector<prs::msg::Unregister> Recording_sender::unregisters() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return unregisters_;
}

// The document takes the transformer's descriptions as they are now; configuring the transformer
// later doesn't change it.
Plain_transformer_adapter::Plain_transformer_adapter(std::shared_ptr<keldo::tsf::Transformer> transformer,
                                                     std::uint64_t key)
    : transformer_(std::move(transformer)), key_(key), document_(prs::new_document())
{
    transformer_->output().connect(
        [this](const std::shared_ptr<keldo::tsf::Data>& data)
        {
            // Recorded before it is forwarded, so the item is kept even when a consumer throws.
            emitted_.push_back(data);
            output_(data);
        });
    auto tree = document_->write();
    tree->put("ids.transformer", std::to_string(key_));
    tree->put("weight", "1");
    tree->put("ids.name", transformer_->transformer_name());
    ptree query;
    query.put("transport", "3");
    // put_child() returns the new empty node, and a child with an empty key is the property tree's
    // form of an array element. As JSON this reads "query": [{"transport": "3"}]; "in" and "out"
    // are built alike.
    tree->put_child("query", ptree()).push_back({"", query});
    tree->put_child("in", ptree()).push_back({"", transformer_->input_description()});
    tree->put_child("out", ptree()).push_back({"", transformer_->output_description()});
}

std::string Plain_transformer_adapter::id() const
{
    return std::to_string(key_);
}

// Counts the adapters joined by connect_to(). The recorder isn't among them, as it sits on the
// transformer's own output.
std::size_t Plain_transformer_adapter::consumer_count() const
{
    return output_.num_slots();
}

// Message sources come first, then data sources, each in the order added: message source "4" and
// data sources "7" and "9" give "4", "7", "9". A second call gives an empty list.
std::vector<std::string> Plain_transformer_adapter::release_sources()
{
    std::vector<std::string> ids;
    for (auto* sources : {&message_sources_, &data_sources_})
    {
        for (auto& source : *sources)
        {
            // Does nothing for sources added by identifier alone, whose connection is empty.
            source.connection.disconnect();
            ids.push_back(source.id);
        }
        sources->clear();
    }
    return ids;
}

void Plain_transformer_adapter::push(const std::shared_ptr<keldo::tsf::Data>& data)
{
    transformer_->push(data);
}

void Plain_transformer_adapter::push_message(std::shared_ptr<keldo::tsf::Data_container> message)
{
    transformer_->push(keldo::tsf::make_message_item(std::move(message)));
}

// The slot holds the consumer by reference, so the consumer must stay alive until its
// release_sources() cuts the connection or this adapter is gone. Connecting the same pair twice
// delivers each item twice.
void Plain_transformer_adapter::connect_to(Plain_transformer_adapter& consumer)
{
    auto connection =
        output_.connect([&consumer](const std::shared_ptr<keldo::tsf::Data>& data) { consumer.push(data); });
    // Kept on the consumer's side, so its release_sources() can cut the link and thereby lower
    // this adapter's consumer_count().
    consumer.data_sources_.push_back({id(), connection});
}

void Plain_transformer_adapter::add_message_source(const std::string& id)
{
    message_sources_.push_back({id, {}});
}

void Plain_transformer_adapter::add_data_source(const std::string& id)
{
    data_sources_.push_back({id, {}});
}

std::filesystem::path built_extension_folder(const std::string& name)
{
    const char* bin = std::getenv("KELDO_TEST_BIN");
    if (!bin)
        throw std::runtime_error("KELDO_TEST_BIN is not set");
    return std::filesystem::path(bin) / "extensions" / name;
}

Transformer_harness::Transformer_harness(std::initializer_list<Extension> extensions)
    : extensions_(std::make_shared<keldo::xtn::man::Extension_manager>()),
      sender_(std::make_shared<Recording_sender>())
{
    namespace fs = std::filesystem;
    const fs::path root = folder_.path() / "extensions";
    for (const auto& extension : extensions)
    {
        // With name "tsf_rgba" and folder "10_rgba" the library becomes
        // 10_rgba/keldo_xtn_tsf_rgba.so: the folder sets the load order, the library keeps its
        // name. Two entries with the same name and folder make copy_file() throw, as the target
        // exists.
        const fs::path copy = root / (extension.folder.empty() ? extension.name : extension.folder);
        fs::create_directories(copy);
        const std::string library = "keldo_xtn_" + extension.name + ".so";
        fs::copy_file(built_extension_folder(extension.name) / library, copy / library);
        // The temporary stream closes at the end of this statement, so the settings are written
        // out before loading starts.
        std::ofstream(copy / "extension_settings.json") << extension.settings;
    }
    load_extensions_from(*extensions_, root);
    // The callback makes every adapter a Plain_transformer_adapter, which the cast in find()
    // relies on.
    manager_ = std::make_shared<prs::Transformer_manager>(
        extensions_, sender_,
        [](std::shared_ptr<keldo::tsf::Transformer> transformer, std::uint64_t key)
        { return std::make_shared<Plain_transformer_adapter>(std::move(transformer), key); });
}

Transformer_harness::~Transformer_harness()
{
    // The recorded adapters hold transformers of the extensions: gone first.
    manager_.reset();
    // The remaining members go in reverse order of declaration: the extension manager, then the
    // temporary folder its libraries came from.
    sender_.reset();
}

// Goes straight to the registration: no adapter is made, and nothing here configures the
// transformer. An unknown name throws.
std::shared_ptr<keldo::tsf::Transformer> Transformer_harness::create(const std::string& name) const
{
    const auto& registrations = manager_->registrations();
    const auto found =
        std::find_if(registrations.begin(), registrations.end(),
                     [&](const keldo::tsf::Transformer_entry& entry) { return entry.name == name; });
    if (found == registrations.end())
        throw std::runtime_error("no registration " + name);
    return found->create();
}

prs::Document Transformer_harness::chain_document(const std::string& name, const ptree& in, const ptree& out)
{
    auto document = prs::new_document();
    auto tree = document->write();
    tree->put("ids.name", name);
    tree->put_child("in", ptree()).push_back({"", in});
    tree->put_child("out", ptree()).push_back({"", out});
    return document;
}

// A null from the manager passes through the cast as null, so the caller must test the result.
std::shared_ptr<Plain_transformer_adapter> Transformer_harness::find(const std::string& name, const ptree& in,
                                                                     const ptree& out)
{
    return std::dynamic_pointer_cast<Plain_transformer_adapter>(
        manager_->find(chain_document(name, in, out)));
}

} // namespace keldo::test
