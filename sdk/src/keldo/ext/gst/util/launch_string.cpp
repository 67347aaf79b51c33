/*
 * Builds the text of a GStreamer launch description from codec, frame rate and encoder choice.
 * build_launch_description collects one string per element or caps filter in a vector that begins
 * with the application source, and join_launch_elements puts the separators in at the end, so each
 * step only appends. Raw video alone needs an encoder, taken from the override if there is one and
 * otherwise from the platform's chain; the other known codecs go to their payloader without being
 * encoded again. Each known codec's chain ends in a payloader named pay0, the name by which
 * gst-rtsp-server finds a media's first stream.
 */
#include "keldo/ext/gst/util/launch_string.h"

#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

namespace keldo::ext::gst::util
{

namespace data = keldo::pb::container::v1::data;

const Enum_info& platform_enum_info()
{
    // Filled once, on the first call, by the lambda; initialisation of a local static is
    // thread-safe, and the returned reference stays valid until the program ends.
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(Platform::Other, "Unknown", Message_text("Other"), Message_text("Other platform."));
        table.add(Platform::Tegra, "tegra", Message_text("Tegra"), Message_text("NVIDIA Tegra platform."));
        table.add(Platform::Freescale, "freescale", Message_text("Freescale"),
                  Message_text("Freescale platform."));
        table.add(Platform::Vaapi, "vaapi", Message_text("Vaapi"), Message_text("Video Acceleration API."));
        return table;
    }();
    return info;
}

const std::string& videosrc_element()
{
    static const std::string text =
        "appsrc name=videosrc is-live=true do-timestamp=true format=GST_FORMAT_TIME";
    return text;
}

std::vector<std::string> platform_encoder_elements(Platform platform, int bitrate)
{
    switch (platform)
    {
    case Platform::Tegra:
        // This encoder takes bits per second while the parameter is in kbit/s: 4000 becomes
        // bitrate=4000000. The Freescale encoder below takes kbit/s, so there the number is passed
        // on unchanged.
        return {"nvvidconv", "omxh264enc profile=high bitrate=" + std::to_string(bitrate * 1000),
                "video/x-h264,profile=high"};
    case Platform::Freescale:
        return {"video/x-raw,interlace-mode=progressive", "imxg2dvideotransform", "imxipuvideotransform",
                "imxvpuenc_h264 bitrate=" + std::to_string(bitrate) + " idr-interval=10",
                "video/x-h264,alignment=au,stream-format=byte-stream,profile=high"};
    case Platform::Vaapi:
        return {"video/x-raw,interlace-mode=progressive", "vaapipostproc", "video/x-raw,format=I420",
                "vaapih264enc", "video/x-h264,profile=high"};
    // Serves Platform::Other and values outside the enumeration with a software encoder. Neither
    // this chain nor the Vaapi one uses the bit rate.
    default:
        return {"video/x-raw,interlace-mode=progressive", "videoconvert", "x264enc tune=zerolatency",
                "video/x-h264,profile=baseline", "h264parse config-interval=-1"};
    }
}

std::string join_launch_elements(const std::vector<std::string>& elements)
{
    // Must come before front(), which is undefined on an empty vector.
    if (elements.empty())
        throw Bad_component_list();
    std::string text = elements.front();
    for (std::size_t i = 1; i < elements.size(); ++i)
        text += " ! " + elements[i];
    return text;
}

std::string quote_launch_value(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text)
    {
        // Escaping both characters keeps the closing quote unambiguous: a"b\c becomes "a\"b\\c".
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

namespace
{

// Each piece of the override that an "!" ends; what follows the last "!" is
// not used, so an override is written as elements each followed by "!".
void append_override(std::vector<std::string>& elements, std::string override_text)
{
    // Given "x264enc ! h264parse !", the loop appends "x264enc " and " h264parse "; the spaces
    // left around each piece do no harm in launch syntax.
    for (auto bang = override_text.find('!'); bang != std::string::npos; bang = override_text.find('!'))
    {
        elements.push_back(override_text.substr(0, bang));
        override_text.erase(0, bang + 1);
    }
}

} // namespace

std::string build_launch_description(const data::MediaCodecProperties& codec, const data::Rational& framerate,
                                     Platform platform, const std::string& encoder_override, int bitrate)
{
    std::vector<std::string> elements{videosrc_element()};
    // Returns the empty text rather than the source element alone, so a caller can tell an
    // undescribable stream from an unknown codec id.
    if (!codec.has_codecid() || !codec.HasExtension(data::VideoCodecProperties::VideoProperties))
        return {};
    const auto& video = codec.GetExtension(data::VideoCodecProperties::VideoProperties);
    const std::string format = video.has_pixelformat() ? pb::gst_video_format_name(video.pixelformat()) : "";
    const std::string width = std::to_string(video.has_width() ? video.width() : 0u);
    const std::string height = std::to_string(video.has_height() ? video.height() : 0u);
    const std::string numerator = std::to_string(framerate.has_numerator() ? framerate.numerator() : 0u);
    const std::string denominator =
        std::to_string(framerate.has_denominator() ? framerate.denominator() : 0u);

    switch (codec.codecid())
    {
    // Despite its name, this id selects a chain for an MPEG transport stream that carries H.264.
    case data::MediaCodecProperties::CODEC_ID_MPEG1VIDEO:
        elements.insert(elements.end(),
                        {"queue", "tsdemux", "h264parse config-interval=-1",
                         "video/x-h264,stream-format=byte-stream", "rtph264pay name=pay0 pt=96"});
        break;
    case data::MediaCodecProperties::CODEC_ID_MJPEG:
        elements.insert(elements.end(), {"video/x-jpeg,width=" + width + ",height=" + height, "queue",
                                         "rtpjpegpay name=pay0"});
        break;
    case data::MediaCodecProperties::CODEC_ID_RAWVIDEO:
    {
        // Only raw video depends on the format name; the other codecs ignore an empty one.
        if (format.empty())
            return {};
        // Raw frames have no header, so the caps must describe them completely, for example
        // video/x-raw,format=I420,width=640,height=480,framerate=30/1.
        elements.push_back("video/x-raw,format=" + format + ",width=" + width + ",height=" + height +
                           ",framerate=" + numerator + "/" + denominator);
        elements.push_back("queue");
        if (!encoder_override.empty())
            append_override(elements, encoder_override);
        else
        {
            const auto chain = platform_encoder_elements(platform, bitrate);
            elements.insert(elements.end(), chain.begin(), chain.end());
        }
        elements.push_back("queue");
        // The interval of -1 repeats the parameter sets with every IDR frame, so a client that
        // joins late can start decoding there. It is set on the payloader because an override need
        // not contain a parser.
        elements.push_back("rtph264pay config-interval=-1 name=pay0 pt=96");
        break;
    }
    case data::MediaCodecProperties::CODEC_ID_H264:
        elements.insert(elements.end(),
                        {"video/x-h264", "queue", "h264parse config-interval=-1",
                         "video/x-h264,stream-format=byte-stream", "rtph264pay name=pay0 pt=96"});
        break;
    case data::MediaCodecProperties::CODEC_ID_HEVC:
        elements.insert(elements.end(),
                        {"video/x-h265", "queue", "h265parse", "video/x-h265,stream-format=byte-stream",
                         "rtph265pay name=pay0 pt=96"});
        break;
    default:
        break;
    }
    return join_launch_elements(elements);
}

} // namespace keldo::ext::gst::util
