// The uids of projection model elements: 16-byte UUIDs in RFC 4122 byte
// order; the nil UUID marks an element that has no uid yet.
#pragma once

#include <boost/uuid/uuid.hpp>

namespace keldo::prj::model
{

using Uid = boost::uuids::uuid;

// The nil UUID when nil is set, otherwise a random version-4 UUID from the
// calling thread's generator, seeded once from the operating system's random
// source.
Uid generate_uid(bool nil = false);

} // namespace keldo::prj::model
