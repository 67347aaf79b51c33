// Finds out what the data of each endpoint adapter looks like by listening:
// it samples the first ten messages of every published source and publishes,
// for each description it has not seen yet for that source, a derived
// document whose "out" carries that description. A source whose streams
// begin at different times (a publisher of sensors and of a camera that
// starts seconds later) keeps being watched after the ten: the first message
// of each stream not met yet (source id and stream indices) is described
// too, up to watched_streams streams per source.
#pragma once

#include "keldo/log/counting_throttle.h"
#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/message_router.h"

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace keldo::lyr::prs
{

class Endpoint_manager;

class Message_sampler : public Adapter, public Sink_push<Safe_message>
{
  public:
    static constexpr int sampled_messages = 10;
    // The streams per source that are described; the watch ends there.
    static constexpr std::size_t watched_streams = 64;

    // An empty endpoint manager throws keldo::Invalid_pointer.
    explicit Message_sampler(std::shared_ptr<Endpoint_manager> endpoints);
    ~Message_sampler() override;

    int type() const override { return 1; }
    void start() override {}
    void stop() override {}

    // Subscribes to every type (std::bad_weak_ptr without shared owner).
    void connect(const std::shared_ptr<msg::Message_router>& router);
    using Sink_push<Safe_message>::connect;

    void push(Source_push<Safe_message>* source, const Safe_message& message) override;

    // Samples the source of the document (its "ids.adapter") unless the
    // document, or its parent, is registered already.
    void register_document(const Document& document);
    // Registers a new endpoint adapter and connects to it at once, before it
    // runs, so that none of its first messages escapes the sampler; its
    // document message, when it comes, then only adds the trace entry.
    // Must not call back into the endpoint manager, which announces under
    // its mutex.
    void register_source(const std::shared_ptr<Adapter>& adapter);
    // A command; 1 (stop) ends every sampling.
    void on_command(int command);
    // The ids of the sampled sources.
    std::vector<std::string> registered() const;
    // The router slot.
    void on_message(const msg::Message_ptr& message);

  private:
    struct Registration
    {
        Document document;
        int countdown = sampled_messages;
        std::vector<boost::property_tree::ptree> seen;
        // The streams met (hashes of the source id and stream indices).
        std::set<std::size_t> streams;
    };

    // Registers the document and connects to its source, when it has one, as
    // found by the lookup; the id when it registered it.
    template <typename Lookup>
    std::optional<std::string> register_with(const Document& document, const Lookup& find_source);
    // May throw the tree's "No such node" error for a source without "endpoint.name".
    void sample(const std::string& source_id, const Safe_message& message);
    void unregister(const std::string& id, bool erase);
    void send_log(const std::string& header, const std::string& content);

    std::optional<msg::Message_router::Receiver_id> endpoint_node_id_;
    mutable std::mutex registrations_mutex_;
    std::map<std::string, Registration> registrations_;
    // Ids registered by register_source whose document message has not come yet.
    std::set<std::string> announced_;
    std::shared_ptr<Endpoint_manager> endpoints_;
    std::list<Document> derived_;
    std::mutex failure_mutex_;
    std::string failed_source_;
    log::Counting_throttle failures_;
    std::shared_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
