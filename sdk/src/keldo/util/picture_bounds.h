// The largest picture of a camera pipeline: the bound of every decoder and
// filter that would make a picture of a size it was told (a JPEG header, a
// filter graph's options), on whatever floor it stands.
#pragma once

#include <cstdint>

namespace keldo::util
{

// The sensors of the cameras a pipeline runs are well under 100 Mpixel.
constexpr std::uint64_t largest_camera_pixels = 100000000;

} // namespace keldo::util
