/*
 * Encodes messages of raw video or audio and sends one message per packet. initialize gathers the
 * properties into a single option string and checks it, but the encoder opens only with the first
 * frame, whose format and size it needs. That frame also fixes opened_shape_, and every later
 * frame is either passed as it is or converted to that shape before encoding. stop flushes the
 * encoder and labels the remaining packets with the last input that was encoded, so the flush has
 * to come before the state is cleared.
 */
#include "ffmpeg_encoder_component.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/log/logger.h"

#include <algorithm>

namespace keldo::xtn::ffmpeg
{
namespace
{
namespace fx = keldo::ext::ffmpeg;

const std::string encoder_key = "encoder_id";
const std::string options_key = "options_id";
const std::string bitrate_key = "bitrate_id";
const std::string quality_key = "quality_id";
const std::string gop_length_key = "gop_length_id";
const std::string time_base_key = "timebase_id";
const std::string global_header_key = "global_header_id";
const std::string forced_idr_key = "forced_ider_id";

// The encoder's property offers these three names; its default is the last.
const std::vector<std::string> common_encoders = {"h264", "hevc", "mjpeg"};

// The text with every "0" replaced by the value.
std::string with_value(std::string text, const std::string& value)
{
    // The result is built apart from the text, so zeros inside the value are not replaced again: a
    // bitrate of "10" turns "b=0M" into "b=10M".
    std::string result;
    for (const char c : text)
        result += c == '0' ? value : std::string(1, c);
    return result;
}
} // namespace

FFmpeg_encoder_component::FFmpeg_encoder_component(const cmp::Property_id_to_value_map* values)
    : FFmpeg_media_component(values), encoder_name_(common_encoders.back())
{
    add_property(encoder_key, cmp::prop::make_choice_property("Encoder", "Which encoder to use.",
                                                              encoder_name_, fx::encoder_names()));
    // The entries refer to the keys and members instead of copying them; the members are already
    // initialized here, so their initial values become the property defaults.
    const struct
    {
        const std::string& key;
        const char* name;
        const char* description;
        const std::string& value;
    } texts[] = {
        {options_key, "Options", "Encoder options (FFmpeg space separated key:value pairs).", options_},
        {bitrate_key, "Bitrate", "Use constant bitrate, sets the bitrate in Mbps.", bitrate_},
        {quality_key, "Quality",
         "Use constant quality, scale depends on encoding, lower is a higher quality.", quality_},
        {gop_length_key, "GOP Length", "Group Of Pictures interval.", gop_length_},
        {time_base_key, "Timebase", "Set the encoding timebase, e.g. 1/30.", time_base_},
    };
    for (const auto& text : texts)
        add_property(text.key, cmp::prop::make_text_property(text.name, text.description, text.value));
    add_property(global_header_key,
                 cmp::prop::make_bool_property(
                     "Global Header", "Use global headers, some output formats require this, e.g. mp4.",
                     global_header_));
    add_property(forced_idr_key, cmp::prop::make_bool_property(
                                     "Forced IDR", "Force each key frame as an IDR frame.", forced_idr_));
}

FFmpeg_encoder_component::~FFmpeg_encoder_component() = default;

bool FFmpeg_encoder_component::initialize(const cmp::Component_context&)
{
    encoder_name_ = cmp::prop::read_string(properties(), encoder_key);
    options_ = cmp::prop::read_string(properties(), options_key);
    bitrate_ = cmp::prop::read_string(properties(), bitrate_key);
    quality_ = cmp::prop::read_string(properties(), quality_key);
    gop_length_ = cmp::prop::read_string(properties(), gop_length_key);
    time_base_ = cmp::prop::read_string(properties(), time_base_key);
    global_header_ = cmp::prop::read_bool(properties(), global_header_key);
    forced_idr_ = cmp::prop::read_bool(properties(), forced_idr_key);
    // The dictionary keeps a key's last value: these override the user's.
    if (!bitrate_.empty())
        options_ += with_value(" b=0M minrate=0M maxrate=0M bufsize=0M", bitrate_);
    // Encoders differ in which of these keys they heed, so all four get the same value: "23" gives
    // crf:23 qscale:23 qmin:23 qmax:23. Equal lower and upper bounds hold the quantizer constant.
    if (!quality_.empty())
        options_ += with_value(" crf:0 qscale:0 qmin:0 qmax:0", quality_);
    if (!gop_length_.empty())
        options_ += fx::option_pair("g", gop_length_);
    if (!time_base_.empty())
        options_ += fx::option_pair("time_base", time_base_);
    if (global_header_)
        options_ += fx::option_pair("flags", "+global_header");
    if (forced_idr_)
        options_ += fx::option_pair("forced-idr", "1");
    // The next message must open the encoder anew, with the options just gathered.
    opened_ = false;
    last_input_.reset();
    opening_.close();
    // An encoder name that cannot be selected fails here, before the first frame; open selects it
    // again for each opening.
    if (!encoder_.initialize(instance_id()) || !encoder_.select(encoder_name_))
        return false;
    // Options that would make the encoder write files are refused before
    // any frame arrives.
    if (const auto refusal = encoder_.refuse_options(options_))
    {
        KELDO_LOG(Error, make_log_message(*refusal));
        return false;
    }
    return true;
}

bool FFmpeg_encoder_component::stop()
{
    if (opened_)
    {
        // Flushing brings out the packets that the encoder held back. An FFmpeg encoder takes no
        // more frames after that, so opened_ is cleared below and a later message opens it again.
        const auto packets = encoder_.flush();
        if (last_input_)
            send_packets(*read_container(last_input_), packets);
    }
    opened_ = false;
    last_input_.reset();
    opening_.close();
    return FFmpeg_media_component_base::stop();
}

FFmpeg_encoder_component::Shape FFmpeg_encoder_component::shape_of(const AVFrame& frame)
{
    // The sample count is not part of the shape, so a shorter audio frame still fits. Pictures are
    // told apart by format, width and height, sound by format and channel count.
    return {frame.format, frame.width, frame.height, frame.ch_layout.nb_channels};
}

// Chooses the format to feed, converts the first frame if that format differs, and opens the
// encoder with parameters read from a message that describes what it will really receive. The
// first frame is not encoded here; process_message_exclusive does that afterwards through fitted.
bool FFmpeg_encoder_component::open(const AVFrame& frame, const keldo::pb::container::v1::BaseType& input)
{
    // A converter left from an earlier opening has the old target, so it must not count as ready.
    converter_ready_ = false;
    if (!encoder_.select(encoder_name_))
        return false;
    const std::string format = fx::message_format_name(input);
    const auto formats = encoder_.formats();
    auto described = std::make_shared<keldo::pb::container::v1::BaseType>(input);
    // An encoder that lists no formats takes the frames as they come.
    // The first listed format that frames can be converted to (sound
    // converts to every sample format; pictures not to all, pal8 for one).
    const auto producible =
        std::find_if(formats.begin(), formats.end(),
                     [](const std::string& name)
                     {
                         // For a name that is no pixel format, such as "fltp", the lookup gives
                         // AV_PIX_FMT_NONE, which is how sample formats pass the test.
                         const AVPixelFormat pixels = av_get_pix_fmt(name.c_str());
                         return pixels == AV_PIX_FMT_NONE || fx::can_feed_pixel_format(pixels);
                     });
    // The input's format stays when the encoder lists none, lists this one, or lists nothing that
    // can be produced. Otherwise the first producible entry wins: rgb24 input with a list of
    // yuv420p and yuv422p becomes yuv420p if that can be fed.
    target_format_ = formats.empty() || std::find(formats.begin(), formats.end(), format) != formats.end() ||
                             producible == formats.end()
                         ? format
                         : *producible;
    // Surfaces of a device are filled from NV12 frames.
    if (fx::is_hardware_pixel_format(av_get_pix_fmt(target_format_.c_str())))
        target_format_ = "nv12";
    opened_shape_ = shape_of(frame);
    if (target_format_ != format)
    {
        converter_.set_log_name(instance_id());
        // Only the format is meant to change, so the frame's own width and height are given as the
        // target size.
        converter_ready_ = converter_.setup(frame, target_format_,
                                            fx::option_pair("width", std::to_string(frame.width)) +
                                                fx::option_pair("height", std::to_string(frame.height)));
        if (!converter_ready_)
            return false;
        const auto converted = converter_.convert(frame);
        if (!converted)
            return false;
        // The copy describes the converted frames.
        described = fx::raw_message_from_input(input, *converted, target_format_, "");
        // Later frames are compared after conversion, so the shape to match is that of the
        // converted frame, not of the input.
        opened_shape_ = shape_of(*converted);
    }
    const auto parameters = fx::message_to_codec_parameters(*described, encoder_.codec_name());
    return parameters && encoder_.open(*parameters, options_);
}

// Makes a frame match the shape the encoder was opened with. There are three outcomes: use points
// to the given frame and the result is null; use points into the returned frame, which the caller
// must keep until encoding is done; or use is null and the frame cannot be encoded. With an
// encoder opened at 1280x720, a frame of 1920x1080 is scaled down to 1280x720.
fx::Frame_pointer FFmpeg_encoder_component::fitted(const AVFrame& frame, const AVFrame*& use)
{
    use = &frame;
    if (shape_of(frame) == opened_shape_)
        return nullptr;
    // The converter keeps its target size and format and sets itself up again
    // for every new shape of its input.
    if (!converter_ready_)
    {
        converter_.set_log_name(instance_id());
        converter_ready_ =
            converter_.setup(frame, target_format_,
                             fx::option_pair("width", std::to_string(opened_shape_.width)) +
                                 fx::option_pair("height", std::to_string(opened_shape_.height)));
        if (!converter_ready_)
        {
            use = nullptr;
            return nullptr;
        }
    }
    fx::Frame_pointer converted = converter_.convert(frame);
    // A conversion can succeed and still miss the shape, for instance in the channel count; such a
    // frame is not passed to the encoder.
    use = converted && shape_of(*converted) == opened_shape_ ? converted.get() : nullptr;
    return converted;
}

void FFmpeg_encoder_component::send_packets(const keldo::pb::container::v1::BaseType& input,
                                            const fx::FFmpeg_encoder::Packets& packets)
{
    const auto context = encoder_.codec_context();
    // Only sound asks for new time stamps; without a codec context nothing is restamped.
    const bool restamp = context && context->codec_type == AVMEDIA_TYPE_AUDIO;
    for (const auto& packet : packets)
        send_output(fx::encoded_message_from_input(input, context, packet, restamp));
}

bool FFmpeg_encoder_component::process_message_exclusive(const std::string&, const Input_message& message,
                                                         const cmp::Delivery_record&)
{
    const auto container = read_container(message);
    const auto& input = *container;
    const fx::Frame_pointer frame = fx::message_to_frame(input);
    if (!frame)
        return false;
    if (!opened_)
    {
        // While opening fails, opened_ stays false and the next message comes through here again.
        opened_ = opening_.attempt([&] { return open(*frame, input); });
        if (!opened_)
            return false;
    }
    const AVFrame* use = nullptr;
    const fx::Frame_pointer converted = fitted(*frame, use);
    if (!use)
        return false;
    // The encoder may keep the frame and give no packet yet; nothing is sent then, and the message
    // still counts as handled.
    send_packets(input, encoder_.encode(*use));
    // Set only after encoding, so a message whose frame was refused never becomes the label for
    // the packets flushed at stop.
    last_input_ = message;
    return true;
}

} // namespace keldo::xtn::ffmpeg
