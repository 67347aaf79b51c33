// The PTZ protocols that a controller or parser side may speak, their table,
// and the handler each one makes.
#pragma once

#include "ptz_handler.h"

#include "keldo/enum_info.h"

#include <memory>

namespace keldo::cmp::plg::ptz::handler
{

enum class Ptz_protocol : std::int32_t
{
    None = 0,
    Pelco_d = 1,
    Pelco_d_ext = 2,
    Ascii = 3,
    VISCA = 4,
    HP_ETVC = 5,
};

// Keys "None", "Pelco_d", "Pelco_d_ext", "Ascii", "VISCA" and "HP_ETVC".
const Enum_info& ptz_protocol_enum_info();
// An unknown key throws keldo::Bad_enum_storage_string.
Ptz_protocol ptz_protocol_from_key(const std::string& key);
const std::string& ptz_protocol_key(Ptz_protocol protocol);

// The handler of the protocol with its own copy of the callback; null for None.
std::shared_ptr<Ptz_handler> make_ptz_handler(Ptz_protocol protocol, const Ptz_handler::Emit_callback& emit);

} // namespace keldo::cmp::plg::ptz::handler
