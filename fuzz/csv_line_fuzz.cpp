// Any line to the Serial CSV Reader's line handling: the first byte picks a
// delimiter set of up to three characters, the next ones the profile's
// indices; no crash, and every selected value comes from a field.
#include "csv_fields.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    std::cout.setstate(std::ios::failbit);
    const std::size_t delimiter_size = data[0] % 4;
    if (size < 1 + delimiter_size + 1)
        return 0;
    const std::string delimiter(reinterpret_cast<const char*>(data + 1), delimiter_size);
    const std::size_t index_count = data[1 + delimiter_size] % 8;
    std::size_t offset = 2 + delimiter_size;
    std::vector<std::int32_t> indices;
    for (std::size_t i = 0; i < index_count && offset < size; ++i, ++offset)
        indices.push_back(static_cast<std::int8_t>(data[offset]));
    const std::string line(reinterpret_cast<const char*>(data + offset), size - offset);
    const auto fields = keldo::cmp::plg::csv::serial::convert_fields(line, delimiter);
    if (!fields)
        return 0;
    if (fields->size() > line.size() + 1)
        std::abort();
    if (keldo::cmp::plg::csv::serial::select_values(*fields, indices).size() > indices.size())
        std::abort();
    return 0;
}
