// The makers of the adapters whose kinds the endpoint manager tests but
// whose classes live apart: set a maker here to plug its adapter in.
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/runnable/encrypted_source_adapter.h"
#include "keldo/lyr/prs/runnable/filewriter_source_adapter.h"

namespace keldo::lyr::prs
{

Endpoint_manager::Adapter_makers Endpoint_manager::default_makers()
{
    Adapter_makers makers;
    makers.disk_source = [](const Entry_ptr& entry) -> std::shared_ptr<Adapter>
    { return std::make_shared<runnable::Filewriter_source_adapter>(*entry); };
    // The kind test made sure that the manager keeps the entry's adapter;
    // one gone since makes no adapter.
    makers.encrypted_source =
        [](const Entry_ptr& entry, const std::shared_ptr<Endpoint_manager>& manager,
           const std::shared_ptr<msg::Message_router>& router) -> std::shared_ptr<Adapter>
    {
        const auto endpoint = manager->find_adapter(entry->name());
        if (!endpoint || !router)
            return nullptr;
        return std::make_shared<runnable::Encrypted_source_adapter>(*entry, endpoint, router);
    };
    return makers;
}

} // namespace keldo::lyr::prs
