// The resource store: one resource per (source, stream) pair that the
// published documents' outputs mention, named "urn:kldres:<sourceid>?streams=<s>",
// with the distinct output descriptions that mention it. Each new
// description is announced as a resources-changed message (type 12).
#pragma once

#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/lyr/prs/resource.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::lyr::prs
{

class Resource_store : public std::enable_shared_from_this<Resource_store>
{
  public:
    Resource_store() = default;
    Resource_store(const Resource_store&) = delete;
    Resource_store& operator=(const Resource_store&) = delete;

    // Receives types 9, 7 and 1.
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // The resources of every "out" element whose "sourceid" comes before its
    // "data" streams.
    void on_document(const Document& document);
    // Files the description under the resource of the pair (made when new)
    // unless an equal one is there; gives the URN.
    std::string add_resource(const std::string& source_id, const std::string& stream,
                             const Document_tree& description);
    std::map<std::string, Resource> resources() const;

    // "urn:kldres:" the source id, "?streams=" the stream, both escaped for a query.
    static std::string urn(const std::string& source_id, const std::string& stream);

  private:
    void on_message(const msg::Message_ptr& message);

    mutable std::mutex mutex_;
    std::map<std::string, Resource> resources_;
    std::weak_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
