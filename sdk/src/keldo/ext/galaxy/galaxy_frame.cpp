/*
 * Turns one camera frame into a protobuf container holding a single video data item. The camera's
 * pixel format code is looked up in a fixed table, the device timestamp is scaled once and used
 * for both container and data, and the image bytes are copied so that the message does not depend
 * on the camera's buffer. Sizes are checked first, because later steps cast them to unsigned
 * types.
 */
#include "keldo/ext/galaxy/galaxy_frame.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/exception.h"
#include "keldo/pb/container/media_message_builder.h"

#include <unordered_map>

namespace keldo::ext::galaxy
{

namespace
{

constexpr std::int32_t raw_video_codec = 14;
constexpr std::int32_t no_codec = 0;
constexpr std::int32_t no_pixel_format = -1;

} // namespace

Galaxy_pixel_format galaxy_pixel_format(std::int32_t code)
{
    // The 16-bit formats are announced big-endian and the planar RGB ones as
    // packed RGB, as recordings of this grabber have always carried them; the
    // bytes pass unchanged.
    static const std::unordered_map<std::int32_t, std::int32_t> table{
        {0x01080001, 8},   {0x01080002, 8},   {0x01080008, 324}, {0x01080009, 322}, {0x0108000a, 323},
        {0x0108000b, 321}, {0x01100003, 31},  {0x01100005, 31},  {0x01100007, 31},  {0x01100025, 31},
        {0x0110000c, 332}, {0x01100010, 332}, {0x0110002e, 332}, {0x0110000d, 328}, {0x01100011, 328},
        {0x0110002f, 328}, {0x0110000e, 330}, {0x01100012, 330}, {0x01100030, 330}, {0x0110000f, 326},
        {0x01100013, 326}, {0x01100031, 326}, {0x02180021, 2},   {0x02300022, 41},  {0x02300023, 41},
        {0x02300024, 41},
    };
    // Looking up with find leaves the shared table unchanged for unknown codes. For example
    // 0x01080008 gives {14, 324}, while 0 is not in the table and gives {0, -1}.
    const auto found = table.find(code);
    if (found == table.end())
        return {no_codec, no_pixel_format};
    return {raw_video_codec, found->second};
}

std::shared_ptr<pb::container::v1::BaseType> make_galaxy_frame_message(const std::string& stream_index,
                                                                       const std::string& source_id,
                                                                       const std::optional<double>& frame_rate,
                                                                       const Galaxy_frame& frame)
{
    namespace pbc = pb::container::v1;
    // A negative image_size cast to size_t would become an enormous length. Zero passes all three
    // tests.
    if (frame.width < 0 || frame.height < 0 || frame.image_size < 0)
        throw Bad_cast_to();
    const Galaxy_pixel_format format = galaxy_pixel_format(frame.pixel_format);
    // Integer division drops the remainder: a timestamp of 1234567 becomes 1234.
    const std::uint64_t device_time = frame.timestamp / 1000;

    cmp::builtin::Base_type_builder builder(stream_index);
    builder.set_source_id(source_id);
    builder.add_time_coordinate(device_time, pbc::coordinates::Time::Device, pbc::coordinates::Time::Pts);
    // The one copy of the image: into the message's buffer.
    auto data = builder.add_data_bytes(
        frame.image ? std::string(static_cast<const char*>(frame.image), static_cast<std::size_t>(frame.image_size))
                    : std::string());
    data.add_time_coordinate(builder.time_stamp(), pbc::coordinates::Time::Grabber,
                             pbc::coordinates::Time::UtcEpoch, false)
        .add_time_coordinate(device_time, pbc::coordinates::Time::Device, pbc::coordinates::Time::Pts, false)
        .add_time_coordinate(frame.frame_id, pbc::coordinates::Time::Device, pbc::coordinates::Time::Count,
                             false);
    // Without a known rate the metadata is left untouched, so no made-up rate is written.
    if (frame_rate)
        data.mutable_metadata().frame_rate(*frame_rate);
    // An unknown pixel format does not stop the message: it goes out with codec 0 and pixel format
    // -1.
    pb::container::Media_message_builder(data.data())
        .data_id(format.codec_id, format.pixel_format, frame.width, frame.height)
        .video()
        .codec_id(format.codec_id)
        .height(static_cast<std::uint32_t>(frame.height))
        .width(static_cast<std::uint32_t>(frame.width))
        .key_frame(true)
        .pixel_format(format.pixel_format);
    return builder.take_container();
}

} // namespace keldo::ext::galaxy
