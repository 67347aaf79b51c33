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

class Pangolin_pipeline
{
  public:
    Pangolin_pipeline(std::string source_id, std::vector<std::string> stream_indices, std::string data_format,
                      double frame_rate, std::vector<keldo::gst::pgr::Stream_encoding_settings> settings,
                      std::vector<keldo::gst::pgr::Output_sender> senders);

    void run() { pipeline_->run(); }
    void tick() { pipeline_->tick(); }
    bool failed() const { return pipeline_->failed(); }
    bool has_pipeline() const { return pipeline_->has_pipeline(); }

  private:
    std::unique_ptr<keldo::gst::pgr::Stitching_pipeline> pipeline_;
};

} // namespace keldo::cmp::plg::streamer::pangolin
