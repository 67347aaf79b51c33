// The linker: it applies link edges (type 10) by connecting the push
// interfaces of the adapters behind the two documents: endpoint adapters,
// transformer adapters (found or made by the transformer manager) and
// presentation adapters.
#pragma once

#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/message_router.h"

#include <functional>
#include <memory>

namespace keldo::lyr::prs
{

class Presentation_manager;
class Transformer_manager;

class Linker : public std::enable_shared_from_this<Linker>
{
  public:
    // The endpoint adapter registered for a document's "ids.adapter", or
    // empty; the endpoint manager answers it.
    using Endpoint_finder = std::function<std::shared_ptr<Adapter>(const Document&)>;

    // Empty managers throw keldo::Invalid_pointer; an empty finder finds no
    // endpoint adapter.
    Linker(Endpoint_finder endpoints, std::shared_ptr<Transformer_manager> transformers,
           std::shared_ptr<Presentation_manager> presentations);
    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;

    // Receives types 1 and 10, registered as "keldo::prs::linker".
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // Connects the source behind "from" to the sink behind "to" by the
    // class of the pair; a missing side connects nothing.
    void on_link_edge(const msg::Link_edge& edge);

  private:
    void on_message(const msg::Message_ptr& message);
    template <typename I> std::shared_ptr<I> endpoint(const Document& document) const;
    std::shared_ptr<Adapter> transformer(const Document& document) const;

    Endpoint_finder endpoints_;
    std::shared_ptr<Transformer_manager> transformers_;
    std::shared_ptr<Presentation_manager> presentations_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
