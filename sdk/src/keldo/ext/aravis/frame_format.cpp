#include "keldo/ext/aravis/frame_format.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/pb/container/media_message_builder.h"

#include <arv.h>

namespace keldo::ext::aravis
{

const std::map<std::string, std::int32_t>& genicam_pixel_format_table()
{
    // PixelFormatType values; the 10-, 12- and 14-bit formats map to the
    // 16-bit little-endian format of the same layout.
    static const std::map<std::string, std::int32_t> table = {
        {"Mono8", 8},
        {"Mono8s", 8},
        {"Mono10", 32},
        {"Mono12", 32},
        {"Mono14", 32},
        {"Mono16", 32},
        {"RGB8", 2},
        {"RGB10", 42},
        {"RGB12", 42},
        {"RGB14", 42},
        {"RGB16", 42},
        {"RGBa8", 28},
        {"RGBa10", 292},
        {"RGBa12", 292},
        {"RGBa14", 292},
        {"RGBa16", 292},
        {"RGB565p", 44},
        {"BGR8", 3},
        {"BGR10", 68},
        {"BGR12", 68},
        {"BGR14", 68},
        {"BGR16", 68},
        {"BGRa8", 30},
        {"BGRa10", 294},
        {"BGRa12", 294},
        {"BGRa14", 294},
        {"BGRa16", 294},
        {"BGR565p", 48},
        {"BayerGR8", 324},
        {"BayerRG8", 322},
        {"BayerGB8", 323},
        {"BayerBG8", 321},
        {"BayerGR10", 331},
        {"BayerGR12", 331},
        {"BayerGR16", 331},
        {"BayerRG10", 327},
        {"BayerRG12", 327},
        {"BayerRG16", 327},
        {"BayerGB10", 329},
        {"BayerGB12", 329},
        {"BayerGB16", 329},
        {"BayerBG10", 325},
        {"BayerBG12", 325},
        {"BayerBG16", 325},
        {"YUV422_8", 1},
        {"YCbCr422_8", 1},
        {"YCbCr601_422_8", 1},
        {"YCbCr709_422_8", 1},
        {"YCbCr2020_422_8", 1},
        {"YUV422_8_UYVY", 17},
        {"YCbCr422_8_CbYCrY", 17},
        {"YCbCr601_422_8_CbYCrY", 17},
        {"YCbCr709_422_8_CbYCrY", 17},
        {"YCbCr2020_422_8_CbYCrY", 17},
        {"YUV411_8_UYYVYY", 18},
        {"YCbCr411_8_CbYYCrYY", 18},
        {"YCbCr601_411_8_CbYYCrYY", 18},
        {"YCbCr709_411_8_CbYYCrYY", 18},
        {"YCbCr2020_411_8_CbYYCrYY", 18},
    };
    return table;
}

namespace
{

constexpr std::int32_t raw_video_codec = 14;
constexpr std::int32_t no_pixel_format = -1;

} // namespace

bool Frame_format::lookup_pixel_format(ArvCamera* camera)
{
    const char* name = arv_camera_get_pixel_format_as_string(camera, nullptr);
    if (!name)
        return false;
    const auto& table = genicam_pixel_format_table();
    const auto found = table.find(name);
    if (found == table.end())
        return false;
    pixel_format_ = found->second;
    codec_id_ = raw_video_codec;
    return true;
}

std::shared_ptr<cmp::msg::Base_type_safe> Frame_format::make_frame_message(ArvCamera* camera,
                                                                           ArvBuffer* buffer)
{
    namespace pbc = pb::container::v1;
    if (!initialised_)
    {
        if (!lookup_pixel_format(camera))
        {
            pixel_format_ = no_pixel_format;
            codec_id_ = raw_video_codec;
        }
        if (pixel_format_override && *pixel_format_override != no_pixel_format)
            pixel_format_ = *pixel_format_override;
        if (codec_override && *codec_override != 0)
            codec_id_ = *codec_override;
        width_ = static_cast<std::uint32_t>(arv_buffer_get_image_width(buffer));
        height_ = static_cast<std::uint32_t>(arv_buffer_get_image_height(buffer));
        initialised_ = true;
    }
    const std::uint64_t frame_id = arv_buffer_get_frame_id(buffer);
    const std::uint64_t device_time = arv_buffer_get_system_timestamp(buffer) / 1000;

    cmp::builtin::Base_type_builder builder(stream_index, buffers_->container());
    builder.set_source_id(source_id);
    std::size_t size = 0;
    const auto* bytes = static_cast<const char*>(arv_buffer_get_data(buffer, &size));
    // The one copy of the frame: into the message's buffer.
    auto data = builder.add_data_bytes(bytes ? buffers_->copy_of(bytes, size) : std::string());
    data.add_time_coordinate(builder.time_stamp(), pbc::coordinates::Time::Grabber,
                             pbc::coordinates::Time::UtcEpoch, false)
        .add_time_coordinate(device_time, pbc::coordinates::Time::Device, pbc::coordinates::Time::Pts, false)
        .add_time_coordinate(frame_id, pbc::coordinates::Time::Device, pbc::coordinates::Time::Count, false);
    pb::container::Media_message_builder media(data.data());
    media
        .data_id(codec_id_, pixel_format_, static_cast<std::int32_t>(width_),
                 static_cast<std::int32_t>(height_))
        .time_base(1, 1000000)
        .video()
        .codec_id(codec_id_)
        .height(height_)
        .width(width_)
        .key_frame(true)
        .pixel_format(pixel_format_);
    return std::make_shared<cmp::msg::Base_type_safe>(builder.take_container());
}

} // namespace keldo::ext::aravis
