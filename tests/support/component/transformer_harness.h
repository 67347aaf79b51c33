// Transformer extensions of the build loaded from a temporary extensions
// folder through the real extension manager, with the real transformer
// manager over them: a recording sender takes what the manager sends, and
// plain adapters connect each transformer's output to a recorder and, for
// chains, to the next adapter.
//
//     Transformer_harness harness({{"tsf_select_data"}, {"tsf_rgba", R"({"enabled": true, "priority":
//     "5"})"}}); harness.manager().publish(); auto adapter =
//     harness.find("keldo::xtn::tsf::rgba::rgba_transformer", in, out); adapter->push(item);  //
//     adapter->emitted() holds what came out
//
// Adapters and transformers run the extensions' code: release them before
// the harness (declare them after it).
#pragma once

#include "keldo/lyr/prs/transformer_manager.h"
#include "keldo/tsf/transformer.h"

#include "support/temporary_folder.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::xtn::man
{
class Extension_manager;
}

namespace keldo::test
{

// Everything the manager sent, in order per kind.
class Recording_sender : public keldo::lyr::prs::Transformer_manager_sender
{
  public:
    void send_document(const keldo::lyr::prs::Document& document) override;
    void send_log(const std::shared_ptr<const keldo::lyr::prs::msg::PrsLog>& log) override;
    void send_runnable(const std::shared_ptr<keldo::lyr::prs::Managed_transformer_adapter>& adapter) override;
    void send_unregister(const std::shared_ptr<const keldo::lyr::prs::msg::Unregister>& unregister) override;

    // When set, every unregister also goes back to this manager, as the
    // layer's router hands it to all its receivers of type 11; what that
    // throws is dropped, as the router's combiner drops it.
    void loop_unregisters_to(std::weak_ptr<keldo::lyr::prs::Transformer_manager> manager);

    std::vector<keldo::lyr::prs::Document> documents() const;
    std::vector<keldo::lyr::prs::msg::PrsLog> logs() const;
    std::vector<std::shared_ptr<keldo::lyr::prs::Managed_transformer_adapter>> runnables() const;
    std::vector<keldo::lyr::prs::msg::Unregister> unregisters() const;

  private:
    mutable std::mutex mutex_;
    std::vector<keldo::lyr::prs::Document> documents_;
    std::vector<keldo::lyr::prs::msg::PrsLog> logs_;
    std::vector<std::shared_ptr<keldo::lyr::prs::Managed_transformer_adapter>> runnables_;
    std::vector<keldo::lyr::prs::msg::Unregister> unregisters_;
    std::weak_ptr<keldo::lyr::prs::Transformer_manager> loop_back_;
};

// A transformer between its sources and its consumers, with a document as
// the layer's transformer adapter writes it ("ids.transformer", "weight" 1,
// "ids.name", a "query" of transport 3, the transformer's descriptions under
// "in" and "out").
class Plain_transformer_adapter : public keldo::lyr::prs::Managed_transformer_adapter
{
  public:
    Plain_transformer_adapter(std::shared_ptr<keldo::tsf::Transformer> transformer, std::uint64_t key);

    std::string id() const override;
    keldo::lyr::prs::Document document() const override { return document_; }
    std::size_t consumer_count() const override;
    std::vector<std::string> release_sources() override;

    // Into the transformer: an item, or a whole container as a Message item.
    void push(const std::shared_ptr<keldo::tsf::Data>& data);
    void push_message(std::shared_ptr<keldo::tsf::Data_container> message);
    // This adapter's output feeds the consumer's data sink.
    void connect_to(Plain_transformer_adapter& consumer);
    // Sources that are no adapters of the test, by their identifiers.
    void add_message_source(const std::string& id);
    void add_data_source(const std::string& id);

    // Every item the transformer emitted, in order.
    const std::vector<std::shared_ptr<keldo::tsf::Data>>& emitted() const { return emitted_; }
    keldo::tsf::Transformer& transformer() { return *transformer_; }

  private:
    struct Source
    {
        std::string id;
        boost::signals2::connection connection;
    };
    using Output = boost::signals2::signal<void(const std::shared_ptr<keldo::tsf::Data>&)>;

    std::shared_ptr<keldo::tsf::Transformer> transformer_;
    std::uint64_t key_;
    keldo::lyr::prs::Document document_;
    Output output_;
    std::vector<std::shared_ptr<keldo::tsf::Data>> emitted_;
    std::vector<Source> message_sources_;
    std::vector<Source> data_sources_;
};

// The folder of keldo_xtn_<name>.so in the build (below KELDO_TEST_BIN).
std::filesystem::path built_extension_folder(const std::string& name);

class Transformer_harness
{
  public:
    struct Extension
    {
        // The extension's folder in the build, such as "tsf_rgba".
        std::string name;
        // The whole settings file.
        std::string settings = R"({"enabled": true})";
        // The folder's name in the temporary extensions folder (folders load
        // in name order); the build's name when empty.
        std::string folder = {};
    };

    explicit Transformer_harness(std::initializer_list<Extension> extensions);
    ~Transformer_harness();
    Transformer_harness(const Transformer_harness&) = delete;
    Transformer_harness& operator=(const Transformer_harness&) = delete;

    keldo::lyr::prs::Transformer_manager& manager() { return *manager_; }
    const std::shared_ptr<keldo::lyr::prs::Transformer_manager>& shared_manager() const { return manager_; }
    Recording_sender& sender() { return *sender_; }
    keldo::xtn::man::Extension_manager& extension_manager() { return *extensions_; }

    // A new transformer of the named registration (the first of the name).
    std::shared_ptr<keldo::tsf::Transformer> create(const std::string& name) const;

    // A chain document that asks for the named transformer between the two
    // descriptions.
    static keldo::lyr::prs::Document chain_document(const std::string& name,
                                                    const boost::property_tree::ptree& in,
                                                    const boost::property_tree::ptree& out);
    // The manager's adapter for such a document; null when it gives none.
    std::shared_ptr<Plain_transformer_adapter> find(const std::string& name,
                                                    const boost::property_tree::ptree& in,
                                                    const boost::property_tree::ptree& out);

  private:
    Temporary_folder folder_;
    std::shared_ptr<keldo::xtn::man::Extension_manager> extensions_;
    std::shared_ptr<Recording_sender> sender_;
    std::shared_ptr<keldo::lyr::prs::Transformer_manager> manager_;
};

} // namespace keldo::test
