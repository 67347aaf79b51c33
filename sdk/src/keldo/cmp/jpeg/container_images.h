// How the JPEG components find and label images in container Data items:
// JPEG data is a video item of codec CODEC_ID_MJPEG; encodable raw data a
// video item of CODEC_ID_RAWVIDEO in PIX_FMT_RGB24 or PIX_FMT_GRAY8, its
// Buffer packed rows of Width x components bytes.
#pragma once

#include "keldo/ext/jpeg/image.h"
#include "keldo/pb/container/v1/data/Data.pb.h"

#include <cstdint>
#include <optional>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::cmp::jpeg
{

using Data = keldo::pb::container::v1::data::Data;

bool is_jpeg_data(const Data& item);
bool is_encodable_raw_data(const Data& item);

// The format of the raw image that encodable raw data holds in its Buffer
// (row i at byte i x row size): none when Width or Height is 0 or the
// Buffer holds fewer than Height x row size bytes.
std::optional<ext::jpeg::Image_format> raw_format_of(const Data& item);

// CodecId CODEC_ID_MJPEG and PixelFormat PIX_FMT_NONE; the rest stays.
void set_jpeg_labels(Data& item);
// CodecId CODEC_ID_RAWVIDEO, the pixel format, CodedWidth and CodedHeight
// of the format and its row size as LineStride (one above 2^32 - 1 throws
// keldo::Bad_cast_to); Width and Height stay.
void set_raw_labels(Data& item, std::int32_t pixel_format, const ext::jpeg::Image_format& format);

// The text as the item's one StreamIndices entry.
void set_stream_index(Data& item, const std::string& stream_index);

} // namespace keldo::cmp::jpeg

#pragma GCC visibility pop
