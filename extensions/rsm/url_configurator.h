// Registers the endpoints of the components' URL property groups as URL
// resources, for the component types and with the flags that the
// extension's settings list, and chooses free ports for automatic ports.
#pragma once

#include "resource_manager.h"

#include "keldo/cmp/prop/url_property_group.h"
#include "keldo/cmp/property_container_configurator.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace keldo::xtn::rsm
{

class Url_configurator final : public cmp::Property_container_configurator
{
  public:
    struct Container_type_settings
    {
        std::int32_t flags = 0;
        // The type's own settings entry ("use_network_interface").
        boost::property_tree::ptree settings;
    };

    // A null manager throws keldo::Invalid_pointer. Reads the entries of
    // "configurators" whose "id" is this configurator's name.
    Url_configurator(std::shared_ptr<keldo::rsm::Resource_manager> manager,
                     const boost::property_tree::ptree& settings);

    // "keldo::xtn::rsm::Url_configurator"
    std::string name() const override;
    void configure(cmp::Configuration_type type, const cmp::Property_container_entry& entry,
                   cmp::Property_container& container) override;
    // False, with an Error line, for a type that the settings do not list.
    bool reclaim(const cmp::Requested_properties& properties, const cmp::Property_container_entry& entry,
                 cmp::Property_access& access) override;

    const std::map<std::string, Container_type_settings>& container_types() const { return container_types_; }

  private:
    // The group a configured type's containers carry.
    cmp::prop::Url_property_group make_group(const Container_type_settings& type) const;
    // Nothing, after an Error line, for a host that is no plain host text.
    std::optional<keldo::rsm::Resource_query> url_query(const cmp::Property_container_identity& container,
                                                        const cmp::prop::Url_property_group& group,
                                                        std::int32_t flags) const;
    bool claim(const cmp::Property_container_identity& container, const cmp::prop::Url_property_group& group,
               std::int32_t flags);
    std::optional<std::uint32_t> auto_configure(const cmp::Property_container_identity& container,
                                                const cmp::prop::Url_property_group& group,
                                                std::int32_t flags);
    bool release(const cmp::Property_container_identity& container,
                 const cmp::prop::Url_property_group& group, std::int32_t flags);
    void write_port(cmp::Property_access& access, cmp::prop::Url_property_group& group, std::uint32_t port);
    void set_configurator(cmp::Property_access& access, cmp::prop::Url_property_group& group,
                          const std::optional<std::string>& name);

    std::shared_ptr<keldo::rsm::Resource_manager> manager_;
    std::map<std::string, Container_type_settings> container_types_;
};

} // namespace keldo::xtn::rsm
