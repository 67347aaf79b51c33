/*
 * Claims, chooses and releases the stream indices that a container's properties hold as
 * comma-separated lists, by way of prefixed-number queries to the resource manager. configure runs
 * over the properties of a container for one of three operations, and reclaim swaps the value of a
 * single property. Both work through claim_list, auto_configure_list and release_list, which send
 * one query per index and log its result. A list is taken as a whole or not at all: when one index
 * fails, those taken before it are released. The configurator name in the value attributes marks a
 * property whose indices were taken here, and later operations go by that mark.
 */
#include "stream_index_configurator.h"

#include "resource_manager_runnable.h"

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <variant>

namespace keldo::xtn::rsm
{

namespace
{

using keldo::rsm::Resource_flag;
using keldo::rsm::Resource_query;

const std::string prefix = "stream_index";
const std::string log_prefix = "Stream index configurator";
// Without create, claims of the same index do not exclude each other, which is why claim_index
// looks for other users and warns about them.
constexpr std::int32_t index_flags = Resource_flag::type_prefixed_number | Resource_flag::write;

// Looks at the attributes of the property itself, not at those of its value, and only at the first
// entry of the configuration type.
bool is_stream_index_property(const cmp::Property& property)
{
    const auto& attributes = property.attributes();
    const auto found = attributes.find(cmp::configuration_type_attribute_key());
    return found != attributes.end() && !found->second.empty() && found->second.front() == "stream_index";
}

// An attribute that is present but has no entries counts the same as a missing one.
std::optional<std::string> configurator_of(const cmp::Property& property)
{
    const auto attributes = property.get_value_attributes();
    const auto found = attributes.find(cmp::configurator_attribute_key());
    if (found == attributes.end() || found->second.empty())
        return std::nullopt;
    return found->second.front();
}

// A property without values throws std::out_of_range, one whose value is no
// text std::bad_variant_access.
std::vector<std::string> read_list(const cmp::Property& property)
{
    const auto values = property.get_values();
    // The whole list is one text in the first value: "3,4" gives the two indices "3" and "4".
    return cmp::prop::split_comma_list(std::get<std::string>(values.at(0)));
}

// The counterpart of read_list: "3" and "4" become "3,4", and an empty list becomes an empty text.
void write_list(cmp::Property& property, const std::vector<std::string>& list)
{
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i)
        text += (i ? "," : "") + list[i];
    property.set_value(cmp::Property_value(std::move(text)));
}

void set_configurator(cmp::Property& property, const std::optional<std::string>& name)
{
    property.update_value_attributes([&](cmp::Property_attributes& attributes)
                                     { cmp::set_configurator(attributes, name); });
}

} // namespace

Stream_index_configurator::Stream_index_configurator(std::shared_ptr<keldo::rsm::Resource_manager> manager)
    : manager_(keldo::rsm::checked_manager(std::move(manager)))
{
    // Starts the range at 1, so index 0 is neither chosen nor accepted in a claim. The range
    // belongs to the manager and replaces one set earlier for this prefix.
    manager_->prefixed_number_type().set_number_range(
        prefix, 1, keldo::rsm::Prefixed_number_resource_type::full_number_range().maximum());
}

std::string Stream_index_configurator::name() const
{
    return "keldo::xtn::rsm::Stream_index_configurator";
}

bool Stream_index_configurator::check(const Subject& subject, const std::string& index) const
{
    const auto number = keldo::rsm::Url_resource_type::port_of("//" + prefix + ":" + index);
    // Turning the number back into text rejects other spellings: "007" reads as 7, and "7" differs
    // from "007". Text in the index that the URI parser would not count as part of the port is
    // caught the same way. The failure is logged here, so callers need not report it.
    if (number && std::to_string(*number) == index)
        return true;
    KELDO_LOG(Error, log_prefix + ": " + subject.container.label() + ", property '" + subject.key +
                         "': " + format("Invalid stream index '%s'.", index).str());
    return false;
}

Resource_query Stream_index_configurator::index_query(const Subject& subject, const std::string& index,
                                                      std::int32_t extra_flags) const
{
    Resource_query query;
    // The originator is the container and not the property, so properties of one container count
    // as the same user.
    query.originator_id = subject.container.instance_id();
    query.resource_id = "//" + prefix + ":" + index;
    query.flags = index_flags | extra_flags;
    return query;
}

bool Stream_index_configurator::claim_index(const Subject& subject, const std::string& index)
{
    if (!check(subject, index))
        return false;
    Resource_query query = index_query(subject, index, 0);
    manager_->query(query);
    keldo::rsm::log_query_result(log_prefix, cmp::Configuration_type::Claim, subject.container, subject.key,
                                 query);
    if (!query.succeeded)
        return false;
    // The query has rewritten the ID to its canonical form, which is the one looked up here. The
    // uses include the one just registered, hence the comparison with the container's own ID.
    // Sharing an index only gives a warning; the claim stands.
    for (const auto& use : manager_->get_resource(query.resource_id))
        if (use.originator_id != subject.container.instance_id())
            KELDO_LOG(
                Warning,
                log_prefix + ": " + subject.container.label() + ", property '" + subject.key + "': " +
                    format("Stream index '%s' is also claimed by '%s'.", index, use.originator_id).str());
    return true;
}

bool Stream_index_configurator::claim_list(const Subject& subject, const Index_list& list)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!claim_index(subject, list[i]))
        {
            // Passes i as the count, so only the indices already claimed are given back: for
            // "3,4,x" the check of "x" fails, and 3 and 4 are released.
            release_list(subject, list, i);
            return false;
        }
    return true;
}

bool Stream_index_configurator::release_list(const Subject& subject, const Index_list& list,
                                             std::size_t count)
{
    // One failure does not end the loop; the remaining indices are still released and the result
    // only reports that something failed.
    bool all = true;
    for (std::size_t i = 0; i < count && i < list.size(); ++i)
    {
        if (!check(subject, list[i]))
        {
            all = false;
            continue;
        }
        Resource_query query = index_query(subject, list[i], Resource_flag::release);
        manager_->query(query);
        keldo::rsm::log_query_result(log_prefix, cmp::Configuration_type::Release, subject.container,
                                     subject.key, query);
        all = all && query.succeeded;
    }
    return all;
}

// Replaces each index by the one chosen for it. The old number has to be valid but does not steer
// the choice. Each choice is claimed before the next search, so entries differ: with nothing
// claimed yet, "1,1" becomes "1,2". After a failure the list may be partly rewritten, so callers
// store it only on success.
bool Stream_index_configurator::auto_configure_list(const Subject& subject, Index_list& list)
{
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        if (!check(subject, list[i]))
        {
            release_list(subject, list, i);
            return false;
        }
        Resource_query query = index_query(subject, list[i], Resource_flag::auto_configure);
        manager_->query(query);
        keldo::rsm::log_query_result(log_prefix, cmp::Configuration_type::Configure, subject.container,
                                     subject.key, query);
        const auto number = keldo::rsm::Url_resource_type::port_of(query.resource_id);
        if (!query.succeeded || !number)
        {
            // The entries before i already hold the chosen numbers, so this releases what was
            // really claimed.
            release_list(subject, list, i);
            return false;
        }
        list[i] = std::to_string(*number);
    }
    return true;
}

void Stream_index_configurator::configure(cmp::Configuration_type type,
                                          const cmp::Property_container_entry& entry,
                                          cmp::Property_container& container)
{
    for (const auto& key : container.get_property_ids())
    {
        const auto property = container.get_property(key);
        if (!is_stream_index_property(*property))
            continue;
        const Subject subject{entry.identity, key};
        const bool automatic = cmp::is_automatic(property->get_value_attributes());
        const auto configurator = configurator_of(*property);
        switch (type)
        {
        case cmp::Configuration_type::Claim:
            // Goes on for a fixed value without a configurator and for any value marked with this
            // name. An automatic value without a mark is left to Configure, and one marked by
            // another configurator is left alone.
            if ((automatic || configurator) && configurator != name())
                break;
            if (claim_list(subject, read_list(*property)))
                set_configurator(*property, name());
            break;
        case cmp::Configuration_type::Configure:
            // A value that already has a configurator keeps its indices; only unmarked automatic
            // ones get new numbers.
            if (automatic && !configurator)
            {
                auto list = read_list(*property);
                if (auto_configure_list(subject, list))
                {
                    write_list(*property, list);
                    set_configurator(*property, name());
                }
            }
            break;
        case cmp::Configuration_type::Release:
            // The value and its mark stay on the property, so a later Claim takes the same indices
            // again.
            if (configurator == name())
            {
                const auto list = read_list(*property);
                release_list(subject, list, list.size());
            }
            break;
        }
    }
}

bool Stream_index_configurator::reclaim(const cmp::Requested_properties& properties,
                                        const cmp::Property_container_entry& entry,
                                        cmp::Property_access& access)
{
    // Only the first requested property is handled; without one, or without its new state, nothing
    // is touched.
    if (properties.empty() || !properties.front().second)
        return false;
    const auto& [key, changed] = properties.front();
    const auto property = access.find_property(key);
    if (!property)
        return false;
    const Subject subject{entry.identity, key};
    // Read before the new values are set, because the indices to release are known only from the
    // old value.
    const auto old_list = read_list(*property);
    if (!release_list(subject, old_list, old_list.size()))
        return false;
    property->set_values(changed->get_values());
    property->set_value_attributes(changed->get_value_attributes());
    // The copied attributes may name a configurator. Resetting it first keeps a failed claim from
    // leaving the property marked as held; the name is set again only at the end.
    set_configurator(*property, std::nullopt);
    auto list = read_list(*property);
    // Decided by the new attributes just copied, so a change between fixed and automatic takes
    // effect here.
    if (!cmp::is_automatic(property->get_value_attributes()))
    {
        if (!claim_list(subject, list))
            return false;
    }
    else
    {
        if (!auto_configure_list(subject, list))
            return false;
        // Only the automatic path can change the numbers, so only it writes the list back.
        write_list(*property, list);
    }
    set_configurator(*property, name());
    return true;
}

} // namespace keldo::xtn::rsm
