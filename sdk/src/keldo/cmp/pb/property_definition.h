// Properties rebuilt from the definitions that a system sends its clients:
// the inverse of to_property_definition, so that a component type of another
// system is shown, edited and validated as its own system would.
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_container.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace keldo::cmp::pb
{

namespace proto = ::keldo::pb::controlmessages::v1;

// The value type (0..10) of a definition's ValueType; TIMESPAN, BLOB, EPSG,
// COMMNAD and unknown numbers are strings.
std::int32_t value_type_from_protobuf(std::int32_t protobuf_value_type);

// The empty value of a value type: false, 0, 0.0, empty texts, paths and
// lists, a file size of 0; bool false outside 0..10.
Property_value default_property_value(std::int32_t value_type);

// The property a definition describes, with DefaultValue (else the first
// valid value, else the type's empty value) as its one value. Throws what
// reading a value text and building the property throw.
std::unique_ptr<Property>
property_from_definition(const proto::PipelineComponentPropertyDefinition& definition);

// ValidValues with ValidValueNames and ValidValueDescriptions; lists of
// unequal length, an empty list or duplicates throw Bad_property_value_list.
Property_value_list valid_values_from_definition(const proto::PipelineComponentPropertyDefinition& definition,
                                                 std::int32_t value_type);

using Property_definition_visitor = std::function<void(const std::string& id, std::unique_ptr<Property>)>;

// Hands the visitor each definition's Id and property in order; the first
// failure ends the walk.
void visit_property_definitions(
    const google::protobuf::RepeatedPtrField<proto::PipelineComponentPropertyDefinition>& definitions,
    const Property_definition_visitor& visitor);

// Sets each property of the container that a message's Key names from that
// message; keys the container lacks are skipped.
void apply_property_values(const google::protobuf::RepeatedPtrField<proto::Property>& properties,
                           Property_access& container);

} // namespace keldo::cmp::pb
