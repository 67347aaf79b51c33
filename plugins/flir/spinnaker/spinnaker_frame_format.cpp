#include "spinnaker_frame_format.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/exception.h"
#include "keldo/pb/container/media_message_builder.h"

#include <limits>
#include <unordered_map>
#include <vector>

namespace keldo::cmp::plg::flir::spinnaker
{

namespace
{

constexpr std::int32_t raw_video_codec = 14;

std::int32_t checked_dimension(std::int64_t value)
{
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max())
        throw Bad_cast_to();
    return static_cast<std::int32_t>(value);
}

} // namespace

std::int32_t spinnaker_pixel_format(api::Pixel_format format)
{
    // The 16-bit Bayer and the 48- and 64-bit formats are labelled
    // big-endian, Mono16 little-endian; the bytes pass unchanged.
    static const std::unordered_map<api::Pixel_format, std::int32_t> table = []
    {
        const std::pair<std::vector<api::Pixel_format>, std::int32_t> rows[] = {
            {{0}, 8},
            {{1, 43, 44, 45}, 32},
            {{2, 63}, 2},
            {{3}, 324},
            {{4}, 322},
            {{5}, 323},
            {{6}, 321},
            {{7, 52, 53}, 332},
            {{8, 54, 55}, 328},
            {{9, 50, 51}, 330},
            {{10, 48, 49}, 326},
            {{16, 230}, 7},
            {{17, 231, 232}, 17},
            {{18, 229}, 5},
            {{27}, 3},
            {{28}, 30},
            {{56}, 28},
            {{57, 59, 61, 62}, 291},
            {{65, 69, 72, 73}, 41},
            {{78, 80, 82, 83}, 293},
            {{85, 87, 88, 90}, 67},
        };
        std::unordered_map<api::Pixel_format, std::int32_t> values;
        for (const auto& [formats, pixel_format] : rows)
            for (const auto format : formats)
                values.emplace(format, pixel_format);
        return values;
    }();
    const auto found = table.find(format);
    return found == table.end() ? -1 : found->second;
}

std::shared_ptr<keldo::pb::container::v1::BaseType>
Spinnaker_frame_format::make_frame_message(const api::Image& image) const
{
    namespace pbc = keldo::pb::container::v1;
    if (!image.is_valid())
        return nullptr;
    const auto& chunk = image.get_chunk_data();
    const std::int64_t frame_id = chunk.get_frame_id();
    const std::int64_t device_time = chunk.get_timestamp() / 1000;
    const std::int32_t width = checked_dimension(image.get_width());
    const std::int32_t height = checked_dimension(image.get_height());
    const std::int32_t pixel_format = spinnaker_pixel_format(image.get_pixel_format());

    cmp::builtin::Base_type_builder builder(stream_index);
    builder.set_source_id(source_id);
    // The one copy of the image: into the message's buffer.
    const auto* bytes = static_cast<const char*>(image.get_data());
    auto data = builder.add_data_bytes(bytes ? std::string(bytes, image.get_image_size()) : std::string());
    data.add_time_coordinate(builder.time_stamp(), pbc::coordinates::Time::Grabber,
                             pbc::coordinates::Time::UtcEpoch, false)
        .add_time_coordinate(static_cast<std::uint64_t>(device_time), pbc::coordinates::Time::Device,
                             pbc::coordinates::Time::Pts, false)
        .add_time_coordinate(static_cast<std::uint64_t>(frame_id), pbc::coordinates::Time::Device,
                             pbc::coordinates::Time::Count, false);
    keldo::pb::container::Media_message_builder(data.data())
        .data_id(raw_video_codec, pixel_format, width, height)
        .time_base(1, 1000000)
        .video()
        .codec_id(raw_video_codec)
        .height(static_cast<std::uint32_t>(height))
        .width(static_cast<std::uint32_t>(width))
        .key_frame(true)
        .pixel_format(pixel_format);
    return builder.take_container();
}

} // namespace keldo::cmp::plg::flir::spinnaker
