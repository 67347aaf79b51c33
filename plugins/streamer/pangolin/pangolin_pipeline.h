// One run of the Pangolin streamer's pipeline "pangolin_streamer" around the
// outside stitching element "vrpangolin", which grabs from a Ladybug camera
// and encodes H.264, H.265 or JPEG.
#pragma once

#include "keldo/gst/pgr/stitching_pipeline.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::streamer::pangolin
{

std::unique_ptr<keldo::gst::pgr::Stitching_pipeline>
make_pangolin_pipeline(std::string source_id, std::vector<std::string> stream_indices, std::string data_format,
                       double frame_rate, std::vector<keldo::gst::pgr::Stream_encoding_settings> settings,
                       std::vector<keldo::gst::pgr::Output_sender> senders);

} // namespace keldo::cmp::plg::streamer::pangolin
