#include "keldo/pb/container/media_message_builder.h"

#include "keldo/pb/container/v1/data/Codec.pb.h"

namespace keldo::pb::container
{

std::string media_data_id(std::int32_t codec_id, std::int32_t pixel_format, std::int32_t width,
                          std::int32_t height)
{
    std::string id = std::to_string(static_cast<int>(v1::data::Codec::MEDIA));
    for (const std::int32_t part : {codec_id, pixel_format, width, height})
    {
        id += '-';
        id += std::to_string(part);
    }
    return id;
}

Media_message_builder Media_message_builder::data_id(std::int32_t codec_id, std::int32_t pixel_format,
                                                     std::int32_t width, std::int32_t height)
{
    data_->set_dataid(media_data_id(codec_id, pixel_format, width, height));
    return *this;
}

} // namespace keldo::pb::container
