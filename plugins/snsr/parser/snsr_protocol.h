// The sensor protocols that a direction of the sensor parser may speak, their
// table, and the handler each one makes.
#pragma once

#include "snsr_handler.h"

#include "keldo/enum_info.h"

#include <cstdint>
#include <memory>

namespace keldo::cmp::plg::snsr::parser
{

enum class Snsr_protocol : std::int32_t
{
    None = 0,
    Ascii = 1,
    Keldo_Json = 2,
};

// Storage texts "None", "Ascii" and "Keldo-Json".
const Enum_info& snsr_protocol_enum_info();

// A new handler with its own copy of the callback; null for None.
std::shared_ptr<handler::Snsr_handler> make_snsr_handler(Snsr_protocol protocol,
                                                         const handler::Snsr_handler::Emit_callback& emit);

} // namespace keldo::cmp::plg::snsr::parser
