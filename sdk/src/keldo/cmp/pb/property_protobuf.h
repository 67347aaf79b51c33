// Properties as control messages: a property's definition for clients, its
// values in both directions, and a component definition's stored properties
// as a value map from which a component is created.
#pragma once

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <string>

namespace keldo::cmp::pb
{

namespace proto = ::keldo::pb::controlmessages::v1;

// Whether the values of a property with the "secret" attribute are written
// as they are (pipeline files) or replaced by secret_value_mask() (anything a
// client reads).
enum class Secret_values
{
    masked,
    revealed,
};

const std::string& secret_value_mask();

// Whether a value text sent for the property is the mask of its secret
// value: a client sends back what it read, and the property then keeps its
// value. For a property that is not secret the mask is an ordinary text.
bool is_mask_of_secret(const Property& property, const std::string& text);

// The ValueType of a property value type; STRING outside 0..10.
proto::PipelineComponentPropertyDefinition::PipelineComponentPropertyValueType
to_protobuf_value_type(std::int32_t value_type);

// Describes one property; DefaultValue carries its current first value and is
// absent when it has none.
void to_property_definition(const std::string& id, const Property& property,
                            proto::PipelineComponentPropertyDefinition& definition,
                            Secret_values secret_values = Secret_values::masked);

// Key, all current values and the value attributes.
void to_protobuf_property(const std::string& id, const Property& property, proto::Property& message,
                          Secret_values secret_values = Secret_values::revealed);
// The same, leaving Key as it is.
void to_protobuf_property_values(const Property& property, proto::Property& message,
                                 Secret_values secret_values = Secret_values::revealed);
// A message with exactly the one value given.
void to_protobuf_property(const std::string& id, const Property_value& value,
                          const Property_attributes& value_attributes, proto::Property& message);

// Replaces ValuesAttributes, in key order.
void to_protobuf_values_attributes(const Property_attributes& value_attributes, proto::Property& message);

// A value without text or with a blob, or a property without values, throws
// Invalid_protobuf_property; an attribute key or a property key found twice
// throws keldo::cntr::Map_insertion_failure. The entries converted before a
// failure stay in the map.
void to_property_id_to_value_map(const google::protobuf::RepeatedPtrField<proto::Property>& properties,
                                 Property_id_to_value_map& values);

// Sets the property's values (Property::set_values decides about count,
// validity and range) and then its value attributes.
void apply_protobuf_property(const proto::Property& message, Property& property);

} // namespace keldo::cmp::pb
