// The Pangolin Streamer: the embedded variant of the Tarsier Streamer. The
// outside element "vrpangolin" grabs a Ladybug camera's images, stitches and
// encodes them (H.264, H.265 or MJPEG); the panoramas leave on "out1" and,
// with two streams, "out2".
#include "pangolin_pipeline.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/resolution_presets.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/gst/pgr/data_format_property.h"
#include "keldo/gst/pgr/stitching_streamer_component.h"
#include "keldo/gst/pgr/two_stream_properties.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::cmp::plg::streamer::pangolin
{

namespace pgr = keldo::gst::pgr;

inline constexpr char first_stream[] = "Stream 1";
inline constexpr char second_stream[] = "Stream 2";

// Frame rate and number of streams.
struct Pangolin_stream_count
{
};

struct Pangolin_streamer_properties
{
    double frame_rate = 25.0;
    std::uint32_t number_of_streams = 1;
    pgr::Data_format_property data_format;
    prop::Text_property_definition_record stream_index{prop::stream_index_property_definition(std::string("1"))};
    pgr::Two_stream_properties<first_stream, second_stream> streams;
    prop::Unsigned_property_definition_record branch{prop::branch_property_definition(0)};
};

class Pangolin_streamer final : public pgr::Stitching_streamer_component
{
  public:
    static inline const std::string identifier = "16050580-705a-4535-8234-affaf83f61a1";

    Pangolin_streamer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Stitching_streamer_component(callbacks)
    {
        refuse_stored_values(values, static_component_info(), identifier);
        auto& p = properties_;
        p.streams.set_allowed(
            prop::resolution_presets().choices(),
            {pgr::Encoding_type::h264, pgr::Encoding_type::hevc, pgr::Encoding_type::mjpeg});
        p.data_format.set_allowed_formats(
            {pgr::Ladybug_data_format::color_sep_jpeg8, pgr::Ladybug_data_format::color_sep_half_height_jpeg8});

        builtin::add_property_group_by<Pangolin_stream_count>([&] { add_stream_count_properties(); });
        builtin::add_property_group_by<pgr::Data_format_property>([&] { p.data_format.create_properties(*this); });
        builtin::add_property_group<prop::Stream_index>(*this, p.stream_index);
        p.streams.add_properties(*this);
        builtin::add_property_group<prop::Branch>(*this, p.branch);
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::rtsp::streamer::Pangolin_streamer", {},
            builtin::make_pipes({{"out1", {message_type::base_type_safe()}, "Out 1", "Video messages."},
                                 {"out2", {message_type::base_type_safe()}, "Out 2", "Video messages."}}),
            2, "Pangolin streamer",
            "The Pangolin Streamer grabs images from a Ladybug camera, stitches them together, and encodes them "
            "before outputting the video stream.\n\nThis component combines functionality from multiple "
            "components together, allowing the system to encode and stream video in realtime.\n\nThe Pangolin "
            "Streamer supports embedded devices. It is similar to the Tarsier Streamer, but does not support "
            "reading and writing PGR files.",
            {Component_keyword::video()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
            R"(<ellipse cx="12" cy="12" rx="10" ry="6" fill="none" stroke="#6b4f2a" stroke-width="1.5"/>)"
            R"(<path d="M6 12q6-6 12 0q-6 6-12 0z" fill="#2e8b57"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        const auto& properties = property_access();
        auto& p = properties_;
        p.frame_rate = std::get<double>(properties.get_property("frame_rate")->get_value());
        p.number_of_streams = std::get<std::uint32_t>(properties.get_property("number_of_streams")->get_value());
        p.data_format.read(properties);
        p.stream_index.read_text_and_choices(properties);
        stream_indices_ = p.stream_index.value() ? p.stream_index.value_as_list() : std::vector<std::string>{""};
        p.streams.read(properties);
        p.branch.read_unsigned_value(properties);
        return true;
    }

  private:
    std::unique_ptr<pgr::Stitching_pipeline> make_pipeline() override
    {
        const auto& p = properties_;
        auto outputs =
            p.streams.outputs(p.number_of_streams, [this](const std::string& pipe) { return sender(pipe); });
        return make_pangolin_pipeline(instance_id(), stream_indices_, p.data_format.element_format_text(),
                                      p.frame_rate, std::move(outputs.settings), std::move(outputs.senders));
    }

    void add_stream_count_properties()
    {
        add_property("frame_rate",
                     prop::make_double_property("Framerate", "Framerate of the camera.", properties_.frame_rate));
        add_property("number_of_streams",
                     pgr::make_number_of_streams_property(properties_.number_of_streams));
    }

    Pangolin_streamer_properties properties_;
    std::vector<std::string> stream_indices_{"1"};
};

} // namespace keldo::cmp::plg::streamer::pangolin

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::streamer::pangolin::Pangolin_streamer)
