/*
 * Decodes one packet per message and sends the resulting frames on, converted and re-chunked where
 * asked. The decoder opens on the first key frame, because the codec parameters are taken from
 * that message, and the output conversion is fixed later still, by the first frame that comes out.
 * Both the message path and stop send through send_frames, so frames drained at the end get the
 * same treatment as the others. The last input and two grabbing times are kept between calls
 * solely to label those drained frames.
 */
#include "ffmpeg_decoder_component.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/value_conversions.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace keldo::xtn::ffmpeg
{
namespace
{
namespace fx = keldo::ext::ffmpeg;

const std::string device_key = "device_id";
const std::string options_key = "options_id";
const std::string key_frames_only_key = "key_frames_only_id";
const std::string auto_conversion_key = "auto_conversion_id";

// The fixed sample count of re-chunked audio: the number at the start of the
// options (a lone number is no key:value pair, so FFmpeg never sees it), or 2048.
int audio_frame_size(const std::string& options)
{
    // strtol gives 0 when no number leads the text, so a written 0 also means 2048; "1024
    // threads:2" gives 1024. A number too large for long saturates there and is then clamped to
    // the range of int, since a plain cast could change its value or sign.
    const long number = std::strtol(options.c_str(), nullptr, 10);
    if (number == 0)
        return 2048;
    return number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
}
} // namespace

FFmpeg_decoder_component::FFmpeg_decoder_component(const cmp::Property_id_to_value_map* values)
    : FFmpeg_media_component(values), device_(fx::decoder_devices().front())
{
    // Each property takes its default from the member's initial value, so changing a member's
    // initializer changes the default that users see.
    add_property(device_key,
                 cmp::prop::make_choice_property(
                     "Device", "The software or hardware device that is used to decode the video.", device_,
                     fx::decoder_devices()));
    add_property(options_key,
                 cmp::prop::make_text_property(
                     "Options", "Decoder options (FFmpeg space separated key:value pairs).", options_));
    add_property(key_frames_only_key,
                 cmp::prop::make_bool_property("Key Frames", "Key frames only.", key_frames_only_));
    add_property(auto_conversion_key, cmp::prop::make_bool_property(
                                          "Auto Conversion", "Convert to common output.", auto_conversion_));
}

FFmpeg_decoder_component::~FFmpeg_decoder_component() = default;

bool FFmpeg_decoder_component::initialize(const cmp::Component_context&)
{
    device_ = cmp::prop::read_string(properties(), device_key);
    options_ = cmp::prop::read_string(properties(), options_key);
    key_frames_only_ = cmp::prop::read_bool(properties(), key_frames_only_key);
    auto_conversion_ = cmp::prop::read_bool(properties(), auto_conversion_key);
    // options_ was just read afresh, so the pair is added once per run and does not pile up. It
    // goes at the end, which leaves a leading sample count in front for audio_frame_size.
    if (key_frames_only_)
        options_ += fx::option_pair("skip_frame", "nokey");
    // A decoder opened in an earlier run stays open, with its conversion.
    return decoder_.initialize(instance_id());
}

bool FFmpeg_decoder_component::stop()
{
    // The frames that the decoder still holds (a codec's delay: B-frames,
    // frame threads) are the last ones of the stream; each leaves a step
    // after the one before it, so that their grabbing times go on rising.
    std::optional<keldo::pb::container::v1::BaseType> label;
    // The message is copied, because the grabbing time is rewritten for every drained frame and
    // the stored input must stay as it is.
    if (last_input_)
        label = *read_container(last_input_);
    std::uint64_t time = last_grabbing_time_;
    // With inputs at 1000 and 1040 the step is 40, and the drained frames get 1080, 1120 and so
    // on. After a single input, or when the times did not rise, the step is 1, which also keeps
    // the unsigned subtraction from wrapping.
    const std::uint64_t step =
        time > previous_grabbing_time_ && previous_grabbing_time_ != 0 ? time - previous_grabbing_time_ : 1;
    decoder_.drain(
        [&](fx::Frame_pointer frame)
        {
            if (!label)
                return;
            time += step;
            fx::set_grabbing_time(*label, time);
            send_frames(*frame, *label);
        });
    last_input_.reset();
    previous_grabbing_time_ = last_grabbing_time_ = 0;
    return FFmpeg_media_component_base::stop();
}

void FFmpeg_decoder_component::set_up(const AVFrame& frame, const keldo::pb::container::v1::BaseType& input)
{
    const auto context = decoder_.codec_context();
    const AVMediaType type = context ? context->codec_type : AVMEDIA_TYPE_UNKNOWN;
    const bool audio = type == AVMEDIA_TYPE_AUDIO;
    const std::string own_format = fx::stream_format_name(type, frame.format);
    // Without auto conversion the target equals the decoder's own format, so convert_ stays false
    // and frames pass through unchanged.
    const std::string target = auto_conversion_ ? (audio ? "flt" : "rgb24") : own_format;
    convert_ = target != own_format;
    if (convert_)
    {
        converter_.set_log_name(instance_id());
        converter_.setup(frame, target, "");
    }
    if (audio)
    {
        audio_fifo_ = std::make_unique<fx::FFmpeg_audio_fifo>(instance_id());
        // This conversion only yields a frame to describe to the FIFO; send_frames converts the
        // same frame again for output.
        fx::Frame_pointer converted = convert_ ? converter_.convert(frame) : nullptr;
        const AVFrame& first = converted ? *converted : frame;
        const auto message = fx::raw_message_from_input(input, first, "none", "");
        if (auto parameters = fx::message_to_codec_parameters(*message, "none"))
        {
            parameters->frame_size = audio_frame_size(options_);
            // Re-chunking is needed only when the sizes differ: frames of 1024 samples with the
            // default 2048 go through the FIFO, while options that start with 1024 let them pass
            // directly.
            if (auto_conversion_ && parameters->frame_size != frame.nb_samples)
                rechunk_ = audio_fifo_->setup_from_parameters(*parameters);
        }
    }
    set_up_ = true;
}

bool FFmpeg_decoder_component::process_message_exclusive(const std::string&, const Input_message& message,
                                                         const cmp::Delivery_record&)
{
    // The packet points into the message: it stays locked for the whole call.
    const auto container = read_container(message);
    const auto& input = *container;
    if (!opened_)
    {
        // Skipped messages count as handled, hence true. A key frame that fails to open the
        // decoder returns false and leaves opened_ unset, so the next key frame tries again.
        if (!fx::is_key_frame(input))
            return true;
        const auto parameters = fx::message_to_codec_parameters(input, "none");
        if (!parameters)
            return false;
        opened_ = decoder_.open(device_, options_, *parameters);
        if (!opened_)
            return false;
    }
    const auto packet = fx::message_to_packet(input, 0);
    if (!packet)
        return false;
    const auto frame = decoder_.decode(*packet);
    // Noted even when no frame came out, since the decoder may be holding this input's frame until
    // stop.
    previous_grabbing_time_ = last_grabbing_time_;
    last_grabbing_time_ = fx::message_grabbing_time(input);
    last_input_ = message;
    if (!frame)
        return false;
    return send_frames(*frame, input);
}

bool FFmpeg_decoder_component::send_frames(const AVFrame& frame,
                                           const keldo::pb::container::v1::BaseType& input)
{
    if (!set_up_)
        set_up(frame, input);
    // Owns the frame that decoded points to, so it must live until the sending loop is done;
    // chunks does the same for the pointers in outputs.
    fx::Frame_pointer converted;
    const AVFrame* decoded = &frame;
    if (convert_)
    {
        converted = converter_.convert(frame);
        if (!converted)
            return false;
        decoded = converted.get();
    }
    std::vector<fx::Frame_pointer> chunks;
    std::vector<const AVFrame*> outputs;
    if (auto_conversion_ && rechunk_)
    {
        // One frame may give several chunks, each sent as a copy of the same input, or none, in
        // which case nothing is sent and the result is still true.
        chunks = audio_fifo_->push_and_pull(*decoded);
        for (const auto& chunk : chunks)
            outputs.push_back(chunk.get());
    }
    else
        outputs.push_back(decoded);
    for (const AVFrame* output : outputs)
        send_output(fx::raw_message_from_input(input, *output, "none", ""));
    return true;
}

} // namespace keldo::xtn::ffmpeg
