// One raw Ladybug frame (the six sensor images of one shot) as the SDK's
// image record with its own copy of the frame bytes.
#pragma once

#include "keldo/ext/pgr/sim/ladybug.h"

#include <cstdint>
#include <memory>

namespace keldo::ext::pgr
{

class Image
{
  public:
    Image(); // a zero-filled record without data
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Copies the record and the data it points at (the SDK's buffer, valid
    // only until its next grab or read); the copy owns its bytes.
    static std::unique_ptr<Image> copy_of(const LadybugImage& record);

    void set_data(std::unique_ptr<unsigned char[]> data, uint32_t size);
    void set_columns(uint32_t columns) { record_.uiCols = columns; }
    void set_rows(uint32_t rows) { record_.uiRows = rows; }
    void set_full_columns(uint32_t columns) { record_.uiFullCols = columns; }
    void set_full_rows(uint32_t rows) { record_.uiFullRows = rows; }
    void set_border(uint32_t top_rows, uint32_t bottom_rows, uint32_t left_columns, uint32_t right_columns);
    // These three pass through their value tables: an unknown value throws.
    void set_data_format(uint32_t data_format);
    void set_resolution(uint32_t resolution);
    void set_stippled_format(uint32_t stippled_format);
    void set_stippled(bool stippled) { record_.bStippled = stippled ? 1 : 0; }
    void set_image_info(const LadybugImageInfo& info) { record_.imageInfo = info; }

    uint32_t columns() const { return record_.uiCols; }
    uint32_t rows() const { return record_.uiRows; }
    // This system's value of the record's data format.
    uint32_t data_format() const;
    const unsigned char* data() const { return data_.get(); }
    uint32_t data_size() const { return record_.uiDataSizeBytes; }

    const LadybugImage& record() const { return record_; }

  private:
    LadybugImage record_{};
    std::unique_ptr<unsigned char[]> data_;
};

} // namespace keldo::ext::pgr
