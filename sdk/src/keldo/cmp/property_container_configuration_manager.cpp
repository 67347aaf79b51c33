/*
 * Runs the registered configurators over container entries, so that a failure in one is logged and
 * does not stop the rest. A Property_container_claim takes the manager's write access twice: its
 * constructor runs a claim pass and then a configure pass, and its destructor runs the release
 * pass over the same entries. Rpc_property_reclaimer takes the same access to let one named
 * configurator apply requested values, and afterwards reports a refusal through the RPC call.
 */
#include "keldo/cmp/property_container_configuration_manager.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"

namespace keldo::cmp
{

Property_container_configurator::~Property_container_configurator() = default;

namespace
{
const std::string manager_log_name = "Property container configuration manager";

void log_error(const std::string& text)
{
    KELDO_LOG(Error, text);
}
} // namespace

void Property_container_configuration_manager::add_configurator(
    std::shared_ptr<Property_container_configurator> configurator)
{
    if (!configurator)
    {
        throw Invalid_pointer();
    }
    std::string name = configurator->name();
    // emplace leaves an existing entry untouched, so with a duplicate name the first configurator
    // stays registered and the new one is refused.
    if (!configurators_.emplace(std::move(name), std::move(configurator)).second)
    {
        throw cntr::Map_insertion_failure();
    }
}

void Property_container_configuration_manager::apply(Configuration_type type,
                                                     const Property_container_entry& entry)
{
    // The map is unordered, so configurators run in no particular order and none may count on
    // another having run before it.
    for (const auto& [name, configurator] : configurators_)
    {
        try
        {
            // The container pointer is dereferenced without a check, so an entry must carry a live
            // container.
            configurator->configure(type, entry, *entry.container);
        }
        catch (const std::exception& e)
        {
            // One configurator's failure must not keep a pipeline from being
            // set up; the entry keeps what the others did.
            const std::string context =
                log::join_with_colon(
                    log::join_with_colon(manager_log_name, configuration_type_info().storage_text(type)).text,
                    entry.identity.label())
                    .text;
            log_error(log::join_with_colon(
                          context, format("Error applying configurator '%s': %s", name, e.what()).text)
                          .text);
        }
    }
}

void Property_container_configuration_manager::claim_and_configure(const Property_container_entries& entries)
{
    // Entries A and B are handled as claim A, claim B, configure A, configure B. In a single loop,
    // A would be configured automatically before B had claimed the resources that its own
    // properties name, and could take one of them.
    for (const auto& entry : entries)
    {
        apply(Configuration_type::Claim, entry);
    }
    for (const auto& entry : entries)
    {
        apply(Configuration_type::Configure, entry);
    }
}

void Property_container_configuration_manager::release(const Property_container_entries& entries)
{
    for (const auto& entry : entries)
    {
        apply(Configuration_type::Release, entry);
    }
}

bool Property_container_configuration_manager::reclaim(const std::string& configurator_name,
                                                       const Requested_properties& properties,
                                                       const Property_container_entry& entry,
                                                       Property_access& access)
{
    const auto log_failure = [&](const std::string& reason)
    {
        const std::string context = log::join_with_colon(manager_log_name, entry.identity.label()).text;
        log_error(log::join_with_colon(
                      context,
                      format("Error reclaiming with configurator '%s': %s", configurator_name, reason).text)
                      .text);
    };
    const auto found = configurators_.find(configurator_name);
    if (found == configurators_.end())
    {
        log_failure("Configurator not found.");
        return false;
    }
    try
    {
        // A plain false from the configurator is passed on without a log entry; only an unknown
        // name or an exception is logged here.
        return found->second->reclaim(properties, entry, access);
    }
    catch (const std::exception& e)
    {
        log_failure(e.what());
        return false;
    }
}

Property_container_claim::Property_container_claim(
    std::shared_ptr<Property_container_configuration_manager_safe> manager,
    Property_container_entries entries)
    : manager_(std::move(manager)), entries_(std::move(entries))
{
    if (!manager_)
    {
        throw Invalid_pointer();
    }
    // apply catches what configurators throw as std::exception, so the claim comes into being even
    // when some of them failed, and the later release still covers all entries.
    manager_->write()->claim_and_configure(entries_);
}

Property_container_claim::~Property_container_claim()
{
    // A destructor is noexcept by default, so an exception leaving it would end the program
    // through std::terminate. Those not derived from std::exception are dropped without a log
    // entry.
    try
    {
        manager_->write()->release(entries_);
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Error, e);
    }
    catch (...)
    {
    }
}

Rpc_property_reclaimer::Rpc_property_reclaimer(
    std::shared_ptr<Property_container_configuration_manager_safe> manager, Property_container_entry entry)
    : manager_(std::move(manager)), entry_(std::move(entry))
{
    if (!manager_)
    {
        throw Invalid_pointer();
    }
}

bool Rpc_property_reclaimer::reclaim_for_rpc(const std::string& configurator_name,
                                             const Requested_properties& properties, Property_access& access,
                                             const msg::Rpc_call& call)
{
    // The temporary returned by write() lives until the end of this statement. The exclusive
    // access is therefore given up before the error is reported, and reporting cannot hold up
    // other users of the manager.
    const bool reclaimed = manager_->write()->reclaim(configurator_name, properties, entry_, access);
    if (!reclaimed)
    {
        std::string ids;
        for (const auto& [id, property] : properties)
        {
            // The separator is left out while the text is still empty: the ids "a" and "b" give
            // "a, b".
            ids += (ids.empty() ? "" : ", ") + id;
        }
        call.report_error(format("Unable to set or configure properties with ID's: %s.", ids).text);
    }
    return reclaimed;
}

} // namespace keldo::cmp
