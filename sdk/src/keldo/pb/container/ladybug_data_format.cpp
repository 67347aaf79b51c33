#include "keldo/pb/container/ladybug_data_format.h"

#include <map>

namespace keldo::pb::container
{

const std::string& ladybug_data_format_name(std::uint32_t code)
{
    static const std::map<std::uint32_t, std::string> names{
        {1, "LADYBUG_DATAFORMAT_RAW8"},
        {2, "LADYBUG_DATAFORMAT_JPEG8"},
        {3, "LADYBUG_DATAFORMAT_COLOR_SEP_RAW8"},
        {4, "LADYBUG_DATAFORMAT_COLOR_SEP_JPEG8"},
        {5, "LADYBUG_DATAFORMAT_HALF_HEIGHT_RAW8"},
        {6, "LADYBUG_DATAFORMAT_COLOR_SEP_HALF_HEIGHT_JPEG8"},
        {7, "LADYBUG_DATAFORMAT_RAW16"},
        {8, "LADYBUG_DATAFORMAT_COLOR_SEP_JPEG12"},
        {9, "LADYBUG_DATAFORMAT_HALF_HEIGHT_RAW16"},
        {10, "LADYBUG_DATAFORMAT_COLOR_SEP_HALF_HEIGHT_JPEG12"},
        {11, "LADYBUG_DATAFORMAT_RAW12"},
        {12, "LADYBUG_DATAFORMAT_HALF_HEIGHT_RAW12"},
        {14, "LADYBUG_DATAFORMAT_ANY"},
    };
    static const std::string not_valid = "Not valid";
    const auto found = names.find(code);
    return found == names.end() ? not_valid : found->second;
}

} // namespace keldo::pb::container
