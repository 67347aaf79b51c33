/*
 * Keeps properties in a hash map by id beside a vector of ids, because the map alone has no
 * insertion order. Adding, setting and removing change both together, so an id in the map stands
 * exactly once in the vector. Lookups go to the map only. A null property is never stored, which
 * lets a null result from find_property mean that the id is absent.
 */
#include "keldo/cmp/simple_property_container.h"

#include "keldo/exception.h"

#include <algorithm>
#include <stdexcept>

namespace keldo::cmp
{

void Simple_property_container::add_property(std::string id, std::shared_ptr<Property> property)
{
    if (!property)
        throw Invalid_pointer();
    // The id is copied into the map since ids_ still needs it below; a duplicate throws before
    // ids_ changes.
    if (!properties_.emplace(id, std::move(property)).second)
        throw cntr::Map_insertion_failure();
    ids_.push_back(std::move(id));
}

void Simple_property_container::set_property(const std::string& id, std::shared_ptr<Property> property)
{
    const auto found = properties_.find(id);
    // Null means removal, and an unknown id is then ignored.
    if (!property)
    {
        if (found == properties_.end())
            return;
        properties_.erase(found);
        ids_.erase(std::find(ids_.begin(), ids_.end(), id));
        return;
    }
    if (found != properties_.end())
    {
        // Replacing keeps the id's place: after adding a, b, setting a still lists a, b.
        found->second = std::move(property);
        return;
    }
    properties_.emplace(id, std::move(property));
    ids_.push_back(id);
}

void Simple_property_container::add_property(std::string id, std::unique_ptr<Property> property)
{
    add_property(std::move(id), std::shared_ptr<Property>(std::move(property)));
}

void Simple_property_container::set_property(const std::string& id, std::unique_ptr<Property> property)
{
    set_property(id, std::shared_ptr<Property>(std::move(property)));
}

std::vector<std::string> Simple_property_container::get_property_ids() const
{
    return ids_;
}

std::shared_ptr<Property> Simple_property_container::get_property(const std::string& id)
{
    auto property = find_property(id);
    if (!property)
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return property;
}

std::shared_ptr<const Property> Simple_property_container::get_property(const std::string& id) const
{
    // The cast only selects the non-const overload, which modifies nothing.
    return const_cast<Simple_property_container*>(this)->get_property(id);
}

std::shared_ptr<Property> Simple_property_container::find_property(const std::string& id)
{
    const auto found = properties_.find(id);
    return found == properties_.end() ? nullptr : found->second;
}

std::shared_ptr<const Property> Simple_property_container::find_property(const std::string& id) const
{
    return const_cast<Simple_property_container*>(this)->find_property(id);
}

} // namespace keldo::cmp
