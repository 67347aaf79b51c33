// What a poll reads of a station's data: the entries, their times, the
// newest entry not seen yet, and the sensors of an entry.
#pragma once

#include "keldo/cmp/builtin/base_type_builder.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldo::xtn::obscape
{

// An entry's time text read as strtoul reads it in base 10 (white space and a
// sign first, digits up to the first other character) for a 32-bit result;
// none without digits or above 4294967295.
std::optional<std::uint32_t> entry_time(const std::string& text);

// The entries of a station-data member ("data" or "parameters"), in place
// in the member (no copies): null has none, an array its elements, an object
// its member values in name order; any other kind throws the JSON library's
// type error.
std::vector<nlohmann::json*> station_entries(nlohmann::json& member);

// The scan of a poll: the first entry whose time is greater than last time
// (which follows every greater time met), in place in the document. Times
// that do not convert are logged ("Obscape: Failed to parse timestamp") and
// skipped; entries that are no object, or whose "time" is no text, throw the
// JSON library's type error.
nlohmann::json* newest_entry(nlohmann::json& document, std::uint32_t& last_time);

// One scalar sensor per member of the entry, in name order, with the unit
// that the last matching element of "parameters" gives; values that are
// neither numbers nor texts throw the JSON library's type error.
void add_entry_sensors(cmp::builtin::Base_type_builder& builder, const nlohmann::json& entry,
                       nlohmann::json& document);

} // namespace keldo::xtn::obscape
