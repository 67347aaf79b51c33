/*
 * Turns a stream's property groups into plain numbers, writes those as a caps string and lets
 * GStreamer parse it. The two caps forms share the helpers for size and rate control, and the
 * Pangolin form hands H.264 and H.265 on to the general one, so a change there reaches both.
 */
#include "keldo/gst/pgr/stream_encoding_settings.h"

namespace keldo::gst::pgr
{

namespace
{

// The text starts with a comma because it is appended straight after the size. rate-value holds
// the bitrate for CBR and VBR but the quality for CONSTQP: VBR with bitrate 20 and peak 40 gives
// ",rate-control=VBR,rate-value=20,rate-max=40". An unknown mode adds nothing, and the caps then
// leave rate control open.
std::string rate_control_text(const Stream_encoding_settings& settings)
{
    switch (settings.rate_control)
    {
    case static_cast<std::int32_t>(Rate_control_type::cbr):
        return ",rate-control=CBR,rate-value=" + std::to_string(settings.bitrate);
    case static_cast<std::int32_t>(Rate_control_type::vbr):
        return ",rate-control=VBR,rate-value=" + std::to_string(settings.bitrate) +
               ",rate-max=" + std::to_string(settings.peak_bitrate);
    case static_cast<std::int32_t>(Rate_control_type::constqp):
        return ",rate-control=CONSTQP,rate-value=" + std::to_string(settings.constant_quality);
    default:
        return {};
    }
}

std::string size_text(const Stream_encoding_settings& settings)
{
    return "width=" + std::to_string(settings.width) + ",height=" + std::to_string(settings.height);
}

} // namespace

Stream_encoding_settings make_stream_encoding_settings(const cmp::prop::Repeatable_resolution& resolution,
                                                       const Encode_properties& encoding)
{
    const auto& size = resolution.value().value();
    Stream_encoding_settings settings;
    settings.encoding_type = static_cast<std::int32_t>(encoding.encoding_type());
    settings.width = static_cast<std::uint64_t>(size.first);
    settings.height = static_cast<std::uint64_t>(size.second);
    settings.rate_control = static_cast<std::int32_t>(encoding.rate_control());
    settings.bitrate = encoding.bitrate();
    settings.peak_bitrate = encoding.peak_bitrate();
    settings.constant_quality = encoding.constant_quality();
    settings.gop_size = encoding.gop_size();
    return settings;
}

std::string stream_caps_text(const Stream_encoding_settings& settings)
{
    // Stays empty for another encoding, so the result then begins with "width=".
    std::string text;
    if (settings.encoding_type == static_cast<std::int32_t>(Encoding_type::h264))
        text = "video/x-h264,";
    else if (settings.encoding_type == static_cast<std::int32_t>(Encoding_type::hevc))
        text = "video/x-h265,";
    return text + size_text(settings) + rate_control_text(settings) + ",gop-size=" +
           std::to_string(settings.gop_size);
}

std::string pangolin_stream_caps_text(const Stream_encoding_settings& settings)
{
    switch (settings.encoding_type)
    {
    case static_cast<std::int32_t>(Encoding_type::h264):
    case static_cast<std::int32_t>(Encoding_type::hevc):
        return stream_caps_text(settings);
    // A 1920 x 1080 stream gives "image/jpeg,width=1920,height=1080".
    case static_cast<std::int32_t>(Encoding_type::mjpeg):
        return "image/jpeg," + size_text(settings);
    default:
        return size_text(settings);
    }
}

GstCaps* make_stream_caps(const Stream_encoding_settings& settings)
{
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid while GStreamer parses it.
    return gst_caps_from_string(stream_caps_text(settings).c_str());
}

GstCaps* make_pangolin_stream_caps(const Stream_encoding_settings& settings)
{
    return gst_caps_from_string(pangolin_stream_caps_text(settings).c_str());
}

} // namespace keldo::gst::pgr
