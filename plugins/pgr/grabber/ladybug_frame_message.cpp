/*
 * Turns one grabbed image into a container message that stands on its own. frame_message first
 * settles the six stream indices, then takes the time stamps, translates the SDK record into the
 * Ladybug codec description and builds the message around these parts. Time stamps go on two
 * levels, the container and its one data item, both through add_time. Nothing is kept between
 * calls, and the frame bytes are copied into the message, so the image can be released once the
 * call returns.
 */
#include "ladybug_frame_message.h"

#include "keldo/ext/pgr/value_tables.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/LadybugCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <chrono>
#include <cstdint>

namespace keldo::cmp::plg::pgr::grabber
{

namespace pbc = keldo::pb::container::v1;

std::vector<std::string> split_stream_indices(const std::string& text)
{
    // Starting with one empty piece keeps back() valid from the first character on. The result is
    // therefore never empty: "1,,2;" gives "1", "", "2" and "", four pieces.
    std::vector<std::string> pieces(1);
    for (const char c : text)
    {
        if (c == ',' || c == ';')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

namespace
{

// Appends one time coordinate to the list. The two optional arguments are written only when given,
// so a reader of the message can tell an unset field from one set to false or 0.
void add_time(google::protobuf::RepeatedPtrField<pbc::coordinates::Coordinate>& coordinates,
              std::uint64_t stamp, pbc::coordinates::Time::TimeSource source,
              pbc::coordinates::Time::TimeFormat format, std::optional<bool> system_coordinate = std::nullopt,
              std::optional<std::uint64_t> cycle_length = std::nullopt)
{
    auto& coordinate = *coordinates.Add();
    coordinate.set_mytype(pbc::coordinates::Coordinate::Time);
    if (system_coordinate)
        coordinate.set_systemcoordinate(*system_coordinate);
    auto& time = *coordinate.MutableExtension(pbc::coordinates::Time::coordinate);
    time.set_source(source);
    time.set_stamp(stamp);
    time.set_format(format);
    if (cycle_length)
        time.set_cyclelength(*cycle_length);
}

} // namespace

std::shared_ptr<pbc::BaseType> frame_message(const std::string& instance_id, const std::string& stream_index,
                                             std::optional<float> frame_rate, const ext::pgr::Image& image)
{
    using Time = pbc::coordinates::Time;
    auto indices = split_stream_indices(stream_index);
    // Only the number of pieces is checked, not what they contain: "1,2,3" is replaced by the
    // defaults, while "a,b,c,d,e,f" is kept as it stands.
    if (indices.size() != 6)
    {
        KELDO_LOG(Warning,
                  "Invalid stream indices for \"" + instance_id + "\". Using defaults \"1,2,3,4,5,6\"");
        indices = {"1", "2", "3", "4", "5", "6"};
    }
    const auto& record = image.record();
    // Read once and used for both the container and its item, so the two UTC stamps are equal. It
    // is the time at which the message is built, in microseconds.
    const std::uint64_t utc = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    const auto& stamp = record.timeStamp;
    // Converts the three-part cycle time to microseconds: 3072 offsets make a cycle and 8000
    // cycles a second. With 2 seconds, 4000 cycles and offset 1536 this is (0.5 + 4000) / 8000 + 2
    // = 2.5000625 s, stored as 2500062 because the cast drops the fraction.
    const auto cycle = static_cast<std::uint64_t>(
        ((static_cast<double>(stamp.ulCycleOffset) / 3072.0 + stamp.ulCycleCount) / 8000.0 +
         stamp.ulCycleSeconds) *
        1000000.0);

    pbc::data::CodecProperties properties;
    auto& ladybug = *properties.MutableExtension(pbc::data::LadybugCodecProperties::LadybugProperties);
    ladybug.set_stippled(record.bStippled != 0);
    ladybug.set_dataformat(image.data_format());
    ladybug.set_stippledformat(static_cast<pbc::data::LadybugCodecProperties::LadybugStippledFormat>(
        ext::pgr::stippled_format_from_sdk(static_cast<std::uint32_t>(record.stippledFormat))));
    ladybug.set_resolution(ext::pgr::resolution_from_sdk(static_cast<std::uint32_t>(record.resolution)));
    ladybug.set_rows(record.uiRows);
    ladybug.set_columns(record.uiCols);
    ladybug.set_fullrows(record.uiFullRows);
    ladybug.set_fullcolumns(record.uiFullCols);
    auto& border = *ladybug.mutable_border();
    border.set_uitoprows(static_cast<std::int32_t>(record.imageBorder.uiTopRows));
    border.set_uibottomrows(static_cast<std::int32_t>(record.imageBorder.uiBottomRows));
    border.set_uileftcols(static_cast<std::int32_t>(record.imageBorder.uiLeftCols));
    border.set_uirightcols(static_cast<std::int32_t>(record.imageBorder.uiRightCols));
    const auto& block = record.imageInfo;
    auto& info = *ladybug.mutable_imageinfo();
    info.set_ulwhitebalance(block.ulWhiteBalance);
    info.set_ulbayergain(block.ulBayerGain);
    info.set_ulbayermap(block.ulBayerMap);
    info.set_ulbrightness(block.ulBrightness);
    info.set_ulgamma(block.ulGamma);
    info.set_ulserialnum(block.ulSerialNum);
    for (const auto word : block.arulGainAdjust)
        info.add_arulgainadjust(word);
    for (const auto word : block.ulShutter)
        info.add_ulshutter(word);

    auto message = std::make_shared<pbc::BaseType>();
    add_time(*message->mutable_coordinates(), utc, Time::Grabber, Time::UtcEpoch);
    add_time(*message->mutable_coordinates(), cycle, Time::Device, Time::Cycle);
    // The explicit nullopt leaves the system flag unset and gets to the last parameter. The length
    // 128000000 is in the unit of the stamp, so the cycle time wraps after 128 seconds.
    add_time(*message->mutable_coordinates(), cycle, Time::Device, Time::Cycle, std::nullopt, 128000000);
    message->set_sourceid(instance_id);

    auto& item = *message->add_data();
    item.set_buffer(reinterpret_cast<const char*>(image.data()), image.data_size());
    for (auto& index : indices)
        item.add_streamindices(std::move(index));
    // Unlike the container's coordinates, both item coordinates carry the system flag, set to
    // false.
    add_time(*item.mutable_coordinates(), utc, Time::Grabber, Time::UtcEpoch, false);
    add_time(*item.mutable_coordinates(), block.ulSequenceId, Time::Device, Time::Count, false);
    item.set_dataid("3-131072--1--1--1");
    auto& metadata = *item.mutable_metadata();
    if (frame_rate)
        metadata.set_framerate(*frame_rate);
    metadata.mutable_timebase()->set_numerator(1);
    metadata.mutable_timebase()->set_denominator(128000000);
    auto& codec = *metadata.mutable_codec();
    *codec.mutable_properties() = std::move(properties);
    codec.set_majortype(pbc::data::Codec::MEDIA);
    codec.set_mediacodec(pbc::data::Codec::VIDEO);
    // Must follow the assignment of properties above, which replaces the whole message and would
    // drop a media extension added earlier. The Ladybug and media extensions then sit side by side
    // in the same properties.
    auto& media =
        *codec.mutable_properties()->MutableExtension(pbc::data::MediaCodecProperties::MediaProperties);
    media.set_codecid(pbc::data::MediaCodecProperties::CODEC_ID_LADYBUG_RAW);
    media.MutableExtension(pbc::data::VideoCodecProperties::VideoProperties)->set_iskeyframe(true);
    return message;
}

} // namespace keldo::cmp::plg::pgr::grabber
