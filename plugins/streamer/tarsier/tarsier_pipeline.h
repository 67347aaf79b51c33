// One run of the Tarsier streamer's pipeline around the outside stitching
// element "vrtarsier": live from a Ladybug camera (optionally recording its
// raw stream to a PGR file) or read from a PGR file.
#pragma once

#include "keldo/gst/pgr/stitching_pipeline.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::streamer::tarsier
{

// Camera form.
std::unique_ptr<keldo::gst::pgr::Stitching_pipeline>
make_tarsier_camera_pipeline(std::string source_id, std::vector<std::string> stream_indices, std::string data_format,
                             std::string output_pgr_file, double frame_rate, double stitching_radius,
                             std::string nadir_file, bool flip_image,
                             std::vector<keldo::gst::pgr::Stream_encoding_settings> settings,
                             std::vector<keldo::gst::pgr::Output_sender> senders);
// File form: the frame rate comes from the element's caps.
std::unique_ptr<keldo::gst::pgr::Stitching_pipeline>
make_tarsier_file_pipeline(std::string source_id, std::vector<std::string> stream_indices, std::string input_pgr_file,
                           double stitching_radius, std::string nadir_file, bool flip_image,
                           std::vector<keldo::gst::pgr::Stream_encoding_settings> settings,
                           std::vector<keldo::gst::pgr::Output_sender> senders);

} // namespace keldo::cmp::plg::streamer::tarsier
