// The fields of one delimiter-separated line of numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::plg::csv::serial
{

// Every character of the delimiter separates on its own; a run of them
// counts as one separator; one at the start gives an empty first field and
// one at the end an empty last field; an empty delimiter gives the whole line.
std::vector<std::string> split_fields(const std::string& line, const std::string& delimiter);

// Each field as strtod reads its longest numeric prefix (C locale); none
// when a field has no such prefix or is out of range.
std::optional<std::vector<double>> convert_fields(const std::string& line, const std::string& delimiter);

// The values of the fields at the indices, in order. An index outside the
// fields is skipped, and skipped is called with "invalid vector<T> subscript"
// (the device's lines decide how often: its caller tells it through a throttle).
std::vector<double> select_values(const std::vector<double>& fields, const std::vector<std::int32_t>& indices,
                                  const std::function<void(const std::string& what)>& skipped = {});

} // namespace keldo::cmp::plg::csv::serial
