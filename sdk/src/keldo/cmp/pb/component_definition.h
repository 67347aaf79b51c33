// Component definitions of a pipeline built from and written back into
// editable properties: what the graph builder's vertices carry between a
// component's description, its properties and the Pipeline message.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include <cstdint>
#include <memory>
#include <string>

namespace keldo::cmp::pb
{

namespace proto = ::keldo::pb::controlmessages::v1;

// A definition with ComponentType, Id and one Property per property of the
// container (in its insertion order), nothing else. What a step throws
// passes to the caller.
std::unique_ptr<proto::PipelineComponentDefinition>
make_component_definition(const std::string& component_type, Property_access& container, std::int32_t id);

// Replaces the definition's Properties by the container's properties, values
// as they are (secret values included: they belong to the pipeline). The
// cleared entries are reused.
void write_definition_properties(Property_access& container, proto::PipelineComponentDefinition& definition);

// One property per entry of SupportedProperties, in order, under its Id.
void add_supported_properties(const proto::PipelineComponentPlugin& description, Property_owner_new& owner);

// Sets each property that an entry of the definition's Properties names;
// entries naming no property are skipped. A value the property refuses
// throws (the properties keep what was set before).
void apply_definition_values(const proto::PipelineComponentDefinition& definition,
                             Property_access& container);

} // namespace keldo::cmp::pb
