// One rendered output image as the SDK's processed-image record with its own
// copy of the pixels.
#pragma once

#include "keldo/ext/pgr/sim/ladybug.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace keldo::ext::pgr
{

class Processed_image
{
  public:
    // A zero-filled record whose three view parameters are -1.7e308.
    Processed_image();
    Processed_image(const Processed_image&) = delete;
    Processed_image& operator=(const Processed_image&) = delete;

    uint32_t columns() const { return record_.uiCols; }
    uint32_t rows() const { return record_.uiRows; }
    const unsigned char* data() const { return record_.pData; }
    // This system's pixel format index of the record's SDK pixel format.
    uint32_t pixel_format() const;
    // columns x rows x bytes per pixel of the pixel format.
    std::size_t data_size() const;

    // Copies the pixels that the record shows after rendering (memory of the
    // SDK) into an array of its own and points the record at the copy.
    void take_pixels();

    LadybugProcessedImage& record() { return record_; }
    const LadybugProcessedImage& record() const { return record_; }

  private:
    LadybugProcessedImage record_{};
    std::unique_ptr<unsigned char[]> pixels_;
};

} // namespace keldo::ext::pgr
