/*
 * Defines the type name, the image and codec properties and the address check that the client and
 * its discoverer both use, so that an entry made by one fits the other. The check runs before a
 * connection is tried and gives its reason as text; where that text quotes the address, it goes
 * through the masking function first.
 */
#include "rtsp_client_properties.h"

#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/message_text.h"

namespace keldo::cmp::plg::streamer::rtsp
{

const std::string& rtsp_client_type_name()
{
    // Differs from the namespace of the class; a changed text would no longer match stored
    // pipelines.
    static const std::string name = "keldo::cmp::plg::onvif::client::Rtsp_client";
    return name;
}

prop::File_path_property_definition_record image_path_property_definition(File_path value)
{
    return prop::File_path_property_definition_record("image_path", "Image", "Path to the image to use.",
                                                      std::nullopt, std::move(value));
}

const std::vector<std::int32_t>& rtsp_client_media_codecs()
{
    // NONE, MJPEG, H264, HEVC of MediaCodecProperties.MediaCodecId.
    static const std::vector<std::int32_t> codecs{0, 8, 28, 1211250229};
    return codecs;
}

prop::Int_property_definition_record rtsp_client_media_codec_property_definition()
{
    const auto& codecs = rtsp_client_media_codecs();
    // The first entry of the list is also the default, so NONE has to stay in front.
    return prop::media_codec_property_definition("Media Codec", "Encoding format used for the media stream.",
                                                 codecs.front(), codecs);
}

bool check_rtsp_uri(const util::Uri_parser& uri, std::string& message)
{
    const std::string scheme = uri.scheme();
    if (scheme.empty())
    {
        message = format("Scheme cannot be empty: \"%s\".", uri_for_log(uri.text())).str();
        return false;
    }
    // Two spellings pass; a mixed one such as "Rtsp" is refused.
    if (scheme != "rtsp" && scheme != "RTSP")
    {
        message = format("Scheme should be \"rtsp\": \"%s\".", scheme).str();
        return false;
    }
    if (uri.host().empty())
    {
        message = format("Host cannot be empty: \"%s\".", uri_for_log(uri.text())).str();
        return false;
    }
    return true;
}

std::string uri_for_log(const std::string& text)
{
    // The user information ends at the last "@" before the path; its
    // password follows the first ":" in it.
    const auto authority = text.find("//");
    // Text without "//" comes back unchanged, as does text without a user part or without a
    // password.
    if (authority == std::string::npos)
        return text;
    const auto begin = authority + 2;
    const auto end = text.find_first_of("/?#", begin);
    const auto at = text.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at == std::string::npos || at < begin)
        return text;
    const auto colon = text.find(':', begin);
    if (colon == std::string::npos || colon > at)
        return text;
    return text.substr(0, colon + 1) + "********" + text.substr(at);
}

} // namespace keldo::cmp::plg::streamer::rtsp
