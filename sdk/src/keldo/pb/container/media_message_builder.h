// Builds the description of a media frame into a data item of a container.
#pragma once

#include "keldo/pb/container/v1/data/Data.pb.h"

#include <cstdint>
#include <string>

namespace keldo::pb::container
{

// The data identifier of a media item: the decimal numbers 3 (the MEDIA codec
// type), codec id, pixel format, width and height joined by "-". Negative
// numbers keep their sign, so an unknown format and size read "-1".
std::string media_data_id(std::int32_t codec_id, std::int32_t pixel_format, std::int32_t width,
                          std::int32_t height);

// A light handle on one data item; it does not own the item, which must
// outlive it. Setters return the builder so that calls can be chained.
class Media_message_builder
{
  public:
    explicit Media_message_builder(v1::data::Data& data) : data_(&data) {}

    // Sets the item's DataId to media_data_id(...).
    Media_message_builder data_id(std::int32_t codec_id, std::int32_t pixel_format, std::int32_t width,
                                  std::int32_t height);

    v1::data::Data& data() const { return *data_; }

  private:
    v1::data::Data* data_;
};

} // namespace keldo::pb::container
