/*
 * Forwards every container call to the inner Simple_property_container through read or write, and
 * hands write an event that describes the change.
 */
#include "keldo/cmp/property_container_subject.h"

namespace keldo::cmp
{

// Subject is the first base class, so it is already constructed when the mixin receives a
// reference to it.
Property_container_subject::Property_container_subject()
    : keldo::Subject_mixin<Property_owner_change_signal>(static_cast<const Subject&>(*this))
{
}

void Property_container_subject::add_property(std::string id, std::shared_ptr<Property> property)
{
    // The event must copy the id before the lambda runs, because the lambda moves it into the
    // container.
    Property_owner_change_event event{Property_owner_change_event::added, id};
    write(std::move(event), [&] { simple_.add_property(std::move(id), std::move(property)); });
}

void Property_container_subject::set_property(const std::string& id, std::shared_ptr<Property> property)
{
    write(Property_owner_change_event{Property_owner_change_event::set, id},
          [&] { simple_.set_property(id, std::move(property)); });
}

std::vector<std::string> Property_container_subject::get_property_ids() const
{
    return read([&] { return simple_.get_property_ids(); });
}

// The lock covers only the lookup. The shared pointer keeps the property alive for the caller even
// if it is replaced or removed afterwards.
std::shared_ptr<Property> Property_container_subject::get_property(const std::string& id)
{
    return read([&] { return simple_.get_property(id); });
}

std::shared_ptr<const Property> Property_container_subject::get_property(const std::string& id) const
{
    return read([&] { return std::as_const(simple_).get_property(id); });
}

std::shared_ptr<Property> Property_container_subject::find_property(const std::string& id)
{
    return read([&] { return simple_.find_property(id); });
}

std::shared_ptr<const Property> Property_container_subject::find_property(const std::string& id) const
{
    return read([&] { return std::as_const(simple_).find_property(id); });
}

} // namespace keldo::cmp
