// Turns what systems and the folder scanner report about their outputs into
// the messages from which the endpoint manager makes adapters: one message
// per output-catalog entry (type 4) and one per system catalog (type 5).
#pragma once

#include "keldo/lyr/prs/message_router.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <memory>

namespace keldo::lyr::prs
{

class Catalog_manager : public std::enable_shared_from_this<Catalog_manager>
{
  public:
    using Output_catalog = pb::controlmessages::v1::OutputCatalog;
    using System_catalog = pb::controlmessages::v1::SystemCatalog;

    Catalog_manager() = default;

    // A null router throws keldo::Invalid_pointer; a manager without shared
    // owner std::bad_weak_ptr. Subscribes to replies (2) and folder catalogs (3).
    void attach(const std::shared_ptr<msg::Message_router>& router);
    void connect(const std::shared_ptr<msg::Message_router>& router) { attach(router); }

    // A system's reply: its output catalog's entries, or its system catalog,
    // are sent on. Every failure inside is dropped.
    void on_control_message(const msg::Control_message& message);

    // The catalogs of the last replies; empty before one.
    std::shared_ptr<const Output_catalog> output_catalog() const;
    std::shared_ptr<const System_catalog> system_catalog() const;

    // The router slot.
    void on_message(const msg::Message_ptr& message);

  private:
    void send_entries(const Output_catalog& catalog);

    std::shared_ptr<const Output_catalog> output_catalog_;
    std::shared_ptr<const System_catalog> system_catalog_;
    mutable std::mutex mutex_;
    std::shared_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
