// Media Encoder: encodes messages of raw video or audio with an FFmpeg
// encoder chosen by name into messages of encoded packets, each a copy of
// its input with the packet as payload. The first frame of a run opens the
// encoder (converted to the encoder's first format when the encoder does not
// take the frame's); later frames of another size or format are converted
// to what the encoder was opened with. Stop drains the encoder: the packets
// it still holds are sent before stop returns.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_converter.h"
#include "keldo/ext/ffmpeg/ffmpeg_encoder.h"
#include "keldo/ext/ffmpeg/repeated_set_up.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "ffmpeg_media_component.h"

#include <memory>
#include <string>

namespace keldo::xtn::ffmpeg
{

class FFmpeg_encoder_component final : public FFmpeg_media_component<FFmpeg_encoder_component>
{
  public:
    static constexpr Media_component_kind kind = {
        "keldo::cmp::plg::ffmpeg::encoder::FFmpeg_encoder_plugin", "591eb8c3-b969-45c0-a094-36edc173e308",
        "Media Encoder", "The Media Encoder can encode raw video or audio.",
        "Message containing raw video or audio.", "Message containing the encoded video or audio."};

    explicit FFmpeg_encoder_component(const cmp::Property_id_to_value_map* values);
    ~FFmpeg_encoder_component() override;

    // The options text that initialize builds from the properties.
    const std::string& encoder_options() const { return options_; }

  protected:
    // Reads the properties, builds the options text and selects the encoder:
    // an encoder that FFmpeg lacks fails here.
    bool initialize(const cmp::Component_context& context) override;
    // Sends what the encoder still holds; the next frame opens it anew.
    bool stop() override;
    // A message of another class than base_type_safe throws keldo::Bad_down_cast.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    // What the encoder was opened with; frames of another shape are converted to it.
    struct Shape
    {
        int format = -1;
        int width = 0;
        int height = 0;
        int channels = 0;
        bool operator==(const Shape& other) const
        {
            return format == other.format && width == other.width && height == other.height &&
                   channels == other.channels;
        }
    };
    static Shape shape_of(const AVFrame& frame);

    bool open(const AVFrame& frame, const keldo::pb::container::v1::BaseType& input);
    // The frame as the encoder takes it: itself, or converted into the opened shape.
    ext::ffmpeg::Frame_pointer fitted(const AVFrame& frame, const AVFrame*& use);
    void send_packets(const keldo::pb::container::v1::BaseType& input,
                      const ext::ffmpeg::FFmpeg_encoder::Packets& packets);

    ext::ffmpeg::FFmpeg_encoder encoder_;
    ext::ffmpeg::FFmpeg_converter converter_;
    bool opened_ = false;
    bool converter_ready_ = false;
    std::string target_format_;
    Shape opened_shape_;
    std::string encoder_name_ = "mjpeg";
    std::string options_;
    std::string bitrate_;
    std::string quality_;
    std::string gop_length_;
    std::string time_base_;
    bool global_header_ = false;
    bool forced_idr_ = true;
    // The last input: the packets that stop drains are described by it.
    Input_message last_input_;
    // Opening is tried again with every frame; its failures are counted.
    ext::ffmpeg::Repeated_set_up opening_ = repeated_set_up("The encoder could not be opened");
};

} // namespace keldo::xtn::ffmpeg
