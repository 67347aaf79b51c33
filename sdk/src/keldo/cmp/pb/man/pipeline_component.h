// Pipeline component definitions to component instances with their values,
// and component instances and types to the descriptions that clients read.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/component_info.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include <memory>

namespace keldo::cmp::pb::man
{

// A component of the definition's ComponentType named by its Name, or null
// when the component manager cannot create the type. With both DeviceId and
// DiscovererId the values go into the creation itself, and their conversion
// errors reach the caller; otherwise they are applied to the created
// component one by one, and a property that cannot be found or set is logged
// and throws Invalid_pipeline_component_definition. A component property that
// the definition gives no value is logged at Warning and keeps its default.
std::shared_ptr<Component> create_component_from_definition(
    const keldo::pb::controlmessages::v1::PipelineComponentDefinition& definition);

// Throws what the creation of the definition's component would throw for its
// base properties: a definition with DeviceId and DiscovererId without a
// text for one of them, or with an unknown failure handling (see
// check_base_property_values). Other definitions pass.
void check_base_values(const keldo::pb::controlmessages::v1::PipelineComponentDefinition& definition);

// The type's description without property definitions.
void describe_component_info(const Component_info& info,
                             keldo::pb::controlmessages::v1::PipelineComponentPlugin& description);

// The type's description with the definition of every property of the
// instance except "instance_id", in the order in which they were added.
void describe_component(const Component& component,
                        keldo::pb::controlmessages::v1::PipelineComponentPlugin& description);

} // namespace keldo::cmp::pb::man
