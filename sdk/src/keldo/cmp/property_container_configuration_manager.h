// Holds the extensions' configurators of shared resources and applies them to
// the property containers of a pipeline's components and of extension
// runnables: claims first, then automatic configuration, and release at the end.
#pragma once

#include "keldo/cmp/property_container_configurator.h"
#include "keldo/reader_writer_safe.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::cmp::msg
{
class Rpc_call;
}

namespace keldo::cmp
{

// Every operation expects the caller to hold the exclusive access of the
// manager's guard (Property_container_configuration_manager_safe).
class Property_container_configuration_manager
{
  public:
    using Configurators = std::unordered_map<std::string, std::shared_ptr<Property_container_configurator>>;

    // Empty; the extensions' configurators are added by the extension side
    // (keldo/xtn/man/extension_components.h).
    Property_container_configuration_manager() = default;

    // A null configurator throws keldo::Invalid_pointer, a name already
    // present keldo::cntr::Map_insertion_failure.
    void add_configurator(std::shared_ptr<Property_container_configurator> configurator);
    const Configurators& configurators() const { return configurators_; }

    // Every configurator configures the entry; one that throws is logged and
    // the others still run.
    void apply(Configuration_type type, const Property_container_entry& entry);
    // Claims of all entries precede the first automatic configuration.
    void claim_and_configure(const Property_container_entries& entries);
    void release(const Property_container_entries& entries);
    // False, logged, when no configurator has that name or it throws.
    bool reclaim(const std::string& configurator_name, const Requested_properties& properties,
                 const Property_container_entry& entry, Property_access& access);

  private:
    Configurators configurators_;
};

using Property_container_configuration_manager_safe =
    Reader_writer_safe<Property_container_configuration_manager>;

// The claim on the resources of a set of containers: claimed and configured
// when it is made, released when it ends.
class Property_container_claim
{
  public:
    // A null manager throws keldo::Invalid_pointer.
    Property_container_claim(std::shared_ptr<Property_container_configuration_manager_safe> manager,
                             Property_container_entries entries);
    ~Property_container_claim();
    Property_container_claim(const Property_container_claim&) = delete;
    Property_container_claim& operator=(const Property_container_claim&) = delete;

    const Property_container_entries& entries() const { return entries_; }

  private:
    std::shared_ptr<Property_container_configuration_manager_safe> manager_;
    Property_container_entries entries_;
};

// What a component that lets RPC "set" change configurable properties holds:
// the manager and the component's own entry.
class Rpc_property_reclaimer
{
  public:
    // A null manager throws keldo::Invalid_pointer.
    Rpc_property_reclaimer(std::shared_ptr<Property_container_configuration_manager_safe> manager,
                           Property_container_entry entry);

    // Reclaims under the manager's exclusive access; a refusal is reported
    // through the call after the access has ended, naming the properties.
    bool reclaim_for_rpc(const std::string& configurator_name, const Requested_properties& properties,
                         Property_access& access, const msg::Rpc_call& call);

  private:
    std::shared_ptr<Property_container_configuration_manager_safe> manager_;
    Property_container_entry entry_;
};

} // namespace keldo::cmp
