#include "keldo/cmp/prop/url_property_group.h"

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <set>

namespace keldo::cmp::prop
{

namespace
{

// The first text of a stored value, or the empty text.
const std::string& first_text(const Property_stored_values& stored)
{
    static const std::string empty;
    return stored.values.empty() ? empty : stored.values.front();
}

// The first text of the "configurator" attribute, when it has one.
std::optional<std::string> configurator_of(const Property_attributes& value_attributes)
{
    const auto found = value_attributes.find(configurator_attribute_key());
    if (found == value_attributes.end() || found->second.empty())
        return std::nullopt;
    return found->second.front();
}

} // namespace

Url_property_group::Url_property_group(std::vector<Network_interface> interfaces)
    : network_interface_selection_(std::move(interfaces)),
      host_texts_{"Host", "Input for the hostname or IP address to connect to."},
      port_texts_{"Port", "The port number to connect to."},
      path_texts_{"Path", "Path to a specific page or file within the connected domain."}
{
    for (const auto& interface : network_interface_selection_.interfaces())
        for (const auto& entry : interface.addresses())
            if (entry.has_ip4() && !entry.ip4().empty() && entry.is_active())
                host_choices_.emplace_back(interface.display_name(), entry.ip4());
}

void Url_property_group::create_properties(Property_owner& owner) const
{
    if (network_interface_enabled_)
    {
        try
        {
            network_interface_selection_.create_properties(owner);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error,
                      format("Could not create network_interface component properties: %s", e.what()).str());
        }
    }
    if (host_choices_.empty())
        owner.add_property("host_override",
                           make_text_property(host_texts_.display_name, host_texts_.description, host_));
    else
    {
        Text_property_definition_record::Choices choices;
        std::set<std::string> listed;
        for (const auto& [name, address] : host_choices_)
            if (listed.insert(address).second)
                choices.push_back({address, Message_text(address, false), Message_text(name, false)});
        Text_property_definition_record host("host", host_texts_.display_name, host_texts_.description,
                                             std::nullopt, host_choices_.front().second, std::move(choices));
        owner.add_property(host.id(), host.create_property());
        owner.add_property("host_override",
                           make_text_property(format("%s %s", host_texts_.display_name.str(), "Override"),
                                              host_texts_.description, host_));
    }
    Unsigned_property_definition_record port("port", port_texts_.display_name, port_texts_.description,
                                             std::nullopt, port_);
    set_attribute(port.attributes(), configuration_type_attribute_key(), "port");
    if (port_automatic_support_)
    {
        port.attributes()[automatic_support_attribute_key()];
        set_automatic(port.value_attributes(), port_automatic_);
    }
    owner.add_property(port.id(), port.create_property());
    owner.add_property("path", make_text_property(path_texts_.display_name, path_texts_.description, path_));
}

void Url_property_group::read_initial_values(const Property_id_to_value_map& values)
{
    if (const auto host = values.find("host"); host != values.end())
        host_ = first_text(host->second);
    if (const auto host_override = values.find("host_override"); host_override != values.end())
        if (const std::string& text = first_text(host_override->second); !text.empty())
            host_ = text;
    if (const auto port = values.find("port"); port != values.end())
    {
        const std::string& text = first_text(port->second);
        // A negative number would wrap to a port near 2^32.
        const std::int32_t number = int_from_storage_string(text);
        if (!text.empty() && text.front() == '-')
            throw Bad_property_value_storage_string(
                text, property_value_type_display_text(property_value_type::Unsigned_int));
        port_ = static_cast<std::uint32_t>(number);
        if (port_automatic_support_)
            port_automatic_ = is_automatic(port->second.value_attributes);
        port_configurator_ = configurator_of(port->second.value_attributes);
    }
}

bool Url_property_group::has_properties(const Property_access& properties) const
{
    const auto has = [&](const char* id) { return properties.find_property(id) != nullptr; };
    return (has("host") || has("host_override")) && has("port") && has("path") &&
           (!network_interface_enabled_ || has(network_interface_property_id().c_str()));
}

void Url_property_group::read_host(const Property_access& properties)
{
    if (network_interface_enabled_)
    {
        network_interface_selection_.read(properties);
        if (const auto& selected = network_interface_selection_.selected())
        {
            host_ = selected->second;
            return;
        }
    }
    host_ = read_string(properties, "host_override");
    if (host_.empty() && !host_choices_.empty())
        host_ = read_string(properties, "host");
}

void Url_property_group::read(const Property_access& properties)
{
    read_host(properties);
    const auto port = properties.get_property("port");
    port_ = value_as_unsigned(*port);
    if (has_automatic_support(port->attributes()) != port_automatic_support_)
        throw Automatic_support_mismatch();
    const Property_attributes value_attributes = port->get_value_attributes();
    if (port_automatic_support_)
        port_automatic_ = is_automatic(value_attributes);
    port_configurator_ = configurator_of(value_attributes);
    path_ = read_string(properties, "path");
}

bool Url_property_group::set_from_rpc(Property_access& properties,
                                      const keldo::pb::controlmessages::v1::RPCRequest& request,
                                      const msg::Rpc_call& call, Rpc_property_reclaimer* reclaimer)
{
    if (request.args_size() < 1)
        return false;
    const std::string& id = request.args(0);
    if (id == "port")
    {
        Unsigned_property_definition_record port(id, "Port", "", std::nullopt, port_);
        port.set_from_rpc(properties, request, call, reclaimer);
        if (port.value())
            port_ = *port.value();
        return true;
    }
    const bool host_part = id == "host" || id == "host_override" || id == network_interface_property_id();
    if (!host_part && id != "path")
        return false;
    const auto property = properties.find_property(id);
    if (!property)
        return true;
    Text_property_definition_record text(id, "", "", std::nullopt, value_as_string(*property));
    text.set_from_rpc(properties, request, call, reclaimer);
    if (id == "path")
        path_ = text.value().value_or(path_);
    else if (id != network_interface_property_id() || network_interface_enabled_)
        read_host(properties);
    return true;
}

std::string Url_property_group::url_text() const
{
    std::string text = host_;
    if (port_ != 0)
        text += ":" + std::to_string(port_);
    if (!path_.empty())
        text += "/" + path_;
    return text;
}

} // namespace keldo::cmp::prop
