// A property definition as a service announces it, for the GUI tests that
// build properties from definitions: id and name the same, a description,
// the value type and the default value text.
#pragma once

#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include <string>

namespace keldo::test::qt
{

inline pb::controlmessages::v1::PipelineComponentPropertyDefinition property_definition(
    const std::string& id,
    pb::controlmessages::v1::PipelineComponentPropertyDefinition::PipelineComponentPropertyValueType type,
    const std::string& default_value, const std::string& description = std::string())
{
    pb::controlmessages::v1::PipelineComponentPropertyDefinition d;
    d.set_id(id);
    d.set_name(id);
    d.set_description(description.empty() ? "The " + id + "." : description);
    d.set_valuetype(type);
    d.set_required(false);
    d.set_defaultvalue(default_value);
    return d;
}

} // namespace keldo::test::qt
