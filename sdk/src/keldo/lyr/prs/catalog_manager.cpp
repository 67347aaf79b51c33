/*
 * Receives control replies and folder catalogs from the router and sends their contents back
 * through it as separate messages. on_message() sorts by type: replies go through
 * on_control_message(), which stores the catalog before sending it on, while folder catalogs go
 * straight to send_entries(). The mutex guards just the two stored catalog pointers; attach() must
 * have run before anything is dispatched, since sending uses router_ and connection_.
 */
#include "keldo/lyr/prs/catalog_manager.h"

#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

namespace keldo::lyr::prs
{

namespace v1 = pb::controlmessages::v1;

void Catalog_manager::attach(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    // A null router and a missing shared owner both throw before any member changes, so either
    // failure leaves an earlier attachment in place.
    const std::weak_ptr<Catalog_manager> self = shared_from_this();
    router_ = router;
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::control, msg::types::folder_catalog});
}

void Catalog_manager::on_message(const msg::Message_ptr& message)
{
    switch (message->type)
    {
    // control_type is optional: a control message without one, or with a value other than 1, is
    // ignored.
    case msg::types::control:
        if (message->control_type && *message->control_type == 1)
            on_control_message(msg::payload<msg::Control_message>(*message));
        break;
    case msg::types::folder_catalog:
        // A folder catalog is not stored, so output_catalog() still answers with the last reply's.
        // A null one is skipped.
        if (const auto& catalog = msg::payload<std::shared_ptr<const Output_catalog>>(*message))
            send_entries(*catalog);
        break;
    default:
        break;
    }
}

void Catalog_manager::on_control_message(const msg::Control_message& message)
{
    try
    {
        if (!message)
            return;
        // Must stay in scope to the end, because response and extension are references reached
        // through it.
        const auto read = message->read();
        if (!read->has_response())
            return;
        const auto& response = read->response();
        if (response.type() == v1::GET_OUTPUT_CATALOG)
        {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // Cleared before the reply is checked, so one without a catalog leaves
                // output_catalog() empty. A system catalog reply that lacks its catalog keeps the
                // previous one instead.
                output_catalog_.reset();
            }
            if (!response.HasExtension(v1::GetOutputCatalogResponseMessage::GetOutputCatalogResponse))
                return;
            const auto& extension =
                response.GetExtension(v1::GetOutputCatalogResponseMessage::GetOutputCatalogResponse);
            if (!extension.has_catalog())
                return;
            const auto catalog = std::make_shared<const Output_catalog>(extension.catalog());
            {
                // Held for the pointer assignment alone and released before sending, so a receiver
                // that calls output_catalog() during the dispatch does not block on this mutex.
                const std::lock_guard<std::mutex> lock(mutex_);
                output_catalog_ = catalog;
            }
            send_entries(*catalog);
        }
        else if (response.type() == v1::GET_SYSTEM_CATALOG)
        {
            if (!response.HasExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse))
                return;
            const auto& extension =
                response.GetExtension(v1::GetSystemCatalogResponseMessage::GetSystemCatalogResponse);
            if (!extension.has_catalog())
                return;
            const auto catalog = std::make_shared<const System_catalog>(extension.catalog());
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                system_catalog_ = catalog;
            }
            router_->dispatch(msg::make_message(msg::types::system_catalog, catalog), connection_.id);
        }
    }
    catch (const std::exception&)
    {
        // A malformed reply sends nothing.
    }
}

// Each entry is copied into its own shared object, so a receiver can keep one without the whole
// catalog. An empty catalog sends nothing. If a dispatch throws, the entries before it have
// already gone out.
void Catalog_manager::send_entries(const Output_catalog& catalog)
{
    for (const auto& entry : catalog.entries())
        router_->dispatch(msg::make_message(msg::types::output_catalog_entry,
                                            std::make_shared<const v1::OutputCatalogEntry>(entry)),
                          connection_.id);
}

// The caller gets a snapshot: a later reply replaces the pointer and leaves the catalog already
// handed out unchanged.
std::shared_ptr<const Catalog_manager::Output_catalog> Catalog_manager::output_catalog() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return output_catalog_;
}

std::shared_ptr<const Catalog_manager::System_catalog> Catalog_manager::system_catalog() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return system_catalog_;
}

} // namespace keldo::lyr::prs
