// The two encodings of a projection set-up file: ".kbs", the plain protobuf
// binary encoding of one Setup message, and ".json", the message as one JSON
// object of the protobuf/JSON converter (field names as declared, bytes as
// padded base64, enums as numbers out and numbers or names in, unknown keys
// skipped on reading).
#pragma once

#include "keldo/pb/projection/Setup.pb.h"

#include <string>

namespace keldo::prj
{

// Replaces the message with what the bytes hold. Damaged or cut bytes leave
// what parsed before the damage; the result says whether all bytes parsed
// into a complete message, and callers may ignore it.
bool setup_from_kbs(const std::string& bytes, pb::projection::Setup& message);

// Adds what the JSON text holds to the message; keys that name no field are
// skipped. Throws keldo::ext::jsn::j2pb_error ("Load failed: ...",
// "Malformed JSON: not an object", a field's type error) or the base64
// decoder's std::runtime_error.
void setup_from_json(const std::string& text, pb::projection::Setup& message);

std::string setup_to_kbs(const pb::projection::Setup& message);

// Throws keldo::ext::jsn::j2pb_error for a value that JSON cannot hold (a
// number that is not finite, a text that is not UTF-8), so that no empty
// text is ever saved in place of a set-up.
std::string setup_to_json(const pb::projection::Setup& message);

} // namespace keldo::prj
