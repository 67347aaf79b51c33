#include "keldo/cmp/prop/url_property_group.h"

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/log/logger.h"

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

// The last IPv4 address of the interface of that name, or the empty text.
std::string interface_address(const std::vector<Url_property_group::Network_interface>& interfaces,
                              const std::string& name)
{
    std::string address;
    for (const auto& interface : interfaces)
        if (interface.display_name() == name)
            for (const auto& entry : interface.addresses())
                if (entry.has_ip4() && !entry.ip4().empty())
                    address = entry.ip4();
    return address;
}

void create_network_interface_property(Property_owner& owner,
                                       const std::vector<Url_property_group::Network_interface>& interfaces)
{
    Text_property_definition_record::Choices choices{{"select", "select", "select"}};
    // One choice per interface (its value is the interface's name), shown with
    // the address that a selection takes: the interface's last IPv4 address.
    std::set<std::string> named;
    for (const auto& interface : interfaces)
    {
        const std::string& name = interface.display_name();
        const std::string address = interface_address(interfaces, name);
        if (name.empty() || address.empty() || !named.insert(name).second)
            continue;
        choices.push_back({name, Message_text(name, false), format("%s/%s", name, address)});
    }
    Text_property_definition_record record(
        "network_interface", "Network Interface",
        "Network Interface, if `selected` then the host/ip will be obtained from this interface.",
        std::nullopt, std::string("select"), std::move(choices));
    owner.add_property(record.id(), record.create_property());
}

} // namespace

Url_property_group::Url_property_group(std::vector<Network_interface> interfaces)
    : interfaces_(std::move(interfaces)), host_texts_{"Host",
                                                      "Input for the hostname or IP address to connect to."},
      port_texts_{"Port", "The port number to connect to."},
      path_texts_{"Path", "Path to a specific page or file within the connected domain."}
{
    for (const auto& interface : interfaces_)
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
            create_network_interface_property(owner, interfaces_);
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
           (!network_interface_enabled_ || has("network_interface"));
}

void Url_property_group::read(const Property_access& properties)
{
    std::string selected;
    if (network_interface_enabled_)
    {
        const std::string name = read_string(properties, "network_interface");
        if (!name.empty())
            selected = interface_address(interfaces_, name);
    }
    if (!selected.empty())
        host_ = selected;
    else
    {
        host_ = read_string(properties, "host_override");
        if (host_.empty() && !host_choices_.empty())
            host_ = read_string(properties, "host");
    }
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
