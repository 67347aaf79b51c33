/*
 * Fills and reads the keyed map of messages; add refuses null before inserting, so a refused
 * message leaves the map unchanged.
 */
#include "keldo/cmp/compound_message.h"

namespace keldo::cmp
{

void Compound_message::add(std::string key, std::shared_ptr<const Message> message)
{
    if (!message)
        throw Invalid_pointer();
    if (!messages_.emplace(std::move(key), std::move(message)).second)
        throw cntr::Map_insertion_failure();
}

// The reference points into the map, so it must not outlive this compound message.
const std::shared_ptr<const Message>& Compound_message::get(const std::string& key) const
{
    const auto found = messages_.find(key);
    if (found == messages_.end())
        throw Message_not_found(key);
    if (!found->second)
        throw Invalid_pointer();
    return found->second;
}

} // namespace keldo::cmp
