// The Tarsier Streamer: grabs (or reads from a PGR recording) the images of a
// Ladybug camera, has the outside element "vrtarsier" stitch and encode them,
// and sends the encoded panoramas on "out1" and, with two streams, "out2".
#include "tarsier_pipeline.h"
#include "tarsier_streamer_properties.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/resolution_presets.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/gst/pgr/data_format_property.h"
#include "keldo/gst/pgr/stitching_streamer_component.h"
#include "keldo/gst/pgr/two_stream_properties.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::streamer::tarsier
{

namespace pgr = keldo::gst::pgr;

inline constexpr char first_stream[] = "1";
inline constexpr char second_stream[] = "2";

struct Tarsier_property_groups
{
    prop::Text_property_definition_record stream_index{prop::stream_index_property_definition(std::string("1"))};
    pgr::Data_format_property data_format;
    Tarsier_streamer_properties own;
    pgr::Two_stream_properties<first_stream, second_stream> streams;
    prop::Unsigned_property_definition_record branch{prop::branch_property_definition(0)};
};

class Tarsier_streamer final : public pgr::Stitching_streamer_component
{
  public:
    static inline const std::string identifier = "10b6917b-d861-49a8-af16-d3bc0529cabd";

    Tarsier_streamer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Stitching_streamer_component(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        auto& g = groups_;
        g.streams.set_allowed(prop::resolution_presets().choices(),
                              {pgr::Encoding_type::h264, pgr::Encoding_type::hevc});
        g.data_format.set_allowed_formats(
            {pgr::Ladybug_data_format::color_sep_jpeg8, pgr::Ladybug_data_format::color_sep_half_height_jpeg8,
             pgr::Ladybug_data_format::color_sep_jpeg12, pgr::Ladybug_data_format::color_sep_half_height_jpeg12});

        builtin::add_property_group<prop::Stream_index>(*this, g.stream_index);
        builtin::add_property_group_by<pgr::Data_format_property>([&] { g.data_format.create_properties(*this); });
        builtin::add_property_group_by<Tarsier_streamer_properties>([&] { g.own.create_properties(*this); });
        g.streams.add_properties(*this);
        builtin::add_property_group<prop::Branch>(*this, g.branch);
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::rtsp::streamer::Tarsier_streamer", {},
            builtin::make_pipes({{"out1", {message_type::base_type_safe()}, "Out 1", "Video messages."},
                                 {"out2", {message_type::base_type_safe()}, "Out 2", "Video messages."}}),
            2, "Tarsier Streamer",
            "The Tarsier Streamer grabs or reads images taken by a Ladybug camera, stitches them together, and "
            "encodes them before outputting the video stream.\n\nAn active camera or a recording can be used as "
            "the data source. On top of that, it can also record the images to a disk.\nThis component combines "
            "functionality from multiple components more efficiently, which allows the system to stitch, and "
            "encode 360 degree images in realtime.",
            {Component_keyword::video()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<ellipse cx="12" cy="12" rx="10" ry="6" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<circle cx="12" cy="12" r="3" fill="#2e8b57"/>)"
            R"(<path d="M2 12h4M18 12h4" stroke="#d2691e" stroke-width="1.2"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        const auto& properties = property_access();
        auto& g = groups_;
        g.stream_index.read_text_and_choices(properties);
        stream_indices_ = g.stream_index.value() ? g.stream_index.value_as_list() : std::vector<std::string>{""};
        g.data_format.read(properties);
        g.own.read(properties);
        g.streams.read(properties);
        g.branch.read_unsigned_value(properties);
        return true;
    }

  private:
    std::unique_ptr<pgr::Stitching_pipeline> make_pipeline() override
    {
        const auto& g = groups_;
        auto outputs = g.streams.outputs(g.own.number_of_streams,
                                         [this](const std::string& pipe) { return sender(pipe); });
        auto& settings = outputs.settings;
        auto& senders = outputs.senders;
        const std::string nadir = g.own.nadir_file.string();
        if (g.own.source != Source_type::camera)
            return make_tarsier_file_pipeline(instance_id(), stream_indices_, g.own.input_pgr_file.string(),
                                              g.own.stitching_radius, nadir, g.own.flip_image, std::move(settings),
                                              std::move(senders));
        return make_tarsier_camera_pipeline(instance_id(), stream_indices_, g.data_format.element_format_text(),
                                            g.own.output_pgr_file.string(), g.own.frame_rate,
                                            g.own.stitching_radius, nadir, g.own.flip_image, std::move(settings),
                                            std::move(senders));
    }

    Tarsier_property_groups groups_;
    std::vector<std::string> stream_indices_{"1"};
};

} // namespace keldo::cmp::plg::streamer::tarsier

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::streamer::tarsier::Tarsier_streamer)
