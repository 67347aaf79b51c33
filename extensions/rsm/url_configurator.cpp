#include "url_configurator.h"

#include "resource_manager_runnable.h"

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"
#include "keldo/message_text.h"
#include "keldo/util/uri_parser.h"

#include <variant>

namespace keldo::xtn::rsm
{

namespace
{

using keldo::rsm::Resource_flag;
using keldo::rsm::Resource_query;

const std::string log_prefix = "URL configurator";

std::string container_line(const cmp::Property_container_identity& container, const std::string& message)
{
    return log_prefix + ": " + container.label() + ": " + message;
}

} // namespace

Url_configurator::Url_configurator(std::shared_ptr<keldo::rsm::Resource_manager> manager,
                                   const boost::property_tree::ptree& settings)
    : manager_(keldo::rsm::checked_manager(std::move(manager)))
{
    const auto configurators = settings.get_child_optional("configurators");
    if (!configurators)
        return;
    for (const auto& [unused, configurator] : *configurators)
    {
        const auto id = configurator.get_optional<std::string>("id");
        if (!id || *id != name())
            continue;
        const auto types = configurator.get_child_optional("property_containers");
        if (!types)
            continue;
        for (const auto& [unused_key, type] : *types)
        {
            const auto type_id = type.get_optional<std::string>("type_id");
            const auto flag_texts = type.get_child_optional("flags");
            if (!type_id || !flag_texts)
                continue;
            std::int32_t flags = 0;
            for (const auto& [unused_flag, flag] : *flag_texts)
            {
                const std::string& text = flag.data();
                if (keldo::rsm::resource_flag_info().contains_storage_text(text))
                    flags |= keldo::rsm::resource_flag_info().value_from_storage_string(text);
                else
                    KELDO_LOG(Warning,
                              format("Ignoring unrecognized resource flag '%s' in resource manager extension "
                                     "settings of configurator '%s' for property container type '%s'.",
                                     text, name(), *type_id)
                                  .str());
            }
            container_types_.insert_or_assign(*type_id, Container_type_settings{flags, type});
        }
    }
}

std::string Url_configurator::name() const
{
    return "keldo::xtn::rsm::Url_configurator";
}

cmp::prop::Url_property_group Url_configurator::make_group(const Container_type_settings& type) const
{
    cmp::prop::Url_property_group group(lyr::msg::system_v2::list_network_interfaces());
    // A text that is no boolean throws the property tree's conversion error.
    group.set_network_interface_enabled(type.settings.get<bool>("use_network_interface", true));
    group.set_port_automatic_support((type.flags & Resource_flag::create) != 0);
    return group;
}

std::optional<Resource_query> Url_configurator::url_query(const cmp::Property_container_identity& container,
                                                          const cmp::prop::Url_property_group& group,
                                                          std::int32_t flags) const
{
    const std::string port = std::to_string(group.port());
    Resource_query query;
    query.originator_id = container.instance_id();
    query.resource_id = "//" + group.host() + ":" + port;
    query.flags = flags | Resource_flag::type_url;
    const util::Uri_parser parsed(query.resource_id);
    if (parsed.host() != group.host() || parsed.port() != port)
    {
        KELDO_LOG(Error, container_line(container, format("Invalid hostname '%s'.", group.host()).str()));
        return std::nullopt;
    }
    return query;
}

bool Url_configurator::claim(const cmp::Property_container_identity& container,
                             const cmp::prop::Url_property_group& group, std::int32_t flags)
{
    auto query = url_query(container, group, flags);
    if (!query)
        return false;
    manager_->query(*query);
    keldo::rsm::log_query_result(log_prefix, cmp::Configuration_type::Claim, container, *query);
    return query->succeeded;
}

std::optional<std::uint32_t>
Url_configurator::auto_configure(const cmp::Property_container_identity& container,
                                 const cmp::prop::Url_property_group& group, std::int32_t flags)
{
    auto query = url_query(container, group, flags | Resource_flag::auto_configure);
    if (!query)
        return std::nullopt;
    manager_->query(*query);
    keldo::rsm::log_query_result(log_prefix, cmp::Configuration_type::Configure, container, *query);
    if (!query->succeeded)
        return std::nullopt;
    return keldo::rsm::Url_resource_type::port_of(query->resource_id);
}

bool Url_configurator::release(const cmp::Property_container_identity& container,
                               const cmp::prop::Url_property_group& group, std::int32_t flags)
{
    auto query = url_query(container, group, flags | Resource_flag::release);
    if (!query)
        return false;
    manager_->query(*query);
    keldo::rsm::log_query_result(log_prefix, cmp::Configuration_type::Release, container, *query);
    return query->succeeded;
}

void Url_configurator::write_port(cmp::Property_access& access, cmp::prop::Url_property_group& group,
                                  std::uint32_t port)
{
    const auto property = access.get_property("port");
    property->set_value(cmp::Property_value(port));
    group.set_port(std::get<std::uint32_t>(property->get_value()));
}

void Url_configurator::set_configurator(cmp::Property_access& access, cmp::prop::Url_property_group& group,
                                        const std::optional<std::string>& name)
{
    access.get_property("port")->update_value_attributes([&](cmp::Property_attributes& attributes)
                                                         { cmp::set_configurator(attributes, name); });
    group.set_port_configurator(name);
}

void Url_configurator::configure(cmp::Configuration_type type, const cmp::Property_container_entry& entry,
                                 cmp::Property_container& container)
{
    const auto& identity = entry.identity;
    const auto configured = container_types_.find(identity.type_name());
    if (configured == container_types_.end())
    {
        const cmp::prop::Url_property_group defaults(lyr::msg::system_v2::list_network_interfaces());
        if (defaults.has_properties(container))
            KELDO_LOG(Warning,
                      container_line(identity, "Ignoring the URL properties because the container type "
                                               "is not configured in the settings of the extension."));
        return;
    }
    const Container_type_settings& settings = configured->second;
    auto group = make_group(settings);
    if (!group.has_properties(container))
    {
        KELDO_LOG(Error,
                  container_line(identity, "URL properties are absent in a container of a type that is "
                                           "configured in the settings of the extension."));
        return;
    }
    group.read(container);
    const bool automatic = (settings.flags & Resource_flag::create) && group.port_automatic();
    const auto& configurator = group.port_configurator();
    switch (type)
    {
    case cmp::Configuration_type::Claim:
        if ((automatic || configurator) && configurator != name())
            return;
        if (claim(identity, group, settings.flags))
            set_configurator(container, group, name());
        return;
    case cmp::Configuration_type::Configure:
        if (!automatic || configurator)
            return;
        if (const auto port = auto_configure(identity, group, settings.flags))
        {
            write_port(container, group, *port);
            set_configurator(container, group, name());
        }
        return;
    case cmp::Configuration_type::Release:
        if (configurator == name())
            release(identity, group, settings.flags);
        return;
    }
}

bool Url_configurator::reclaim(const cmp::Requested_properties& properties,
                               const cmp::Property_container_entry& entry, cmp::Property_access& access)
{
    const auto& identity = entry.identity;
    const auto configured = container_types_.find(identity.type_name());
    if (configured == container_types_.end())
    {
        KELDO_LOG(Error,
                  container_line(identity, "Unable to reclaim the URL properties because the container "
                                           "type is not configured in the settings of the extension."));
        return false;
    }
    if (properties.empty() || !properties.front().second)
        return false;
    const Container_type_settings& settings = configured->second;
    auto group = make_group(settings);
    group.read(access);
    if (!release(identity, group, settings.flags))
        return false;
    const auto& [key, changed] = properties.front();
    const auto property = access.get_property(key);
    property->set_values(changed->get_values());
    property->set_value_attributes(changed->get_value_attributes());
    group.read(access);
    set_configurator(access, group, std::nullopt);
    if ((settings.flags & Resource_flag::create) && group.port_automatic())
    {
        const auto port = auto_configure(identity, group, settings.flags);
        if (!port)
            return false;
        write_port(access, group, *port);
    }
    else if (!claim(identity, group, settings.flags))
        return false;
    set_configurator(access, group, name());
    return true;
}

} // namespace keldo::xtn::rsm
