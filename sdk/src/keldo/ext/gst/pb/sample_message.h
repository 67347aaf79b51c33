// Container messages made from the samples that leave a GStreamer pipeline.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <gst/gst.h>

#include <memory>
#include <string>

namespace keldo::ext::gst::pb
{

// Where the three Time coordinates of the data entry stand; readers find them
// by their format, the producers differ in the order.
enum class Sample_time_order
{
    pts_dts_utc,
    utc_pts_dts,
};

// A new BaseType (message stamp and its UtcEpoch Time coordinate: now) with
// the source id and one Data entry: a copy of the sample's bytes, the stream
// index text as its one StreamIndices element, the buffer's Pts, its Dts (the
// Pts when it has none) and the UtcEpoch stamp as Grabber Time coordinates,
// and a Metadata filled from the sample's caps (empty without caps). Null
// when the sample has no buffer or the buffer does not map.
std::shared_ptr<keldo::pb::container::v1::BaseType> sample_to_base_type(GstSample* sample,
                                                                        const std::string& source_id,
                                                                        const std::string& stream_index,
                                                                        Sample_time_order order);

} // namespace keldo::ext::gst::pb
