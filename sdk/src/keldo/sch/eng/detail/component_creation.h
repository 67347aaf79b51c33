// Creating the components of a pipeline from their definitions, with the
// log lines that name a definition that fails.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <memory>
#include <set>
#include <string>

namespace keldo::sch::eng::detail
{

// The component of the definition; a creation that gives none throws
// keldo::Invalid_pointer, and the creation's own exceptions pass.
std::shared_ptr<cmp::Component>
create_pipeline_component(const keldo::pb::controlmessages::v1::PipelineComponentDefinition& definition);

// A pipeline whose components share an instance id (given through their
// "instance_id" property): the engine, its life cycle and the pipeline's
// property tracking all tell components apart by that id.
class Duplicate_instance_id : public Exception
{
  public:
    explicit Duplicate_instance_id(const std::string& instance_id);
};

// Adds the component's instance id to those of the components before it;
// an id already there throws Duplicate_instance_id.
void claim_instance_id(std::set<std::string>& instance_ids, const cmp::Component& component);

// The Error line naming the component and the Debug line with the whole
// definition, in which the values of secret properties are masked.
void log_component_creation_failure(
    const keldo::pb::controlmessages::v1::PipelineComponentDefinition& definition, const std::exception& e);

// The definition's single-line text with the values of the type's secret
// properties masked; every value is masked when the type cannot tell which
// of its properties are secret.
std::string
masked_definition_text(const keldo::pb::controlmessages::v1::PipelineComponentDefinition& definition);

} // namespace keldo::sch::eng::detail
