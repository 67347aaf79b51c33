// Media Filter: an FFmpeg filter graph over raw video or audio messages (its
// description given in the "name;args&name;args" form or by one of the
// presets), or a bitstream filter, a codec parser or a time-base rewrite
// over encoded packets. Every graph description passes the filter-graph
// guard before FFmpeg sees it. RPC clients read and set both properties; a
// new value takes effect at the next initialize.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/ext/ffmpeg/bitstream_filter.h"
#include "keldo/ext/ffmpeg/ffmpeg_decoder.h"
#include "keldo/ext/ffmpeg/filter_graph.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/repeated_set_up.h"
#include "keldo/lyr/frame_rate_estimator.h"

#include "ffmpeg_media_component.h"

#include <chrono>
#include <memory>
#include <string>

namespace keldo::xtn::ffmpeg
{

// Tags that name the filter's definitions in log lines.
struct FFmpeg_filter_component_filter
{
};
struct FFmpeg_filter_component_args
{
};

class FFmpeg_filter_component final : public FFmpeg_media_component<FFmpeg_filter_component>
{
  public:
    static constexpr Media_component_kind kind = {
        "keldo::cmp::plg::ffmpeg::filter::FFmpeg_filter_plugin", "1ebaea1c-d105-403e-87ee-4dab34d90634",
        "Media Filter",
        "The Media Filter can apply a bitstream filter on encoded data or a filter graph on non encoded data "
        "(filter_name;args&filter_name;args;&(a)buffersink;).",
        "Message containing encoded data.", "Message containing processed data."};

    explicit FFmpeg_filter_component(const cmp::Property_id_to_value_map* values);
    ~FFmpeg_filter_component() override;

    // The handler of the RPC method "set": a graph the guard refuses is
    // answered with an error and the property keeps its value.
    void set_rpc_property_value(const cmp::msg::Rpc_request& request, const cmp::msg::Rpc_call& call);

  protected:
    bool initialize(const cmp::Component_context& context) override;
    // A message of another class than base_type_safe throws keldo::Bad_down_cast.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    bool graph_mode() const;
    bool set_up_graph(const ext::ffmpeg::Base_type& message);
    bool set_up_bitstream(const std::shared_ptr<cmp::msg::Base_type_safe>& safe,
                          const ext::ffmpeg::Base_type& message, bool& dropped);
    bool filter_frames(const ext::ffmpeg::Base_type& message);
    bool filter_packet(const ext::ffmpeg::Base_type& message);

    cmp::prop::Text_property_definition_record filter_id_;
    cmp::prop::Text_property_definition_record args_id_;
    ext::ffmpeg::FFmpeg_decoder decoder_;
    lyr::Frame_rate_estimator estimator_;
    bool decoder_open_ = false;
    bool configured_ = false;
    // When the graph was last set up (a change of the input sets it up again).
    std::chrono::steady_clock::time_point set_up_at_{};
    std::string filter_name_;
    std::string description_;
    unsigned input_count_ = 0;
    std::unique_ptr<ext::ffmpeg::Filter_graph> graph_;
    std::unique_ptr<ext::ffmpeg::Bitstream_filter> bitstream_;
    // The set-up is tried again with every message; its failures are counted.
    ext::ffmpeg::Repeated_set_up setting_up_ = repeated_set_up("The filter could not be set up");
};

} // namespace keldo::xtn::ffmpeg
