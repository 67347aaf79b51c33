/*
 * Puts real values back where a pipeline carries the mask in place of a secret.
 * restore_masked_secrets walks the new pipeline's component definitions, learns from
 * secret_property_defaults which properties of the type are secret, and copies values from the
 * matching definition of the previous pipeline or else from those defaults. The new pipeline is
 * changed in place, the previous one is only read, and these functions keep no state of their own
 * between calls.
 */
#include "keldo/cmp/pb/man/pipeline_secrets.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/pb/property_protobuf.h"

namespace keldo::cmp::pb::man
{

namespace
{

// The first definition with both the same name and the same type wins. The pointer refers into the
// given pipeline, so it holds only while that is left unchanged. A component renamed since the
// previous pipeline finds no match, and its masked secrets then take the type's defaults.
const proto::PipelineComponentDefinition* find_definition(const proto::Pipeline& pipeline,
                                                          const proto::PipelineComponentDefinition& like)
{
    if (!pipeline.has_recordingsettings())
        return nullptr;
    for (const auto& definition : pipeline.recordingsettings().pipelinecomponents())
        if (definition.name() == like.name() && definition.componenttype() == like.componenttype())
            return &definition;
    return nullptr;
}

const proto::Property* find_property(const proto::PipelineComponentDefinition& definition,
                                     const std::string& key)
{
    for (const auto& property : definition.properties())
        if (property.key() == key)
            return &property;
    return nullptr;
}

bool any_mask(const proto::PipelineComponentDefinition& definition)
{
    for (const auto& property : definition.properties())
        if (holds_secret_mask(property))
            return true;
    return false;
}

} // namespace

std::optional<std::map<std::string, proto::Property>> secret_property_defaults(const std::string& type_id)
{
    try
    {
        const auto manager = cmp::man::Component_manager::instance();
        if (!manager)
            return std::nullopt;
        // Looked up first, so that an unknown type is not reported again.
        for (const auto& registered : manager->registered_components())
        {
            if (registered.info.type_name() != type_id)
                continue;
            const auto component = registered.create ? registered.create(nullptr) : nullptr;
            if (!component)
                return std::nullopt;
            std::map<std::string, proto::Property> secrets;
            const auto& properties = component->properties();
            for (const std::string& id : properties.get_property_ids())
            {
                const auto property = properties.find_property(id);
                // secrets[id] creates the entry that the conversion fills. The values must be
                // revealed here, because masked defaults would put the mask straight back into the
                // pipeline.
                if (property && property->is_secret())
                    to_protobuf_property(id, *property, secrets[id], Secret_values::revealed);
            }
            // A known type without secret properties gives an empty map, which is different from
            // the nullopt of a type that could not be read.
            return secrets;
        }
    }
    catch (const std::exception&)
    {
    }
    return std::nullopt;
}

bool holds_secret_mask(const proto::Property& property)
{
    // Without this check a property with no values would pass the loop below and count as masked.
    if (property.values_size() == 0)
        return false;
    // One differing value is enough to say no: "********", "abc" is taken as new input, not as a
    // mask.
    for (const auto& value : property.values())
        if (!value.has_stringvalue() || value.has_blobvalue() || value.stringvalue() != secret_value_mask())
            return false;
    return true;
}

void restore_masked_secrets(proto::Pipeline& pipeline, const proto::Pipeline& previous)
{
    // mutable_recordingsettings() would create the settings in a pipeline that has none, so their
    // absence is settled first.
    if (!pipeline.has_recordingsettings())
        return;
    for (auto& definition : *pipeline.mutable_recordingsettings()->mutable_pipelinecomponents())
    {
        // An instance is made only for a definition that holds a mask.
        if (!any_mask(definition))
            continue;
        const auto defaults = secret_property_defaults(definition.componenttype());
        if (!defaults)
            continue;
        const auto* before = find_definition(previous, definition);
        for (auto& property : *definition.mutable_properties())
        {
            const auto secret = defaults->find(property.key());
            if (secret == defaults->end() || !holds_secret_mask(property))
                continue;
            // With "abc" stored before, an incoming "********" becomes "abc" again. Only values
            // and value attributes are replaced; the key stays.
            const proto::Property* kept = before ? find_property(*before, property.key()) : nullptr;
            // A previous pipeline that itself held the mask knows no value either.
            if (!kept || holds_secret_mask(*kept))
                kept = &secret->second;
            *property.mutable_values() = kept->values();
            *property.mutable_valuesattributes() = kept->valuesattributes();
        }
    }
}

} // namespace keldo::cmp::pb::man
