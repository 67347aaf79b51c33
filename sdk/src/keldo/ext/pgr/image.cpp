/*
 * Keeps an SDK image record and the byte array it points at together, so that pData and
 * uiDataSizeBytes change only through set_data. Format values are translated through the value
 * tables on the way in and, for the data format, on the way out.
 */
#include "keldo/ext/pgr/image.h"

#include "keldo/ext/pgr/value_tables.h"

#include <cstring>

namespace keldo::ext::pgr
{

Image::Image() = default;

std::unique_ptr<Image> Image::copy_of(const LadybugImage& record)
{
    auto image = std::make_unique<Image>();
    image->record_ = record;
    // Drops the borrowed pointer until set_data installs the owned one.
    image->record_.pData = nullptr;
    // make_unique zero-fills, so a record with a size but no data yields zeros.
    auto bytes = std::make_unique<unsigned char[]>(record.uiDataSizeBytes);
    if (record.pData && record.uiDataSizeBytes > 0)
        std::memcpy(bytes.get(), record.pData, record.uiDataSizeBytes);
    image->set_data(std::move(bytes), record.uiDataSizeBytes);
    return image;
}

// The size must not exceed the array's length, which cannot be checked here.
void Image::set_data(std::unique_ptr<unsigned char[]> data, uint32_t size)
{
    data_ = std::move(data);
    record_.pData = data_.get();
    record_.uiDataSizeBytes = size;
}

void Image::set_border(uint32_t top_rows, uint32_t bottom_rows, uint32_t left_columns, uint32_t right_columns)
{
    record_.imageBorder = LadybugImageBorder{top_rows, bottom_rows, left_columns, right_columns};
}

void Image::set_data_format(uint32_t data_format)
{
    record_.dataFormat = static_cast<int32_t>(sdk_data_format(data_format));
}

void Image::set_resolution(uint32_t resolution)
{
    record_.resolution = static_cast<int32_t>(sdk_resolution(resolution));
}

void Image::set_stippled_format(uint32_t stippled_format)
{
    record_.stippledFormat = static_cast<int32_t>(sdk_stippled_format(stippled_format));
}

uint32_t Image::data_format() const
{
    return data_format_from_sdk(static_cast<uint32_t>(record_.dataFormat));
}

} // namespace keldo::ext::pgr
