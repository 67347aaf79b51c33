// Media Converter: converts every message of raw video or audio to the
// format of its "format_id" property (a pixel format, optionally to the size
// of "width" and "height" in its options, or an "audio_" sample format). RPC
// clients read and set both properties; a new value takes effect at the next
// initialize.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/ext/ffmpeg/ffmpeg_converter.h"

#include "ffmpeg_media_component.h"

#include <string>

namespace keldo::xtn::ffmpeg
{

// Tags that name the converter's definitions in log lines.
struct FFmpeg_converter_component_format
{
};
struct FFmpeg_converter_component_options
{
};

class FFmpeg_converter_component final : public FFmpeg_media_component<FFmpeg_converter_component>
{
  public:
    static constexpr Media_component_kind kind = {
        "keldo::cmp::plg::ffmpeg::converter::FFmpeg_converter_plugin", "721e7a49-b88f-4d70-b0ea-e35a479f6d71",
        "Media Converter", "The Media Converter converts raw video or audio to a different raw format.",
        "Message containing raw video or audio.", "Message containing raw video or audio."};

    explicit FFmpeg_converter_component(const cmp::Property_id_to_value_map* values);
    ~FFmpeg_converter_component() override;

    // The step of the RPC method "set".
    void set_rpc_property_value(const cmp::msg::Rpc_request& request, const cmp::msg::Rpc_call& call);

  protected:
    bool initialize(const cmp::Component_context& context) override;
    // A message of another class than base_type_safe throws keldo::Bad_down_cast.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    cmp::prop::Text_property_definition_record format_;
    cmp::prop::Text_property_definition_record options_;
    ext::ffmpeg::FFmpeg_converter converter_;
    bool set_up_ = false;
};

} // namespace keldo::xtn::ffmpeg
