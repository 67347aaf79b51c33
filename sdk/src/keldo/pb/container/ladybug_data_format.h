// The camera kit's names of the data-format codes that Ladybug codec
// properties carry in DataFormat.
#pragma once

#include <cstdint>
#include <string>

namespace keldo::pb::container
{

// The kit's name of `code` (such as "LADYBUG_DATAFORMAT_RAW8"), or "Not valid"
// for a code without a name.
const std::string& ladybug_data_format_name(std::uint32_t code);

} // namespace keldo::pb::container
