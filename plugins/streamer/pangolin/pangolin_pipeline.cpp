#include "pangolin_pipeline.h"

namespace keldo::cmp::plg::streamer::pangolin
{

namespace pgr = keldo::gst::pgr;

std::unique_ptr<pgr::Stitching_pipeline>
make_pangolin_pipeline(std::string source_id, std::vector<std::string> stream_indices, std::string data_format,
                       double frame_rate, std::vector<pgr::Stream_encoding_settings> settings,
                       std::vector<pgr::Output_sender> senders)
{
    pgr::Stitching_element_setup setup;
    setup.factory = "vrpangolin";
    setup.pipeline_failure = "Could not create pangolin pipeline: failed to initialize pipeline.";
    setup.element_failure = "Could not create vrpangolin pipeline: failed to initialize vrpangolin plugin.";
    setup.caps = [](const pgr::Stream_encoding_settings& s) { return pgr::make_pangolin_stream_caps(s); };
    setup.set_properties = [data_format = std::move(data_format), frame_rate](GstElement* element)
    { g_object_set(element, "jpeg-data-format", data_format.c_str(), "frame_rate", frame_rate, nullptr); };
    return std::make_unique<pgr::Stitching_pipeline>(std::move(setup), std::move(source_id),
                                                     std::move(stream_indices), frame_rate, std::move(settings),
                                                     std::move(senders));
}

} // namespace keldo::cmp::plg::streamer::pangolin
