// The document store: a weak index by id of every document that passes the
// router, which it can print as one tree nested by parent. It keeps no
// document alive; an expired entry goes at the next prune.
#pragma once

#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message_router.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace keldo::lyr::prs
{

class Document_store : public std::enable_shared_from_this<Document_store>
{
  public:
    Document_store() = default;
    Document_store(const Document_store&) = delete;
    Document_store& operator=(const Document_store&) = delete;

    // Receives types 9, 7 and 1. A store not owned by a shared pointer throws
    // std::bad_weak_ptr, an empty router keldo::Invalid_pointer.
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // The live documents by id, after a prune.
    std::map<std::string, Document> documents();
    // The live document of the id after a prune, or an empty pointer.
    Document find(const std::string& id);
    // Every root document (an id, no parent) under "document.id.<id>", each
    // with its children nested the same way below it, in id order; a new
    // document.
    Document tree();

    // Stores a document under its "ids.id" (replacing an earlier entry of
    // the id); one without an id is not stored. A traced document gets the
    // trace entry "document_store" first.
    void store(const Document& document);
    // Stores a document that the store does not hold yet, untraced: for a
    // manager that must see the document it handles in every later search
    // before the store's own delivery of it arrives.
    void keep(const Document& document);

  private:
    void on_message(const msg::Message_ptr& message);
    // Under the mutex: forgets every expired entry, printing
    // "Document store removed: <id>" for each.
    void prune();
    void add_children(const std::string& parent_id, Document_tree& node,
                      std::set<std::string>& visited) const;

    std::mutex mutex_;
    std::map<std::string, std::weak_ptr<Reader_writer_safe<Document_tree>>> documents_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
