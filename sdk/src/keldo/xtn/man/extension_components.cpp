/*
 * Turns what the loaded extensions offer into entries of the component model. Factories are first
 * collected from the extensions and then handed to the component manager, whose creators call back
 * into them; configurators are gathered in a separate pass into one newly made manager. Both
 * passes go through the extensions in list order and log a faulty offer at Error before moving on,
 * so such an extension does not cost the others their place.
 */
#include "keldo/xtn/man/extension_components.h"

#include "keldo/log/logger.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/cap/cmp/extension_with_property_container_configurator_factory.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension.h"
#include "keldo/xtn/man/capability_managers.h"

namespace keldo::xtn::man
{

namespace
{
void log_extension_component_manager(const std::string& text)
{
    KELDO_LOG(Error, log::join_with_colon("Extension component manager", text));
}

// The configuration manager's building logs under a name of its own.
const std::string builder_log_name = "Property container configurator manager";

void log_builder_error(const std::string& text)
{
    KELDO_LOG(Error, log::join_with_colon(builder_log_name, text));
}
} // namespace

std::vector<std::shared_ptr<cap::cmp::Extension_component_factory>>
get_extension_component_factories(const std::vector<std::shared_ptr<Extension>>& extensions)
{
    std::vector<std::shared_ptr<cap::cmp::Extension_component_factory>> factories;
    for (const auto& extension : extensions)
    {
        if (!extension || !extension->has_capability(cap::names::component_factory()))
            continue;
        // Listing the capability is only the extension's own claim; the cast checks that the
        // object really has the interface, and a null result is logged and skipped rather than
        // dereferenced.
        auto* capability = dynamic_cast<cap::cmp::Extension_with_component_factory*>(extension.get());
        if (!capability)
        {
            log_extension_component_manager(format("Unable to get capability '%s' from extension '%s'.",
                                                   cap::names::component_factory(), extension->name())
                                                .str());
            continue;
        }
        auto factory = capability->component_factory();
        if (!factory)
        {
            log_extension_component_manager(
                format("Unable to get valid component factory from extension '%s'.", extension->name())
                    .str());
            continue;
        }
        factories.push_back(std::move(factory));
    }
    return factories;
}

void register_extension_components(
    const std::vector<std::shared_ptr<cap::cmp::Extension_component_factory>>& factories,
    keldo::cmp::man::Component_manager& manager)
{
    for (const auto& factory : factories)
    {
        for (const keldo::cmp::Component_info& info : factory->component_infos())
        {
            // The creator keeps its own share of the factory and its own copy of the type name,
            // because it may be called long after the loop's references to both have ended.
            manager.register_component(info, [factory, type_id = info.type_name()](
                                                 const keldo::cmp::Property_id_to_value_map* values)
                                       { return factory->create_component(type_id, values); });
        }
    }
}

std::shared_ptr<keldo::cmp::Property_container_configuration_manager_safe>
make_property_container_configuration_manager(const std::vector<std::shared_ptr<Extension>>& extensions)
{
    auto manager = std::make_shared<keldo::cmp::Property_container_configuration_manager_safe>(std::in_place);
    {
        // The write access lives only in this inner block, so it is given up before the manager is
        // returned to its first user.
        auto access = manager->write();
        using Factory_capability = cap::cmp::Extension_with_property_container_configurator_factory;
        const auto views = collect_capability<Factory_capability>(
            extensions, cap::names::property_container_configurator_factory(), builder_log_name);
        for (const auto& view : views)
        {
            const auto factory = view.capability->property_container_configurator_factory();
            if (!factory)
            {
                log_builder_error(
                    format("Unable to get valid property container configurator factory from extension '%s'.",
                           view.extension->name())
                        .text);
                continue;
            }
            for (auto& configurator : factory->create_configurators())
            {
                if (!configurator)
                {
                    log_builder_error("Invalid property container configurator.");
                    // A null configurator costs only itself; the factory's remaining ones are
                    // still added.
                    continue;
                }
                // Nothing here catches an exception from this call, so a refused configurator ends
                // the whole build and no manager is returned.
                access->add_configurator(std::move(configurator));
            }
        }
    }
    return manager;
}

} // namespace keldo::xtn::man
