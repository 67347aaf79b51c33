#include "keldo/cmp/pb/man/pipeline_component.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/pb/man/pipeline_secrets.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/exception.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"

#include <algorithm>
#include <set>
#include <string>

namespace keldo::cmp::pb::man
{
namespace
{
const std::string instance_id_key = "instance_id";

std::shared_ptr<cmp::man::Component_manager> component_manager()
{
    auto manager = cmp::man::Component_manager::instance();
    if (!manager)
    {
        throw Invalid_pointer();
    }
    return manager;
}

bool has_stored_values(const proto::PipelineComponentDefinition& definition)
{
    return definition.has_deviceid() && definition.has_discovererid();
}

Property_id_to_value_map stored_values(const proto::PipelineComponentDefinition& definition)
{
    Property_id_to_value_map values;
    values.emplace(instance_id_key, Property_stored_values{{definition.name()}, {}});
    to_property_id_to_value_map(definition.properties(), values);
    return values;
}

// Discovered devices: the plugin's factory sees the values at once.
std::shared_ptr<Component> create_with_values(const proto::PipelineComponentDefinition& definition)
{
    Property_id_to_value_map values = stored_values(definition);
    // The mask a client read for a secret is no value: the factory's default stays.
    if (std::any_of(definition.properties().begin(), definition.properties().end(), holds_secret_mask))
    {
        if (const auto secrets = secret_property_defaults(definition.componenttype()))
            for (const auto& property : definition.properties())
                if (secrets->count(property.key()) != 0 && holds_secret_mask(property))
                    values.erase(property.key());
    }
    return component_manager()->create_component(definition.componenttype(), &values);
}

std::shared_ptr<Component> create_then_apply(const proto::PipelineComponentDefinition& definition)
{
    auto component = component_manager()->create_component(definition.componenttype(), nullptr);
    if (!component)
    {
        return nullptr;
    }
    auto& properties = component->properties();
    set_instance_id(properties, definition.name());

    std::set<std::string> handled = {instance_id_key};
    for (const auto& property : definition.properties())
    {
        if (property.values_size() == 0)
        {
            continue;
        }
        try
        {
            // A resolution given as one text to a component that shows it
            // as width and height (as its discoverer reports it, where the
            // component made without values has the two): both are set.
            if (!properties.find_property(property.key()) && property.values(0).has_stringvalue())
            {
                const auto sizes = prop::set_resolution_as_size(properties, property.key(),
                                                                property.values(0).stringvalue());
                if (!sizes.empty())
                {
                    handled.insert(property.key());
                    handled.insert(sizes.begin(), sizes.end());
                    continue;
                }
            }
            const auto target = properties.get_property(property.key());
            // The mask a client read for a secret is no value: the default stays.
            if (!(target->is_secret() && holds_secret_mask(property)))
                apply_protobuf_property(property, *target);
            handled.insert(property.key());
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Error setting value of property '%s' of component '%s': %s",
                                    log::client_text(property.key()), log::client_text(definition.name()),
                                    log::client_text(e.what())));
            throw Invalid_pipeline_component_definition();
        }
    }
    for (const auto& id : properties.get_property_ids())
    {
        if (handled.count(id) == 0)
        {
            KELDO_LOG(Warning, format("No value found in pipeline for property '%s' of component '%s'.", id,
                                      log::client_text(definition.name())));
        }
    }
    return component;
}

void describe_pipes(const Component_pipes& pipes,
                    google::protobuf::RepeatedPtrField<proto::ComponentPipe>& described)
{
    described.Clear();
    for (const auto& [id, pipe] : pipes)
    {
        auto& entry = *described.Add();
        entry.set_id(id);
        auto& types = *entry.mutable_typeset();
        types.clear_types();
        for (const auto& type_name : pipe.type_set().type_names())
        {
            types.add_types()->set_id(type_name);
        }
        entry.set_name(pipe.display_name().text);
        entry.set_description(pipe.description().text);
    }
}
} // namespace

std::shared_ptr<Component>
create_component_from_definition(const proto::PipelineComponentDefinition& definition)
{
    if (has_stored_values(definition))
    {
        return create_with_values(definition);
    }
    return create_then_apply(definition);
}

void check_base_values(const proto::PipelineComponentDefinition& definition)
{
    if (has_stored_values(definition))
        check_base_property_values(stored_values(definition));
}

void describe_component_info(const Component_info& info, proto::PipelineComponentPlugin& description)
{
    description.set_name(info.type_name());
    description.set_displayname(info.display_name().text);
    description.clear_supportedproperties();
    description.set_image(info.icon());
    description.set_description(info.description().text);
    description.clear_keywords();
    for (const auto& keyword : info.keywords())
    {
        auto& entry = *description.add_keywords();
        entry.set_id(keyword.id());
        entry.set_name(keyword.display_name().text);
    }
    describe_pipes(info.input_pipes(), *description.mutable_inputpipes());
    description.set_isreceiving(description.inputpipes_size() > 0);
    describe_pipes(info.output_pipes(), *description.mutable_outputpipes());
    description.set_issending(description.outputpipes_size() > 0);
}

void describe_component(const Component& component, proto::PipelineComponentPlugin& description)
{
    describe_component_info(component.get_component_info(), description);
    const auto& properties = component.properties();
    for (const auto& id : properties.get_property_ids())
    {
        if (id == instance_id_key)
        {
            continue;
        }
        to_property_definition(id, *properties.get_property(id), *description.add_supportedproperties());
    }
}

} // namespace keldo::cmp::pb::man
