/*
 * Decides whether a typed query may have its resource, for URL ports and for prefixed numbers, and
 * keeps the flags of the uses granted. A query enters through handle, which takes the type's lock
 * exclusively and goes on to release, auto_configure or claim. These take the ID apart, check it,
 * rewrite it to its canonical form and pass the query to the manager's register_use. The flag
 * lists gain or lose an entry only after the query comes back as succeeded, so they follow what
 * the manager accepted. A search by auto_configure ends in claim, which does the registering.
 */
#include "resource_manager.h"

#include "keldo/util/uri_parser.h"

#include <mutex>
#include <shared_mutex>

namespace keldo::rsm
{

namespace
{

} // namespace

// Signs, blanks and an empty text give nothing, while leading zeros are accepted: "007" reads as
// 7. A caller that needs the exact spelling must compare the text itself.
std::optional<std::uint32_t> read_decimal_number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after every digit, so the 64-bit value cannot overflow however long the text is:
        // it is at most 4294967295 before the next multiplication. "4294967295" passes and
        // "4294967296" gives nothing.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

namespace
{

// The union of the flags of several uses; an empty list gives 0, which the callers read as
// unclaimed.
std::int32_t or_of(const std::vector<std::int32_t>& flags)
{
    std::int32_t all = 0;
    for (const std::int32_t f : flags)
        all |= f;
    return all;
}

// Removes one entry per call, because equal flags may stand for several uses and the others must
// stay counted. The list does not record originators, so it does not matter which of the equal
// entries goes. Without a match nothing changes.
void remove_first(std::vector<std::int32_t>& flags, std::int32_t value)
{
    for (auto it = flags.begin(); it != flags.end(); ++it)
        if (*it == value)
        {
            flags.erase(it);
            // The erase has invalidated the iterator, so the loop must not go on.
            return;
        }
}

// An empty host (or prefix) or, when asked for, a missing number ends the
// query with the message of the part.
bool check_parts(const Typed_resource_id& id, Resource_query& query, bool need_number, const char* no_host,
                 const char* no_number)
{
    if (id.host.empty())
    {
        query.messages.emplace_back(no_host);
        return false;
    }
    // Auto configuration passes false here, as it picks the number itself.
    if (need_number && !id.number)
    {
        query.messages.emplace_back(no_number);
        return false;
    }
    return true;
}

bool check_url_id(const Typed_resource_id& id, Resource_query& query, bool need_port)
{
    return check_parts(id, query, need_port, "The resource ID does not contain a host.",
                       "The resource ID does not contain a valid port.");
}

bool check_prefixed_id(const Typed_resource_id& id, Resource_query& query, bool need_number)
{
    return check_parts(id, query, need_number, "The resource ID does not contain a prefix.",
                       "The resource ID does not contain a valid number.");
}

} // namespace

std::string Typed_resource_id::canonical(std::uint32_t n) const
{
    return scheme + "://" + host + ":" + std::to_string(n);
}

Typed_resource_id read_typed_resource_id(const std::string& resource_id, const std::string& default_scheme)
{
    const util::Uri_parser uri(resource_id);
    Typed_resource_id id;
    id.scheme = uri.scheme().empty() ? default_scheme : uri.scheme();
    id.host = uri.host();
    id.number = read_decimal_number(uri.port());
    return id;
}

// URL resources.

Url_resource_type::Url_resource_type(Resource_manager& manager) : manager_(manager)
{
    // The order matters: claim treats index 0 as all interfaces, so this group has to be added
    // first.
    add_host_group({"0.0.0.0", "*"});
    add_host_group({"localhost", "127.0.0.1"});
}

void Url_resource_type::handle(Resource_query& query)
{
    // Held until the query is done, including the call of register_use, so that no other query can
    // take the port between the check and the entry. The private methods rely on it and take no
    // lock themselves; the mutex is not recursive, so nothing called from here may lock it again
    // on this thread.
    std::unique_lock<boost::shared_mutex> lock(mutex_);
    if (query.flags & Resource_flag::release)
        release(query);
    else if (query.flags & Resource_flag::auto_configure)
        auto_configure(query);
    else
        claim(query);
}

// An unknown host gets a group of its own. Groups are only appended, never removed or reordered,
// so the indices kept in the two maps stay valid.
std::size_t Url_resource_type::host_group_index(const std::string& host)
{
    const auto found = group_by_name_.find(host);
    if (found != group_by_name_.end())
        return found->second;
    groups_.push_back(Host_group{{host}, {}});
    group_by_name_.emplace(host, groups_.size() - 1);
    return groups_.size() - 1;
}

bool Url_resource_type::is_port_free(std::size_t group, std::uint32_t port, std::int32_t flags) const
{
    const auto& ports = groups_[group].ports;
    const auto entry = ports.find(port);
    if (entry == ports.end())
        return true;
    // Only create against create conflicts. With a create use on a port, a further read or write
    // use is still accepted, and so is a create use where there are only read and write uses.
    return !((flags & Resource_flag::create) && (or_of(entry->second) & Resource_flag::create));
}

void Url_resource_type::claim(Resource_query& query)
{
    const Typed_resource_id id = read_typed_resource_id(query.resource_id, "url");
    if (!check_url_id(id, query, true))
        return;
    const std::uint32_t port = *id.number;
    const std::size_t group = host_group_index(id.host);
    if (group != 0)
    {
        // A port created on all interfaces is taken on each single one too: after a create on
        // "*:7000", a create on "localhost:7000" ends here.
        if (!is_port_free(0, port, query.flags))
        {
            query.messages.emplace_back("The port has been claimed on 'all' interfaces.");
            return;
        }
        if (!is_port_free(group, port, query.flags))
        {
            query.messages.emplace_back("This port was already claimed on this interface.");
            return;
        }
    }
    else
    {
        // The reverse case: a claim on all interfaces must fit with the uses of every single
        // interface, so all other groups are searched before group 0 itself.
        for (std::size_t g = 1; g < groups_.size(); ++g)
            if (!is_port_free(g, port, query.flags))
            {
                query.messages.emplace_back("This port was already claimed on an interface.");
                return;
            }
        if (!is_port_free(0, port, query.flags))
        {
            query.messages.emplace_back("This port was already claimed on this interface.");
            return;
        }
    }
    query.resource_id = id.canonical(port);
    // The ID is already canonical here, so the manager registers every spelling that differs only
    // by a left-out scheme or leading zeros under one ID.
    manager_.register_use(query);
    if (query.succeeded)
        groups_[group].ports[port].push_back(query.flags);
}

void Url_resource_type::auto_configure(Resource_query& query)
{
    // Without any ID the search runs on the default host.
    if (query.resource_id.empty())
        query.resource_id = "//" + default_host_;
    const Typed_resource_id id = read_typed_resource_id(query.resource_id, "url");
    if (!check_url_id(id, query, false))
        return;
    const std::size_t group = host_group_index(id.host);
    // A port given in the ID is ignored; the search starts at the minimum of the group's range, or
    // of 7000 to 8000 when none is set.
    const auto configured = auto_configure_ranges_.find(group);
    const Number_range range =
        configured == auto_configure_ranges_.end() ? default_auto_configure_range_ : configured->second;
    for (std::uint64_t port = range.minimum(); port <= range.maximum(); ++port)
    {
        const auto p = static_cast<std::uint32_t>(port);
        if (is_port_free(0, p, query.flags) && is_port_free(group, p, query.flags))
        {
            query.resource_id = id.canonical(p);
            // Cleared before the claim, so that the flags stored with the use match those a later
            // release will name.
            query.flags &= ~Resource_flag::auto_configure;
            claim(query);
            return;
        }
    }
    query.messages.emplace_back("No more available ports in auto configure range.");
}

void Url_resource_type::release(Resource_query& query)
{
    const Typed_resource_id id = read_typed_resource_id(query.resource_id, "url");
    if (!check_url_id(id, query, true))
        return;
    query.resource_id = id.canonical(*id.number);
    manager_.register_use(query);
    if (!query.succeeded)
        return;
    // Looked up with find, as a release should not create a group for an unknown host.
    const auto group = group_by_name_.find(id.host);
    // The stored flags never had the release bit, so it is taken off before comparing: a use
    // stored as 65537 (create and type URL) is released by a query with 66561, and 66561 without
    // 1024 is 65537.
    if (group != group_by_name_.end())
        remove_first(groups_[group->second].ports[*id.number], query.flags & ~Resource_flag::release);
}

bool Url_resource_type::add_host_group(const std::set<std::string>& names)
{
    std::unique_lock<boost::shared_mutex> lock(mutex_);
    std::set<std::size_t> indices;
    for (const auto& name : names)
    {
        const auto found = group_by_name_.find(name);
        if (found != group_by_name_.end())
            indices.insert(found->second);
    }
    // Two groups would each bring their own ports, so they are not merged and nothing is changed.
    // A host that a claim has already given its own group counts here too, so aliases have to be
    // added before they are used.
    if (indices.size() > 1)
        return false;
    std::size_t index = 0;
    if (indices.size() == 1)
    {
        // One known name pulls the others into its group: {"localhost", "myhost"} adds "myhost" to
        // group 1, where it shares the ports claimed so far.
        index = *indices.begin();
        groups_[index].names.insert(names.begin(), names.end());
    }
    else
    {
        groups_.push_back(Host_group{names, {}});
        index = groups_.size() - 1;
    }
    for (const auto& name : names)
        group_by_name_[name] = index;
    return true;
}

bool Url_resource_type::set_auto_configure_port_range(const std::string& host, std::uint32_t minimum,
                                                      std::uint32_t maximum)
{
    // Built first, so a reversed range throws before the limit is tested and before the lock is
    // taken.
    const Number_range range(minimum, maximum);
    if (maximum > 65535)
        return false;
    std::unique_lock<boost::shared_mutex> lock(mutex_);
    const auto found = group_by_name_.find(host);
    if (found == group_by_name_.end())
        return false;
    auto_configure_ranges_.insert_or_assign(found->second, range);
    return true;
}

std::optional<std::uint32_t> Url_resource_type::port_of(const std::string& resource_id)
{
    // The limit is 32 bits and not 65535, so this also reads the number of a prefixed ID.
    return read_decimal_number(util::Uri_parser(resource_id).port());
}

std::vector<Host_group> Url_resource_type::groups() const
{
    std::shared_lock<boost::shared_mutex> lock(mutex_);
    // Returns a copy, which the caller can read after the lock is gone.
    return groups_;
}

// Prefixed-number resources.

Prefixed_number_resource_type::Prefixed_number_resource_type(Resource_manager& manager) : manager_(manager) {}

Number_range Prefixed_number_resource_type::full_number_range()
{
    return Number_range(0, 4294967294u);
}

void Prefixed_number_resource_type::handle(Resource_query& query)
{
    std::unique_lock<boost::shared_mutex> lock(mutex_);
    if (query.flags & Resource_flag::release)
        release(query);
    else if (query.flags & Resource_flag::auto_configure)
        auto_configure(query);
    else
        claim(query);
}

void Prefixed_number_resource_type::set_number_range(const std::string& prefix, std::uint32_t minimum,
                                                     std::uint32_t maximum)
{
    const Number_range range(minimum, maximum);
    std::unique_lock<boost::shared_mutex> lock(mutex_);
    // The range is consulted only by later queries.
    number_ranges_.insert_or_assign(prefix, range);
}

Number_range Prefixed_number_resource_type::range_of(const std::string& prefix) const
{
    const auto found = number_ranges_.find(prefix);
    return found == number_ranges_.end() ? full_number_range() : found->second;
}

// Gives 0 for an unknown prefix, an unclaimed number and a number whose uses were all released.
// The lookups use find, so asking adds no entries.
std::int32_t Prefixed_number_resource_type::claimed_flags(const std::string& prefix,
                                                          std::uint32_t number) const
{
    const auto numbers = claims_.find(prefix);
    if (numbers == claims_.end())
        return 0;
    const auto entry = numbers->second.find(number);
    return entry == numbers->second.end() ? 0 : or_of(entry->second);
}

void Prefixed_number_resource_type::claim(Resource_query& query)
{
    const Typed_resource_id id = read_typed_resource_id(query.resource_id, "prefixed_number");
    if (!check_prefixed_id(id, query, true))
        return;
    const std::uint32_t number = *id.number;
    const Number_range range = range_of(id.host);
    const bool in_range = number >= range.minimum() && number <= range.maximum();
    // As with ports, only two create uses exclude each other; any number of write uses can share a
    // number.
    const bool create_conflict =
        (query.flags & Resource_flag::create) && (claimed_flags(id.host, number) & Resource_flag::create);
    if (!in_range || create_conflict)
    {
        query.messages.emplace_back("The prefixed number is already claimed.");
        return;
    }
    query.resource_id = id.canonical(number);
    manager_.register_use(query);
    if (query.succeeded)
        claims_[id.host][number].push_back(query.flags);
}

void Prefixed_number_resource_type::auto_configure(Resource_query& query)
{
    const Typed_resource_id id = read_typed_resource_id(query.resource_id, "prefixed_number");
    if (!check_prefixed_id(id, query, false))
        return;
    const Number_range range = range_of(id.host);
    // Walks the claimed numbers beside the candidates, so that a wide range
    // costs only as much as its claims.
    static const std::map<std::uint32_t, std::vector<std::int32_t>> none;
    const auto numbers = claims_.find(id.host);
    const auto& claimed = numbers == claims_.end() ? none : numbers->second;
    // With a range from 1 and claims on 1, 2 and 5, the search passes 1 and 2, moves the entry on
    // to 5 at candidate 3, and takes 3.
    auto entry = claimed.lower_bound(range.minimum());
    // The counter has 64 bits because a range may end at 4294967295, where a 32-bit counter would
    // wrap to 0 and never leave the loop.
    for (std::uint64_t n = range.minimum(); n <= range.maximum(); ++n)
    {
        const auto number = static_cast<std::uint32_t>(n);
        while (entry != claimed.end() && entry->first < number)
            ++entry;
        // Stricter than claim: a number with any flags in use is skipped, even without create. An
        // emptied list counts as free, so released numbers are given out again.
        if (entry == claimed.end() || entry->first != number || or_of(entry->second) == 0)
        {
            query.resource_id = id.canonical(number);
            query.flags &= ~Resource_flag::auto_configure;
            claim(query);
            return;
        }
    }
    query.messages.emplace_back("No more free numbers in auto configure range.");
}

void Prefixed_number_resource_type::release(Resource_query& query)
{
    const Typed_resource_id id = read_typed_resource_id(query.resource_id, "prefixed_number");
    if (!check_prefixed_id(id, query, true))
        return;
    query.resource_id = id.canonical(*id.number);
    manager_.register_use(query);
    if (query.succeeded)
        remove_first(claims_[id.host][*id.number], query.flags & ~Resource_flag::release);
}

} // namespace keldo::rsm
