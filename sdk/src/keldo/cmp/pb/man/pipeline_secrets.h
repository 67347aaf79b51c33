// Secret property values in pipelines that clients send back. A client reads
// "********" in place of every secret value (descriptions, definitions, RPC
// answers); when it sends that mask again for a secret property, the mask
// stands for the value it hid, so the property keeps what it had.
#pragma once

#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <map>
#include <optional>
#include <string>

namespace keldo::cmp::pb::man
{

// The secret properties of a component type, each as a Property message with
// its default values and value attributes, read from an instance made with
// the defaults; nothing when the type is unknown or no instance can be made.
std::optional<std::map<std::string, keldo::pb::controlmessages::v1::Property>>
secret_property_defaults(const std::string& type_id);

// Whether the message holds values and every one of them is the mask.
bool holds_secret_mask(const keldo::pb::controlmessages::v1::Property& property);

// In each component definition, a property that is secret for the
// component's type and holds the mask takes the values and value attributes
// of the same property of the component with the same Name and ComponentType
// in the previous pipeline, or else the type's defaults. A mask for a
// property that is not secret stays: it is an ordinary text there. Types
// whose secret properties cannot be read keep their definitions unchanged.
void restore_masked_secrets(keldo::pb::controlmessages::v1::Pipeline& pipeline,
                            const keldo::pb::controlmessages::v1::Pipeline& previous);

} // namespace keldo::cmp::pb::man
