/*
 * Turns a camera image into a message, either as one picture or as an array of six sub-images that
 * share one buffer. Two switches translate the camera's format code into codec and pixel format
 * numbers, and the device time is unpacked from the first four image bytes. Both forms then pass
 * through fill_message, which copies the pixels and writes the common fields. The functions keep
 * no state between calls. The multi-image form returns null for formats it does not support, so
 * its caller must check.
 */
#include "flycapture_frame_message.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/log/log_stream.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/container/v1/data/ImageArray.pb.h"

#include <iostream>
#include <vector>

namespace keldo::cmp::plg::flir::flycapture
{

namespace
{

namespace pbc = keldo::pb::container::v1;
using Time = pbc::coordinates::Time;

constexpr std::uint32_t time_base_denominator = 128000000;
// The embedded seconds field has 7 bits and wraps after 128 seconds, which is 128000000
// microseconds.
constexpr std::uint64_t cycle_length = 128000000;
constexpr int sensor_count = 6;

std::vector<std::string> ladybug_stream_indices(const std::string& text)
{
    // Starts with one empty piece so that back() is valid from the first character. "a,b;c,d,e,f"
    // gives six pieces and is used as it stands; "a,b" gives two and falls back to "1" to "6".
    std::vector<std::string> pieces(1);
    for (const char c : text)
        if (c == ',' || c == ';')
            pieces.emplace_back();
        else
            pieces.back() += c;
    if (pieces.size() != sensor_count)
        return {"1", "2", "3", "4", "5", "6"};
    return pieces;
}

// Everything of both forms but the data coordinates and the image array.
pbc::data::Data& fill_message(builtin::Base_type_builder& builder, const std::string& source_id,
                              std::optional<float> frame_rate, const api::Image& image,
                              std::int32_t codec_id, std::int32_t pixel_format, bool data_coordinates)
{
    const std::uint32_t width = image.get_cols();
    const std::uint32_t height = image.get_rows();
    builder.add_time_coordinate(flycapture_embedded_time_us(image), Time::Device, Time::Cycle);
    // Index 1 is taken to be the device time added just above, so adding another coordinate before
    // it would put the cycle length on the wrong one.
    builder.container()
        ->mutable_coordinates(1)
        ->MutableExtension(Time::coordinate)
        ->set_cyclelength(cycle_length);
    builder.set_source_id(source_id);
    const auto* bytes = reinterpret_cast<const char*>(image.get_data());
    // The string copies the pixels, so the message does not depend on the image's buffer
    // afterwards.
    auto data = builder.add_data_bytes(std::string(bytes, image.get_data_size()));
    if (data_coordinates)
        data.add_time_coordinate(builder.time_stamp(), Time::Grabber, Time::UtcEpoch, false)
            .add_time_coordinate(image.get_metadata().embedded_frame_counter, Time::Device, Time::Count,
                                 false);
    data.data_id(codec_id, pixel_format, width, height);
    auto metadata = data.mutable_metadata();
    if (frame_rate)
        metadata.frame_rate(static_cast<double>(*frame_rate));
    metadata.set_time_base(1, time_base_denominator);
    metadata.video()
        .codec_id(codec_id)
        .height(height)
        .width(width)
        .key_frame(true)
        .pixel_format(pixel_format);
    // The reference points into the builder's container, so it must be used before take_container
    // is called.
    return data.data();
}

} // namespace

// An unlisted format gives 0, which does not stop a message from being built.
std::int32_t flycapture_codec_id(const api::Image& image)
{
    switch (image.get_pixel_format())
    {
    case 0x40000001:
        return 8;
    case 0x80000:
    case 0x100000:
    case 0x200000:
    case 0x400000:
    case 0x800000:
    case 0x1000000:
    case 0x2000000:
    case 0x2000001:
    case 0x2000002:
    case 0x4000000:
    case 0x8000000:
    case 0x10000000:
    case 0x20000000:
    case 0x40000000:
    case 0x40000002:
    case 0x40000008:
    case 0x80000000:
    case 0x80000008:
        return 14;
    default:
        return 0;
    }
}

// Gives -1 for an unlisted format or, with the two raw formats, for a tile outside 1 to 4. The
// video form passes -1 on, while the multi-image form refuses it.
std::int32_t flycapture_pixel_format(const api::Image& image)
{
    const auto tile = image.get_bayer_tile_format();
    switch (image.get_pixel_format())
    {
    case 0x80000000:
        return 8;
    case 0x100000:
    case 0x1000000:
    case 0x4000000:
        return 31;
    case 0x400000:
    {
        static const std::int32_t raw8[] = {322, 324, 323, 321};
        // Tile values count from 1 and the table from 0, so tile 2 gives 324. The range test keeps
        // the index inside the table.
        return tile >= 1 && tile <= 4 ? raw8[tile - 1] : -1;
    }
    case 0x200000:
    {
        // Labelled big-endian, as every 16-bit format of the camera.
        static const std::int32_t raw16[] = {328, 332, 330, 326};
        return tile >= 1 && tile <= 4 ? raw16[tile - 1] : -1;
    }
    case 0x800000:
    case 0x2000000:
        return 41;
    case 0x2000001:
        return 67;
    case 0x2000002:
        return 293;
    case 0x8000000:
        return 2;
    case 0x80000008:
        return 3;
    case 0x40000002:
        return 28;
    case 0x40000008:
        return 30;
    case 0x10000000:
        return 5;
    case 0x20000000:
        return 17;
    case 0x40000000:
        return 7;
    case 0x40000001:
        return 13;
    default:
        return -1;
    }
}

std::uint64_t flycapture_embedded_time_us(const api::Image& image)
{
    // The time word needs four bytes; a shorter image gives time 0 instead of a read past its end.
    if (image.get_data_size() < 4)
        return 0;
    const unsigned char* bytes = image.get_data();
    // The first byte is the most significant. The casts come before the shifts because a byte of
    // 0x80 or more shifted by 24 would not fit a signed int.
    const std::uint32_t word = static_cast<std::uint32_t>(bytes[0]) << 24 |
                               static_cast<std::uint32_t>(bytes[1]) << 16 |
                               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    const double seconds = word >> 25;
    const double cycle_count = (word >> 12) & 0x1FFF;
    const double cycle_offset = word & 0xFFF;
    // Cycles are 1/8000 second and offsets 1/3072 of a cycle. The bytes 02 FA 00 00 hold 1 second,
    // 4000 cycles and offset 0, which gives 1500000 microseconds.
    return static_cast<std::uint64_t>(((cycle_count + cycle_offset / 3072) / 8000 + seconds) * 1000000);
}

std::shared_ptr<msg::Base_type_safe> make_flycapture_video_message(const std::string& stream_index,
                                                                   const std::string& source_id,
                                                                   std::optional<float> frame_rate,
                                                                   const api::Image& image)
{
    builtin::Base_type_builder builder(stream_index);
    fill_message(builder, source_id, frame_rate, image, flycapture_codec_id(image),
                 flycapture_pixel_format(image), true);
    return std::make_shared<msg::Base_type_safe>(builder.take_container());
}

std::shared_ptr<msg::Base_type_safe> make_flycapture_multi_image_message(const std::string& stream_index,
                                                                         const std::string& source_id,
                                                                         std::optional<float> frame_rate,
                                                                         const api::Image& image)
{
    builtin::Base_type_builder builder(ladybug_stream_indices(stream_index));
    const auto pixel_format = flycapture_pixel_format(image);
    // Tested before fill_message, so an unsupported image is turned away before its pixels are
    // copied.
    if (pixel_format == -1 || pixel_format == 5 || pixel_format == 7 || pixel_format == 13 ||
        pixel_format == 17)
    {
        KELDO_LOG_STREAM(Debug) << "Image Arrays are only supported for raw formats." << std::endl;
        return nullptr;
    }
    auto& data = fill_message(builder, source_id, frame_rate, image, flycapture_codec_id(image), pixel_format,
                              false);
    // Stride is the column count and Offset the sub-image index, as the
    // consumers of these messages read them.
    auto video = keldo::pb::container::Media_message_builder(data).video();
    // The sub-images are stacked vertically, each a sixth of the rows: 6144 rows give 1024 each.
    // The division rounds down, so leftover rows belong to no entry.
    const std::uint32_t sub_height = image.get_rows() / sensor_count;
    for (int i = 0; i < sensor_count; ++i)
    {
        auto* entry = video.video().add_multiimage();
        // Stream indices count from 1 and offsets from 0, so the third entry has stream index "3"
        // and offset 2.
        entry->set_streamindex(std::to_string(i + 1));
        entry->set_width(image.get_cols());
        entry->set_height(sub_height);
        entry->set_stride(image.get_cols());
        entry->set_offset(static_cast<std::uint32_t>(i));
    }
    return std::make_shared<msg::Base_type_safe>(builder.take_container());
}

} // namespace keldo::cmp::plg::flir::flycapture
