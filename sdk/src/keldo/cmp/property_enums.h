// The small enumerations of the component model, each with its table of
// storage texts, display texts and descriptions.
#pragma once

#include "keldo/enum_info.h"

#include <cstdint>

namespace keldo::cmp
{

// Whether users may change a property (the "behavior" attribute).
enum class Property_behavior : std::int32_t
{
    read_write = 0,
    read_only = 1,
};
const Enum_info& property_behavior_info();

// What the engine does when a component fails to initialize or start (the base
// property "component_start_failure_handling").
enum class Component_start_failure_handling : std::int32_t
{
    Abort_starting_pipeline = 0,
    Continue_starting_pipeline = 1,
};
const Enum_info& component_start_failure_handling_info();

// The operations that the property container configuration manager applies.
enum class Configuration_type : std::int32_t
{
    Claim = 0,
    Configure = 1,
    Release = 2,
};
const Enum_info& configuration_type_info();

} // namespace keldo::cmp
