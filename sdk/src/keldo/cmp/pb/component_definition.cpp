#include "keldo/cmp/pb/component_definition.h"

#include "keldo/cmp/pb/property_definition.h"
#include "keldo/cmp/pb/property_protobuf.h"

namespace keldo::cmp::pb
{

std::unique_ptr<proto::PipelineComponentDefinition>
make_component_definition(const std::string& component_type, Property_access& container, std::int32_t id)
{
    auto definition = std::make_unique<proto::PipelineComponentDefinition>();
    definition->set_componenttype(component_type);
    definition->set_id(id);
    write_definition_properties(container, *definition);
    return definition;
}

void write_definition_properties(Property_access& container, proto::PipelineComponentDefinition& definition)
{
    // Clear() keeps the entries allocated; add_properties() hands them out again.
    definition.mutable_properties()->Clear();
    for (const auto& id : container.get_property_ids())
    {
        const auto property = container.get_property(id);
        to_protobuf_property(id, *property, *definition.add_properties(), Secret_values::revealed);
    }
}

void add_supported_properties(const proto::PipelineComponentPlugin& description, Property_owner_new& owner)
{
    visit_property_definitions(description.supportedproperties(),
                               [&](const std::string& id, std::unique_ptr<Property> property)
                               { owner.add_property(id, std::shared_ptr<Property>(std::move(property))); });
}

void apply_definition_values(const proto::PipelineComponentDefinition& definition, Property_access& container)
{
    apply_property_values(definition.properties(), container);
}

} // namespace keldo::cmp::pb
