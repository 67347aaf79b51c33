// Conversions between container data items and Ladybug records.
#pragma once

#include "keldo/ext/pgr/image.h"
#include "keldo/ext/pgr/processed_image.h"
#include "keldo/pb/container/v1/data/Data.pb.h"

#include <memory>
#include <string>

namespace keldo::ext::pgr
{

// A Buffer, and a VIDEO codec whose properties carry the Ladybug extension.
bool is_ladybug_data(const keldo::pb::container::v1::data::Data& data);

// The raw frame of a data item whose codec is VIDEO with Ladybug codec
// properties and a Buffer, or nothing. Values outside the tables throw
// std::out_of_range; a buffer of 2^32 bytes or more throws keldo::Bad_cast_to.
std::unique_ptr<Image> image_from_data(const keldo::pb::container::v1::data::Data& data);

// Fills the item with a rendered image: raw video, the pixel format of the
// image's index, its size and its pixels; DataId is the source text.
void write_processed_image(keldo::pb::container::v1::data::Data& data, const Processed_image& image,
                           const std::string& source);

} // namespace keldo::ext::pgr
