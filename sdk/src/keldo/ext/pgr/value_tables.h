// Fixed tables between this system's numbers and the Ladybug SDK's numbers.
// A value that a table lacks throws std::out_of_range
// ("invalid unordered_map<K, T> key").
#pragma once

#include <cstdint>

namespace keldo::ext::pgr
{

uint32_t sdk_data_format(uint32_t value);
uint32_t data_format_from_sdk(uint32_t sdk_value);
uint32_t sdk_resolution(uint32_t value);
uint32_t resolution_from_sdk(uint32_t sdk_value);
uint32_t sdk_stippled_format(uint32_t value);
uint32_t stippled_format_from_sdk(uint32_t sdk_value);
uint32_t sdk_color_processing_method(uint32_t value);
// Output image index 0 to 9 to 0x40 << index.
uint32_t sdk_output_image(uint32_t index);
uint32_t output_image_from_sdk(uint32_t sdk_value);

// Pixel format index 0 to 16.
uint32_t sdk_pixel_format(uint32_t index);
uint32_t pixel_format_from_sdk(uint32_t sdk_value);
uint32_t bytes_per_pixel(uint32_t index);
// The container pixel format written for a rendered image of the index
// (PIX_FMT_NONE, -1, for indexes without one).
int32_t container_pixel_format(uint32_t index);

} // namespace keldo::ext::pgr
