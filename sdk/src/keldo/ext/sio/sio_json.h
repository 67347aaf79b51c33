// Conversion between Socket.IO messages and nlohmann JSON values, inside the
// client and its packet codec.
#pragma once

#include "keldo/ext/sio/sio_message.h"

#include <nlohmann/json.hpp>

namespace keldo::ext::sio
{

// A binary message throws std::invalid_argument.
nlohmann::json to_json(const Message& message);
Message_ptr from_json(const nlohmann::json& value);

} // namespace keldo::ext::sio
