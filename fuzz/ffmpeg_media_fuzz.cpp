// Container messages from outside (off the network or out of recordings) in
// the FFmpeg media model and the Media Decoder: any BaseType bytes become a
// packet, codec parameters, a frame and a derived message, or nothing, and a
// decoder fed with them decodes, converts and re-chunks what it can, without
// a crash, a read past a buffer or a sanitizer report. The first byte picks
// the decoder's conversion and its audio frame size, and whether the rest is
// a whole container or a data item merged over the first item of one of four
// valid containers (raw video, raw planar audio, PCM, H.264), so that the
// fuzzer reaches the conversions and decoders from the start.
#include "ffmpeg_decoder_component.h"
#include "ffmpeg_message_template.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/ffmpeg/message_conversions.h"

#include <boost/log/core.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
namespace fx = keldo::ext::ffmpeg;
namespace pbc = keldo::pb::container::v1;

void convert(const pbc::BaseType& message, int index)
{
    if (auto packet = fx::message_to_packet(message, index))
        (void)packet->size;
    fx::message_to_codec_parameters(message, "none");
    fx::message_to_codec_parameters(message, "h264");
    if (const auto frame = fx::message_to_frame(message))
    {
        fx::raw_message_from_input(message, *frame, "rgb24", "1");
        fx::raw_message_from_input(message, *frame, "none", "");
    }
    (void)fx::is_key_frame(message);
    (void)fx::message_time_base(message);
    (void)fx::message_grabbing_time(message);
    (void)fx::message_format_name(message);
}

void decode(const std::shared_ptr<pbc::BaseType>& message, std::uint8_t mode)
{
    keldo::xtn::ffmpeg::FFmpeg_decoder_component decoder(nullptr);
    auto& properties = decoder.properties();
    properties.get_property("instance_id")->set_value(std::string("fuzz"));
    properties.get_property("auto_conversion_id")->set_value(bool(mode & 1));
    properties.get_property("options_id")
        ->set_value(std::string((mode & 2) ? "1024 threads:1" : "threads:1"));
    keldo::cmp::Component_context context;
    if (!decoder.initialize_component(context) || !decoder.start_component())
        return;
    const std::shared_ptr<const keldo::cmp::Message> input =
        std::make_shared<keldo::cmp::msg::Base_type_safe_message>(
            std::make_shared<keldo::cmp::msg::Base_type_safe>(message));
    // The same message twice: the first may open the decoder, the second decodes again.
    decoder.receive("input", input, {"fuzz"});
    decoder.receive("input", input, {"fuzz"});
    decoder.stop_component();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    boost::log::core::get()->set_logging_enabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    auto message = std::make_shared<pbc::BaseType>();
    if (!keldo::fuzz::parse_fuzzed_message(mode, data + 1, size - 1, *message))
        return 0;
    convert(*message, mode >> 5);
    decode(message, mode);
    return 0;
}
