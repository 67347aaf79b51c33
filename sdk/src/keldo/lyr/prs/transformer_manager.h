// The presentation layer's transformer manager: it knows every transformer
// that the loaded extensions offer, publishes one registration document per
// transformer kind so that the path search can route data through it, and
// makes, configures, files and announces the transformer adapter that a
// chain document asks for. When nothing consumes an adapter any more, an
// unregister removes it and is passed on to its sources.
//
// The layer's router reaches the manager through publish, find,
// on_settings and on_unregister; everything the manager sends goes through
// the sender it is handed, and the adapters it files are made by the maker
// it is handed.
#pragma once

#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message_payloads.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/tsf/transformer_factory.h"

#include <boost/config.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::xtn::man
{
class Extension_manager;
}

namespace keldo::lyr::prs
{

// What the transformer manager needs of the adapters that it files.
class BOOST_SYMBOL_VISIBLE Managed_transformer_adapter
{
  public:
    virtual ~Managed_transformer_adapter();

    // The decimal text of the key it is filed under.
    virtual std::string id() const = 0;
    // Its document; its "ids.name" is the transformer's name.
    virtual Document document() const = 0;
    // The live connections of its output: the sinks that still consume it.
    virtual std::size_t consumer_count() const = 0;
    // Disconnects every source from its message sink and then from its data
    // sink, and gives their identifiers in that order.
    virtual std::vector<std::string> release_sources() = 0;
};

// The manager's messages, which the layer's router carries as types 7
// (document), 8 (log), 6 (runnable) and 11 (unregister) with the manager's
// receiver id as sender.
class BOOST_SYMBOL_VISIBLE Transformer_manager_sender
{
  public:
    virtual ~Transformer_manager_sender();

    virtual void send_document(const Document& document) = 0;
    virtual void send_log(const std::shared_ptr<const msg::PrsLog>& log) = 0;
    virtual void send_runnable(const std::shared_ptr<Managed_transformer_adapter>& adapter) = 0;
    virtual void send_unregister(const std::shared_ptr<const msg::Unregister>& unregister) = 0;
};

class Transformer_manager : public std::enable_shared_from_this<Transformer_manager>
{
  public:
    using Adapter = Managed_transformer_adapter;
    // Wraps a configured transformer filed under the key.
    using Adapter_maker =
        std::function<std::shared_ptr<Adapter>(std::shared_ptr<tsf::Transformer>, std::uint64_t)>;
    using Settings = std::shared_ptr<const boost::property_tree::ptree>;

    // "keldo::prs::transformer": the "from" of its messages, its trace label
    // and the key of its settings.
    static const std::string& manager_name();

    // Gathers the registrations of the extension manager's transformer
    // factories in the extensions' order. The manager keeps the extension
    // manager (and so the extensions' code) alive. An empty argument throws
    // keldo::Invalid_pointer.
    Transformer_manager(std::shared_ptr<xtn::man::Extension_manager> extensions,
                        std::shared_ptr<Transformer_manager_sender> sender, Adapter_maker make_adapter);
    // The layer's manager: over the extension manager singleton (none
    // throws keldo::Invalid_pointer), filing the layer's transformer
    // adapters and sending on the router given to connect.
    Transformer_manager();
    explicit Transformer_manager(std::shared_ptr<xtn::man::Extension_manager> extensions);
    ~Transformer_manager();
    Transformer_manager(const Transformer_manager&) = delete;
    Transformer_manager& operator=(const Transformer_manager&) = delete;

    // Receives types 9 (settings) and 11 (unregister) on the router,
    // registers "keldo::prs::transformer" there and publishes. The router
    // becomes the manager's sender when it was made without one. A manager
    // not owned by a shared pointer throws std::bad_weak_ptr, an empty
    // router keldo::Invalid_pointer.
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // Sends one registration document per registration, in order, and keeps
    // them by name (a later registration of a name replaces the earlier
    // one's document there).
    void publish();

    // The adapter for the chain document's "ids.name" and the first elements
    // of its "in" and "out" (empty trees when absent): the cached one for the
    // same pair of descriptions, else a new one from the first registration
    // of the name, configured for the pair, filed and sent as a runnable.
    // Empty for an unknown name, and for a refused configuration (reported
    // as "TRANSFORMER_INITIALIZATION_FAILED"). A missing "ids.name" throws
    // the tree's "No such node" error; exceptions leave the manager as it was.
    std::shared_ptr<Adapter> find(const Document& document);

    // The latest settings; an empty pointer is ignored.
    void on_settings(Settings settings);
    // Removes the adapter filed under the id when nothing consumes it, then
    // sends one unregister per source it had. An id that is no number throws
    // boost::bad_lexical_cast.
    void on_unregister(const msg::Unregister& unregister);

    const tsf::Transformer_entries& registrations() const { return registrations_; }
    std::map<std::string, Document> registration_documents() const;

    // The key of a pair of descriptions; equal pairs give equal keys.
    static std::uint64_t adapter_key(const boost::property_tree::ptree& in,
                                     const boost::property_tree::ptree& out);

  private:
    class Router_sender;
    void on_message(const msg::Message_ptr& message);

    // Declared first, released last: the adapters and registrations below
    // run the extensions' code.
    std::shared_ptr<xtn::man::Extension_manager> extensions_;
    std::vector<std::shared_ptr<tsf::Transformer_factory>> factories_;
    std::shared_ptr<Transformer_manager_sender> sender_;
    Adapter_maker make_adapter_;
    // Replaced and read atomically, without the mutex.
    Settings settings_;
    mutable std::mutex mutex_;
    tsf::Transformer_entries registrations_;
    std::map<std::string, Document> registration_documents_;
    std::map<std::uint64_t, std::shared_ptr<Adapter>> adapters_;
    std::shared_ptr<Router_sender> router_sender_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
