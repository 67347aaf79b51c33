/*
 * Checks each resource query and then adds or removes one use in a table that maps a resource ID
 * to its uses. A query passes the flag checks first, then goes to the URL type, the
 * prefixed-number type or straight to register_use, which checks the IDs and locks the table
 * exclusively for the change. The outcome travels back in the query record, where succeeded stays
 * false until a table step sets it. The read methods take the shared lock and return copies, so a
 * caller holds no reference into the table.
 */
#include "resource_manager.h"

#include "keldo/exception.h"
#include "keldo/message_text.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace keldo::rsm
{

// Built once, on the first call. The storage texts such as "type_url" are what a settings entry
// names as its flag; the display texts appear in messages.
const Enum_info& resource_flag_info()
{
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(Resource_flag::create, "create", "Create", "Creates (owns) the resource.");
        table.add(Resource_flag::read, "read", "Read", "Reads from the resource.");
        table.add(Resource_flag::write, "write", "Write", "Writes to the resource.");
        table.add(Resource_flag::release, "release", "Release", "Release the resource.");
        table.add(Resource_flag::auto_configure, "auto_configure", "Auto configure",
                  "Auto configure this resource.");
        table.add(Resource_flag::type_url, "type_url", "Type URL", "Resource has URL format.");
        table.add(Resource_flag::type_prefixed_number, "type_prefixed_number", "Type prefixed number",
                  "Resource has has prefix 'name:' followed by a number format.");
        return table;
    }();
    return info;
}

namespace
{
const std::string& display(std::int32_t flag)
{
    return resource_flag_info().display_text(flag).str();
}
} // namespace

std::shared_ptr<Resource_manager> checked_manager(std::shared_ptr<Resource_manager> manager)
{
    if (!manager)
        throw Invalid_pointer();
    return manager;
}

Resource_manager::Resource_manager() : url_type_(*this), prefixed_number_type_(*this) {}

void Resource_manager::query(Resource_query& query)
{
    // A caller may pass a used record again, so old results go before the first check can return.
    query.succeeded = false;
    query.messages.clear();
    if ((query.flags & Resource_flag::use_mask) == 0)
    {
        query.messages.emplace_back("Query does not have any use flags set.");
        return;
    }
    // Comparing with the whole mask refuses only the combination; a query with just one of the
    // mask's flags passes. The type check below works the same way.
    if ((query.flags & Resource_flag::action_mask) == Resource_flag::action_mask)
    {
        query.messages.push_back(format("Query has both the '%s' and '%s' flags set.",
                                        display(Resource_flag::release),
                                        display(Resource_flag::auto_configure))
                                     .str());
        return;
    }
    if ((query.flags & Resource_flag::type_mask) == Resource_flag::type_mask)
    {
        query.messages.emplace_back("Query has multiple type flags set.");
        return;
    }
    // No table lock is held here: register_use takes it itself, and a type's lock has to come
    // before it.
    if (query.flags & Resource_flag::type_url)
        url_type_.handle(query);
    else if (query.flags & Resource_flag::type_prefixed_number)
        prefixed_number_type_.handle(query);
    else
        register_use(query);
}

void Resource_manager::register_use(Resource_query& query)
{
    if (query.originator_id.empty())
    {
        query.messages.emplace_back("Query does not contain a valid originator ID.");
        return;
    }
    if (query.resource_id.empty())
    {
        query.messages.emplace_back("Query does not contain a valid resource ID.");
        return;
    }
    // An untyped query with this flag ends here, because the table only records a given ID and
    // cannot choose one.
    if (query.flags & Resource_flag::auto_configure)
    {
        query.messages.push_back(
            format("Query has the '%s' flag set.", display(Resource_flag::auto_configure)).str());
        return;
    }
    // One exclusive lock spans the look-up and the change, so two queries that want to create the
    // same resource cannot both find it free. add_use and release_use rely on the lock being held.
    std::unique_lock<boost::shared_mutex> lock(mutex_);
    if (query.flags & Resource_flag::release)
        release_use(query);
    else
        add_use(query);
}

void Resource_manager::add_use(Resource_query& query)
{
    auto& uses = table_[query.resource_id];
    const bool create_taken =
        std::any_of(uses.begin(), uses.end(),
                    [](const Resource_use& use) { return (use.flags & Resource_flag::create) != 0; });
    // Only a second create is refused. After A has created 'x', a create by B fails, but a read by
    // B is added beside A's use.
    if ((query.flags & Resource_flag::create) && create_taken)
    {
        query.messages.push_back(format("The resource '%s' already has the '%s' flag.", query.resource_id,
                                        display(Resource_flag::create))
                                     .str());
        // The entry exists only while it holds uses.
        if (uses.empty())
            table_.erase(query.resource_id);
        return;
    }
    // Equal uses are not merged: the same originator and flags registered twice give two entries,
    // and each needs its own release.
    uses.push_back(Resource_use{query.originator_id, query.flags});
    query.succeeded = true;
}

void Resource_manager::release_use(Resource_query& query)
{
    const auto entry = table_.find(query.resource_id);
    if (entry == table_.end())
    {
        query.messages.push_back(format("Resource '%s' does not exist.", query.resource_id).str());
        return;
    }
    // Uses are stored without the release flag, so it is removed before comparing. The rest must
    // match exactly: a use added with create and read is not found by a release that names read
    // alone.
    const std::int32_t flags = query.flags & ~Resource_flag::release;
    auto& uses = entry->second;
    const auto use = std::find_if(uses.begin(), uses.end(),
                                  [&](const Resource_use& u)
                                  { return u.originator_id == query.originator_id && u.flags == flags; });
    if (use == uses.end())
        return;
    query.succeeded = true;
    uses.erase(use);
    // Dropping the entry with its last use keeps list_resources to IDs that are in use. The use is
    // erased first, as erasing the entry destroys the list.
    if (uses.empty())
        table_.erase(entry);
}

std::vector<Resource_use> Resource_manager::get_resource(const std::string& resource_id) const
{
    // Readers share the lock with each other, and the returned copy is complete before the lock is
    // released.
    std::shared_lock<boost::shared_mutex> lock(mutex_);
    const auto entry = table_.find(resource_id);
    return entry == table_.end() ? std::vector<Resource_use>{} : entry->second;
}

std::set<std::string> Resource_manager::list_resources() const
{
    std::shared_lock<boost::shared_mutex> lock(mutex_);
    std::set<std::string> ids;
    for (const auto& entry : table_)
        ids.insert(entry.first);
    return ids;
}

} // namespace keldo::rsm
