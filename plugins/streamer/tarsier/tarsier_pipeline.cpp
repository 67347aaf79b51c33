#include "tarsier_pipeline.h"

namespace keldo::cmp::plg::streamer::tarsier
{

namespace
{

namespace pgr = keldo::gst::pgr;

pgr::Stitching_element_setup tarsier_setup(std::function<void(GstElement*)> set_form_properties,
                                           double stitching_radius, std::string nadir_file, bool flip_image)
{
    pgr::Stitching_element_setup setup;
    setup.factory = "vrtarsier";
    setup.pipeline_failure = "Could not create pipeline: failed to initialize.";
    setup.element_failure = "Could not create pipeline: failed to initialize vrpangolin plugin.";
    setup.caps = [](const pgr::Stream_encoding_settings& settings) { return pgr::make_stream_caps(settings); };
    setup.set_properties = [set_form_properties = std::move(set_form_properties), stitching_radius,
                            nadir_file = std::move(nadir_file), flip_image](GstElement* element)
    {
        set_form_properties(element);
        g_object_set(element, "stitch-radiu", stitching_radius, "flip-image", flip_image ? TRUE : FALSE,
                     "nadir-file-location", nadir_file.c_str(), nullptr);
    };
    return setup;
}

} // namespace

std::unique_ptr<pgr::Stitching_pipeline>
make_tarsier_camera_pipeline(std::string source_id, std::vector<std::string> stream_indices, std::string data_format,
                             std::string output_pgr_file, double frame_rate, double stitching_radius,
                             std::string nadir_file, bool flip_image,
                             std::vector<pgr::Stream_encoding_settings> settings,
                             std::vector<pgr::Output_sender> senders)
{
    auto camera = [data_format = std::move(data_format), output_pgr_file = std::move(output_pgr_file),
                   frame_rate](GstElement* element)
    {
        g_object_set(element, "jpeg-data-format", data_format.c_str(), "frame_rate", frame_rate,
                     "pgr-write-file-location", output_pgr_file.c_str(), "use-camera-clock", FALSE, nullptr);
    };
    return std::make_unique<pgr::Stitching_pipeline>(
        tarsier_setup(std::move(camera), stitching_radius, std::move(nadir_file), flip_image), std::move(source_id),
        std::move(stream_indices), frame_rate, std::move(settings), std::move(senders));
}

std::unique_ptr<pgr::Stitching_pipeline>
make_tarsier_file_pipeline(std::string source_id, std::vector<std::string> stream_indices, std::string input_pgr_file,
                           double stitching_radius, std::string nadir_file, bool flip_image,
                           std::vector<pgr::Stream_encoding_settings> settings, std::vector<pgr::Output_sender> senders)
{
    auto file = [input_pgr_file = std::move(input_pgr_file)](GstElement* element)
    { g_object_set(element, "pgr-read-file-location", input_pgr_file.c_str(), "use-camera-clock", TRUE, nullptr); };
    return std::make_unique<pgr::Stitching_pipeline>(
        tarsier_setup(std::move(file), stitching_radius, std::move(nadir_file), flip_image), std::move(source_id),
        std::move(stream_indices), std::nullopt, std::move(settings), std::move(senders));
}

} // namespace keldo::cmp::plg::streamer::tarsier
