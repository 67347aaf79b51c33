// Finds the subdirectories of a folder whose names match a pattern in which
// some character positions are wildcards.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace keldo::util
{

// -1 when the name's length differs from the pattern's; else the number of
// positions, wildcards excluded, at which the lower-cased characters differ.
// Wildcard positions beyond the pattern are ignored.
int count_pattern_mismatches(const std::string& pattern, const std::string& name,
                             const std::set<std::size_t>& wildcard_positions);

// The full paths of the subdirectories (links to folders included) of
// directory whose names match, in listing order; a folder reached through
// two entries is returned once, under the first. A missing directory, or one
// that is no folder or cannot be read, gives what was found (nothing).
std::vector<std::string> find_matching_subdirectories(const std::string& directory, const std::string& pattern,
                                                      const std::set<std::size_t>& wildcard_positions);

} // namespace keldo::util
