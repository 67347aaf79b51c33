/*
 * Turns one GStreamer sample into a self-contained container message: the payload is copied out
 * under a short read mapping, then the times and the codec description join it in the same entry.
 * The sample is only borrowed throughout.
 */
#include "keldo/ext/gst/pb/sample_message.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/ext/gst/pb/metadata_conversion.h"

namespace keldo::ext::gst::pb
{

std::shared_ptr<keldo::pb::container::v1::BaseType> sample_to_base_type(GstSample* sample,
                                                                        const std::string& source_id,
                                                                        const std::string& stream_index,
                                                                        Sample_time_order order)
{
    namespace pbc = keldo::pb::container::v1;
    using Time = pbc::coordinates::Time;
    // The getter lends the sample's own buffer without adding a reference, so nothing here unrefs
    // it.
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    if (!buffer)
        return nullptr;
    keldo::cmp::builtin::Base_type_builder builder(stream_index);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return nullptr;
    builder.set_source_id(source_id);
    // The explicit size keeps zero bytes in the payload, and the copy must be made before the
    // unmap ends the validity of map.data.
    const auto entry = builder.add_data_bytes(std::string(reinterpret_cast<const char*>(map.data), map.size));
    gst_buffer_unmap(buffer, &map);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // With a PTS of 40000000 ns and no DTS, both coordinates carry 40000000.
    const GstClockTime dts = GST_BUFFER_DTS_IS_VALID(buffer) ? GST_BUFFER_DTS(buffer) : pts;
    // Only one of the two order checks can match, so the UTC stamp is added at most once.
    if (order == Sample_time_order::utc_pts_dts)
        entry.add_time_coordinate(builder.time_stamp(), Time::Grabber, Time::UtcEpoch, false);
    entry.add_time_coordinate(pts, Time::Grabber, Time::Pts, false)
        .add_time_coordinate(dts, Time::Grabber, Time::Dts, false);
    if (order == Sample_time_order::pts_dts_utc)
        entry.add_time_coordinate(builder.time_stamp(), Time::Grabber, Time::UtcEpoch, false);
    pbc::data::Metadata& metadata = entry.mutable_metadata().metadata();
    if (GstCaps* caps = gst_sample_get_caps(sample))
        caps_to_metadata(buffer, caps, metadata);
    return builder.take_container();
}

} // namespace keldo::ext::gst::pb
