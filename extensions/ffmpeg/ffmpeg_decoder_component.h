// Media Decoder: decodes container messages of encoded video or audio (one
// data item each, as the Media Grabber makes them) into messages of raw
// frames, each a copy of its input with the frame as payload. With auto
// conversion, video leaves as rgb24 and audio as packed float in frames of a
// fixed sample count (the number at the start of the options, else 2048).
// Messages before the first key frame are skipped. Stop sends the frames
// still inside the decoder, each a copy of the last input whose grabbing
// time moves on by the step between the last two inputs.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_audio_fifo.h"
#include "keldo/ext/ffmpeg/ffmpeg_converter.h"
#include "keldo/ext/ffmpeg/ffmpeg_decoder.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "ffmpeg_media_component.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace keldo::xtn::ffmpeg
{

class FFmpeg_decoder_component final : public FFmpeg_media_component<FFmpeg_decoder_component>
{
  public:
    static constexpr Media_component_kind kind = {
        "keldo::cmp::plg::ffmpeg::decoder::FFmpeg_decoder_plugin", "02c423d9-b505-4cfd-9ec7-7c9fb5abf20a",
        "Media Decoder", "The Media Decoder can decode video and audio to raw format.",
        "Message containing encoded video or audio.", "Message containing the decoded, raw video or audio."};

    explicit FFmpeg_decoder_component(const cmp::Property_id_to_value_map* values);
    ~FFmpeg_decoder_component() override;

  protected:
    bool initialize(const cmp::Component_context& context) override;
    bool stop() override;
    // A message of another class than base_type_safe throws keldo::Bad_down_cast.
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const cmp::Delivery_record& record) override;

  private:
    // The conversion that the first decoded frame fixes for the component's life.
    void set_up(const AVFrame& frame, const keldo::pb::container::v1::BaseType& input);
    // Converts (and re-chunks) a decoded frame and sends what comes out, as
    // copies of the input; false when the conversion gives nothing.
    bool send_frames(const AVFrame& frame, const keldo::pb::container::v1::BaseType& input);

    ext::ffmpeg::FFmpeg_decoder decoder_;
    ext::ffmpeg::FFmpeg_converter converter_;
    std::unique_ptr<ext::ffmpeg::FFmpeg_audio_fifo> audio_fifo_;
    std::string device_;
    bool key_frames_only_ = false;
    bool opened_ = false;
    bool set_up_ = false;
    bool convert_ = false;
    bool rechunk_ = false;
    bool auto_conversion_ = true;
    std::string options_;
    // The last input decoded and the grabbing times of it and the one
    // before it: what the frames drained at stop are labelled from.
    Input_message last_input_;
    std::uint64_t last_grabbing_time_ = 0;
    std::uint64_t previous_grabbing_time_ = 0;
};

} // namespace keldo::xtn::ffmpeg
