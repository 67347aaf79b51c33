// What the Spinnaker Grabber and its discoverer share: the type name, the
// three policy tables and the five property definition records.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/enum_info.h"

#include <string>

namespace keldo::cmp::plg::flir::spinnaker
{

// Name the policy records in log lines.
struct Userset_mode_policy
{
};
struct Trigger_mode_policy
{
};
struct Trigger_source_policy
{
};

// "keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber"
const std::string& spinnaker_grabber_type_name();

const Enum_info& userset_mode_policy_info();
const Enum_info& trigger_mode_policy_info();
const Enum_info& trigger_source_policy_info();

// The table's value of a storage text; a text without entry throws
// std::out_of_range("invalid unordered_map<K, T> key").
Enum_info::value_type policy_value(const Enum_info& table, const std::string& storage_text);

// The records with the table's entries as choices and the value's storage
// text as default.
prop::Text_property_definition_record userset_mode_policy_definition(Enum_info::value_type value);
prop::Text_property_definition_record trigger_mode_policy_definition(Enum_info::value_type value);
prop::Text_property_definition_record trigger_source_policy_definition(Enum_info::value_type value);

// The built-in values.
constexpr Enum_info::value_type default_userset_mode = 0;
constexpr Enum_info::value_type userset_trigger_mode = 2;
constexpr Enum_info::value_type userset_trigger_source = 16;

} // namespace keldo::cmp::plg::flir::spinnaker
