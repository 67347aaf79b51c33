/*
 * Makes the components of a pipeline one definition at a time and reports a definition that fails.
 * The functions keep no state of their own: the caller holds the set of instance ids for the whole
 * pipeline. For each definition fill_scheduler_engine creates the component, then claims its id,
 * and hands an exception from either step to the logging function, which takes its Debug text from
 * the masking one.
 */
#include "keldo/sch/eng/detail/component_creation.h"

#include "keldo/cmp/pb/man/pipeline_component.h"
#include "keldo/cmp/pb/man/pipeline_secrets.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"

namespace keldo::sch::eng::detail
{
namespace
{

namespace proto = keldo::pb::controlmessages::v1;

const char* const engine_name = "Scheduler engine";

} // namespace

std::shared_ptr<cmp::Component>
create_pipeline_component(const proto::PipelineComponentDefinition& definition)
{
    auto component = cmp::pb::man::create_component_from_definition(definition);
    // Refused here so that callers can dereference the result unchecked, as fill_scheduler_engine
    // does when it claims the id.
    if (!component)
        throw Invalid_pointer();
    return component;
}

Duplicate_instance_id::Duplicate_instance_id(const std::string& instance_id)
    : Exception("keldo::sch",
                format("The instance id '%s' is used by another component of the pipeline.", instance_id))
{
}

void claim_instance_id(std::set<std::string>& instance_ids, const cmp::Component& component)
{
    // Read from the property: the component takes its instance id over only
    // when it is initialised.
    const std::string instance_id = cmp::get_instance_id(component.properties());
    // The insertion is also the test: when a second component brings an id already in the set,
    // second is false and the set stays as it was.
    if (!instance_ids.insert(instance_id).second)
        throw Duplicate_instance_id(instance_id);
}

std::string masked_definition_text(const proto::PipelineComponentDefinition& definition)
{
    const auto secrets = cmp::pb::man::secret_property_defaults(definition.componenttype());
    // Masks a copy, since the definition belongs to the caller and must keep its real values.
    proto::PipelineComponentDefinition masked(definition);
    for (auto& property : *masked.mutable_properties())
    {
        // Skips a property only if the secret ones are known and it is not among them.
        if (secrets && secrets->count(property.key()) == 0)
            continue;
        for (auto& value : *property.mutable_values())
        {
            // Only a field that is set is overwritten, so the text still shows which kind of value
            // was given.
            if (value.has_stringvalue())
                value.set_stringvalue(cmp::pb::secret_value_mask());
            if (value.has_blobvalue())
                value.mutable_blobvalue()->set_bytes(cmp::pb::secret_value_mask());
        }
    }
    return masked.ShortDebugString();
}

// Only writes the lines; the caller rethrows, so the failure still ends the filling of the engine.
void log_component_creation_failure(const proto::PipelineComponentDefinition& definition,
                                    const std::exception& e)
{
    KELDO_LOG(Error,
              log::join_with_colon(
                  engine_name, log::join_with_colon(
                                   format("Error creating component '%s'", definition.name()).str(), e.what())
                                   .str()));
    KELDO_LOG(Debug, log::join_with_colon(engine_name,
                                          log::join_with_colon("Error creating component from definition",
                                                               masked_definition_text(definition))
                                              .str()));
}

} // namespace keldo::sch::eng::detail
