// What the Input and Output Placeholders share: their type ids, the
// "placeholder_identifier" definition, the icon, and the matching of the
// pipeline's placeholders of the other kind by identifier.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/connection_information.h"
#include "keldo/cmp/prop/property_definition_record.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::basic::placeholder
{

const std::string& output_placeholder_type();
const std::string& input_placeholder_type();

// "placeholder_identifier", "Identifier", default "0".
prop::Text_property_definition_record placeholder_identifier_definition();

const std::string& placeholder_icon_svg();

// The components of the pipeline of exactly that type whose identifier is
// byte for byte the given one, in the set's order. A component of the type
// without a readable identifier throws std::bad_optional_access.
std::vector<std::shared_ptr<Component>> matching_placeholders(const Connection_information& connections,
                                                              const std::string& type,
                                                              const std::string& identifier);

} // namespace keldo::cmp::plg::basic::placeholder
