// The dynamic linker: link rules of the presentation settings
// ("linker.dynamic"), each a query for a source and one for a sink. Once a
// document matching each side has been seen and both are still stored, it
// sends one link edge from the source document to the sink document and
// forgets the rule.
#pragma once

#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message_router.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::lyr::prs
{

class Document_store;

class Dynamic_linker : public std::enable_shared_from_this<Dynamic_linker>
{
  public:
    struct Link_entry
    {
        Document_tree source_query;
        Document_tree sink_query;
        std::string source_id;
        std::string sink_id;
    };

    // An empty store throws keldo::Invalid_pointer.
    explicit Dynamic_linker(std::shared_ptr<Document_store> store);
    Dynamic_linker(const Dynamic_linker&) = delete;
    Dynamic_linker& operator=(const Dynamic_linker&) = delete;

    // Receives types 1, 7 and 9.
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // Appends the rules of the settings' "linker.dynamic" (two levels, any keys).
    void on_settings(const Document_tree& settings);
    // Fills the rules the document matches, then sends the link edge of every
    // rule whose two documents are stored.
    void on_document(const Document& document);

    std::vector<Link_entry> entries() const;

  private:
    void on_message(const msg::Message_ptr& message);
    void dispatch(const std::shared_ptr<msg::Message>& message);

    std::shared_ptr<Document_store> store_;
    mutable std::mutex mutex_;
    std::vector<Link_entry> entries_;
    std::weak_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
