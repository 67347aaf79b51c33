// The presentation layer's trace: logs the log messages of the layer's parts
// and, as the settings ask, documents, resources, output-catalog entries,
// link edges and unregister messages, each entry one record at Info.
#pragma once

#include "keldo/lyr/prs/message_router.h"

#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::lyr::prs
{

class Logging_manager : public std::enable_shared_from_this<Logging_manager>
{
  public:
    Logging_manager() = default;

    // A null router throws keldo::Invalid_pointer; a manager without shared
    // owner std::bad_weak_ptr. Subscribes to every type.
    void attach(const std::shared_ptr<msg::Message_router>& router);
    void connect(const std::shared_ptr<msg::Message_router>& router) { attach(router); }

    // One framed entry, one record in the log (its line breaks escaped there);
    // of each sender and header a few in a row, then one with the count.
    static void print(const std::string& from, const std::string& header, const std::string& body);

    // The router slot.
    void on_message(const msg::Message_ptr& message);

  private:
    void log_document(const Document& document);
    void log_resource(const Document& resource);
    void log_link_edge(const msg::Link_edge& edge);
    void apply_settings(const msg::Settings& settings);

    // What the last settings message asked for. Settings and the messages
    // they govern arrive on different pool threads, so the flags are read
    // and written under their lock.
    struct Trace_flags
    {
        std::optional<bool> document_trace_only = true;
        std::optional<bool> resource_trace_only;
        std::optional<bool> unregister_tracing;
        std::optional<bool> settings_printing;
        bool output_catalog_printing = false;
    };
    Trace_flags flags() const;

    mutable std::mutex flags_mutex_;
    std::shared_ptr<const boost::property_tree::ptree> settings_;
    Trace_flags flags_;
    std::shared_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
