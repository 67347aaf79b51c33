// The Time coordinate that new containers carry: appended with its stamp,
// source and format, and the wall clock that stamps them.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"

#include <cstdint>

namespace keldo::pb::container
{

// A Time coordinate (type 101) with the stamp, source and format; its Time
// extension is returned.
v1::coordinates::Time& add_time_coordinate(v1::BaseType& container, std::uint64_t stamp,
                                           v1::coordinates::Time::TimeSource source,
                                           v1::coordinates::Time::TimeFormat format);

// The current UTC time in whole microseconds since 1970-01-01; a clock before
// 1970 throws keldo::Bad_cast_to.
std::uint64_t now_microseconds_since_epoch();

} // namespace keldo::pb::container
