// The endpoint manager: turns every endpoint that a system or a recording
// folder offers (one output-catalog entry each) into an adapter of the kind
// it describes, numbers it ("ids.adapter"), keeps it and announces it (a
// runnable and a document message), so that the runnable manager runs it and
// the linkers can connect it. The layer makes a new one at every rebuild.
#pragma once

#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"

#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace keldo::lyr::prs
{

class Pipe_manager;

class Endpoint_manager : public std::enable_shared_from_this<Endpoint_manager>
{
  public:
    using Entry = pb::controlmessages::v1::OutputCatalogEntry;
    using Entry_ptr = std::shared_ptr<const Entry>;

    // How the adapters of two kinds are made: the encrypted source (from the
    // entry, this manager and the router) and the disk source (from the
    // entry). An empty maker makes no adapter of its kind; the kind test
    // still claims the entry.
    struct Adapter_makers
    {
        std::function<std::shared_ptr<Adapter>(const Entry_ptr&, const std::shared_ptr<Endpoint_manager>&,
                                               const std::shared_ptr<msg::Message_router>&)>
            encrypted_source;
        std::function<std::shared_ptr<Adapter>(const Entry_ptr&)> disk_source;
    };

    // A null pipe manager throws keldo::Invalid_pointer.
    explicit Endpoint_manager(std::shared_ptr<Pipe_manager> pipes, Adapter_makers makers = default_makers());
    Endpoint_manager(const Endpoint_manager&) = delete;
    Endpoint_manager& operator=(const Endpoint_manager&) = delete;

    // The makers the layer's builds use (endpoint_adapter_makers.cpp).
    static Adapter_makers default_makers();

    // Receives types 9, 1, 4 and 5, and what is sent to
    // "keldo::prs::endpoint". A null router throws keldo::Invalid_pointer, a
    // manager not owned by a shared pointer std::bad_weak_ptr.
    void attach(const std::shared_ptr<msg::Message_router>& router);
    void connect(const std::shared_ptr<msg::Message_router>& router) { attach(router); }

    // The kind tests 1 to 6, in their order.
    bool can_make_adapter(const std::shared_ptr<msg::Message_router>& router, const Pipe_manager& pipes,
                          const Entry_ptr& entry);
    // The adapter of the first kind test (1 to 7) that holds, or empty.
    std::shared_ptr<Adapter> make_adapter(const std::shared_ptr<msg::Message_router>& router,
                                          const std::shared_ptr<Pipe_manager>& pipes, const Entry_ptr& entry);
    // Makes, numbers, keeps and announces the entry's adapter; an entry
    // equal to one kept already, or of no known kind, is passed over.
    void register_entry(const Entry_ptr& entry);
    // Called with every new adapter before it is announced, so before it can
    // run (the message sampler connects to it there). It runs under the
    // manager's mutex: it must not call back into the manager.
    using Announcement_observer = std::function<void(const std::shared_ptr<Adapter>&)>;
    void observe_announcements(Announcement_observer observer);
    // The first kept adapter whose "ids.adapter" is the text, or empty.
    std::shared_ptr<Adapter> find_adapter(const std::string& adapter_id);
    std::shared_ptr<Adapter> find_adapter(const Document& document);
    // A "keldo:/encrypted/<type>" entry for the adapter that a document with
    // "encryption.type", "ids.source_adapter" and "ids.id" describes.
    void add_encrypted_endpoint(const Document& document);
    // Traces the document when its "endpoint.name" is one of the settings'
    // "endpoint_manager.trace" names.
    void trace(const Document& document);

    // Kind test 1: the entry's name is a kept adapter's number, its Url is
    // "keldo:/encrypted/EVP" and it is OUTGOING.
    bool is_encrypted_source_entry(const Entry& entry);

    // The largest frame in bytes that its ZeroMQ sources take: the setting
    // "endpoint_manager.max-message-size" when it is a positive number, else
    // 64 MiB.
    std::int64_t max_message_size() const;

    // The control endpoint of the system the layer is connected to, which
    // the ZeroMQ sinks made afterwards are given; empty for none.
    void set_system_endpoint(std::optional<std::string> endpoint);

    // The kept adapters, in registration order.
    std::vector<std::shared_ptr<Adapter>> adapters() const;
    std::optional<std::string> hardware_id() const;

  private:
    struct Record
    {
        std::shared_ptr<Adapter> adapter;
        Entry_ptr entry;
    };

    void on_message(const msg::Message_ptr& message);
    std::shared_ptr<Adapter> find_adapter_locked(const std::string& adapter_id) const;
    // Whether an equal entry is kept or being registered.
    bool is_known_locked(const Entry& entry) const;

    std::vector<Record> records_;
    // Entries numbered but not yet kept.
    std::vector<Entry_ptr> pending_;
    const std::shared_ptr<Pipe_manager> pipes_;
    const Adapter_makers makers_;
    mutable std::mutex mutex_;
    std::atomic<std::int64_t> counter_{0};
    std::shared_ptr<const boost::property_tree::ptree> settings_;
    std::optional<std::string> hardware_id_;
    std::optional<std::string> system_endpoint_;
    Announcement_observer announcement_observer_;
    // Held weakly: a delivery that keeps the manager alive must not keep the
    // layer's router (and with it the pool) after a rebuild.
    std::weak_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

// Kind test 6: the entry has Url, Name and Direction and names a recording
// location: its Url begins with "keldo:/location/" and holds it nowhere
// else, and its first "filename_stem" option has a value.
bool is_recording_location_entry(const pb::controlmessages::v1::OutputCatalogEntry& entry);
bool is_disk_source_entry(const pb::controlmessages::v1::OutputCatalogEntry& entry);

} // namespace keldo::lyr::prs
