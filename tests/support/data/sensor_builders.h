// Sensors and codec descriptions added to a container the way producers
// write them, for tests that read them back as text.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/Data.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"

#include <cstdint>
#include <initializer_list>

namespace keldo::test
{

// A new sensor of the message with its structure, data type and the extent
// of each dimension, outermost first; no values yet.
inline keldo::pb::container::v1::sensors::Sensor&
add_sensor(keldo::pb::container::v1::BaseType& message,
           keldo::pb::container::v1::sensors::Sensor::StructureType structure,
           keldo::pb::container::v1::sensors::Sensor::DataType data, std::initializer_list<std::int32_t> dimensions)
{
    auto& sensor = *message.add_sensors();
    sensor.set_structure(structure);
    sensor.set_data(data);
    for (const auto extent : dimensions)
        sensor.add_dimension(extent);
    return sensor;
}

// The item's codec as a video codec of the id, nothing else set; its video
// properties to fill.
inline keldo::pb::container::v1::data::VideoCodecProperties&
set_video_codec(keldo::pb::container::v1::data::Data& item,
                keldo::pb::container::v1::data::MediaCodecProperties::MediaCodecId codec_id)
{
    namespace pbd = keldo::pb::container::v1::data;
    auto& codec = *item.mutable_metadata()->mutable_codec();
    codec.set_mediacodec(pbd::Codec::VIDEO);
    auto& media = *codec.mutable_properties()->MutableExtension(pbd::MediaCodecProperties::MediaProperties);
    media.set_codecid(codec_id);
    return *media.MutableExtension(pbd::VideoCodecProperties::VideoProperties);
}

} // namespace keldo::test
