// The component a vertex stands for: its definition (written into the
// pipeline) and its editable properties, filled from a component key when
// the user places a component, or from a pipeline's definition when a
// pipeline is loaded, and bound so that every property edit reaches the
// definition at once.
#pragma once

#include "keldo/cmp/simple_property_container.h"
#include "keldo/gui/gbu/graph/graph.h"

#include <string>
#include <vector>

namespace keldo::gui::gbu::graph
{

// The pieces of a component key split at every "@"; adjacent separators
// give empty pieces between them.
std::vector<std::string> component_key_parts(const std::string& component_key);

// Properties with their defaults from the description; a definition with
// ComponentType the key's part before the first "@", Id -1 and the
// properties' values; DeviceId and DiscovererId from the second and third
// parts when the key has exactly three "@"-separated parts. Throws what
// building a property from its definition throws.
void set_component_from_key(Vertex_properties& vertex, const Component_description& description,
                            const std::string& component_key);

// Properties from the description given the definition's values. A value a
// property refuses is reported on the standard error stream with "Processing
// <Name> (<ComponentType>)", and the rest goes on; the vertex's definition is
// a copy of the given one with the properties' values.
void set_component_from_definition(Vertex_properties& vertex, const Component_description& description,
                                   const Component_definition& definition);

// The vertex takes the container's properties (in the order of their ids)
// and the definition behind a new guard; a change of a property's values
// writes them into the definition's Property of the same Key, for as long as
// the guard lives.
void bind_component_definition(Vertex_properties& vertex, keldo::cmp::Property_access& container,
                               Component_definition definition);

} // namespace keldo::gui::gbu::graph
