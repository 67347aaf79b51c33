#include "keldo/ext/gsoap/onvif/data/tt/media.h"

#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::tt
{

Video_resolution::Video_resolution(const tt__VideoResolution& soap) : width(soap.Width), height(soap.Height)
{
}

tt__VideoResolution* Video_resolution::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__VideoResolution(soap);
    r->Width = width;
    r->Height = height;
    return r;
}

Int_rectangle::Int_rectangle(const tt__IntRectangle& soap)
    : x(soap.x), y(soap.y), width(soap.width), height(soap.height)
{
}

tt__IntRectangle* Int_rectangle::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__IntRectangle(soap);
    r->x = x;
    r->y = y;
    r->width = width;
    r->height = height;
    return r;
}

tt__VideoSource* Video_source::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__VideoSource(soap);
    r->token = token;
    r->Framerate = framerate;
    r->Resolution = resolution.to_soap(soap);
    return r;
}

Video_source_configuration::Video_source_configuration(const tt__VideoSourceConfiguration& soap)
    : Configuration_entity(soap), source_token(soap.SourceToken),
      bounds(required(soap.Bounds, "tt:VideoSourceConfiguration", "tt:Bounds", "tt:IntRectangle")),
      view_mode(optional_from_soap(soap.ViewMode))
{
}

tt__VideoSourceConfiguration* Video_source_configuration::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__VideoSourceConfiguration(soap);
    fill_soap(*r);
    r->SourceToken = source_token;
    r->Bounds = bounds.to_soap(soap);
    r->ViewMode = optional_to_soap(soap, view_mode);
    return r;
}

Audio_source_configuration::Audio_source_configuration(const tt__AudioSourceConfiguration& soap)
    : Configuration_entity(soap), source_token(soap.SourceToken)
{
}

tt__AudioSourceConfiguration* Audio_source_configuration::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__AudioSourceConfiguration(soap);
    fill_soap(*r);
    r->SourceToken = source_token;
    return r;
}

Video_rate_control::Video_rate_control(const tt__VideoRateControl& soap)
    : frame_rate_limit(soap.FrameRateLimit), encoding_interval(soap.EncodingInterval),
      bitrate_limit(soap.BitrateLimit)
{
}

tt__VideoRateControl* Video_rate_control::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__VideoRateControl(soap);
    r->FrameRateLimit = frame_rate_limit;
    r->EncodingInterval = encoding_interval;
    r->BitrateLimit = bitrate_limit;
    return r;
}

Mpeg4_configuration::Mpeg4_configuration(const tt__Mpeg4Configuration& soap)
    : gov_length(soap.GovLength), profile(map_enum<Mpeg4_profile>(soap.Mpeg4Profile))
{
}

tt__Mpeg4Configuration* Mpeg4_configuration::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__Mpeg4Configuration(soap);
    r->GovLength = gov_length;
    r->Mpeg4Profile = map_enum<tt__Mpeg4Profile>(profile);
    return r;
}

H264_configuration::H264_configuration(const tt__H264Configuration& soap)
    : gov_length(soap.GovLength), profile(map_enum<H264_profile>(soap.H264Profile))
{
}

tt__H264Configuration* H264_configuration::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__H264Configuration(soap);
    r->GovLength = gov_length;
    r->H264Profile = map_enum<tt__H264Profile>(profile);
    return r;
}

Ip_address::Ip_address(const tt__IPAddress& soap)
    : type(map_enum<Ip_type>(soap.Type)), ipv4_address(optional_from_soap(soap.IPv4Address)),
      ipv6_address(optional_from_soap(soap.IPv6Address))
{
}

tt__IPAddress* Ip_address::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__IPAddress(soap);
    r->Type = map_enum<tt__IPType>(type);
    r->IPv4Address = optional_to_soap(soap, ipv4_address);
    r->IPv6Address = optional_to_soap(soap, ipv6_address);
    return r;
}

Multicast_configuration::Multicast_configuration(const tt__MulticastConfiguration& soap)
    : address(required(soap.Address, "tt:MulticastConfiguration", "tt:Address", "tt:IPAddress")),
      port(soap.Port), ttl(soap.TTL), auto_start(soap.AutoStart)
{
}

tt__MulticastConfiguration* Multicast_configuration::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__MulticastConfiguration(soap);
    r->Address = address.to_soap(soap);
    r->Port = port;
    r->TTL = ttl;
    r->AutoStart = auto_start;
    return r;
}

Video_encoder_configuration::Video_encoder_configuration(
    Configuration_entity entity, Video_encoding encoding, Video_resolution resolution, float quality,
    std::shared_ptr<Video_rate_control> rate_control, std::shared_ptr<Mpeg4_configuration> mpeg4,
    std::shared_ptr<H264_configuration> h264, Multicast_configuration multicast, std::int64_t session_timeout)
    : Configuration_entity(std::move(entity)), encoding(encoding), resolution(resolution), quality(quality),
      rate_control(std::move(rate_control)), mpeg4(std::move(mpeg4)), h264(std::move(h264)),
      multicast(std::move(multicast)), session_timeout(session_timeout)
{
}

// Resolution is checked before Multicast, and the optional parts are converted
// only after both passed (the member order gives that sequence).
Video_encoder_configuration::Video_encoder_configuration(const tt__VideoEncoderConfiguration& soap)
    : Configuration_entity(soap), encoding(map_enum<Video_encoding>(soap.Encoding)),
      resolution(
          required(soap.Resolution, "tt:VideoEncoderConfiguration", "tt:Resolution", "tt:VideoResolution")),
      quality(soap.Quality), rate_control((required(soap.Multicast, "tt:VideoEncoderConfiguration",
                                                    "tt:Multicast", "tt:MulticastConfiguration"),
                                           shared_from_soap<Video_rate_control>(soap.RateControl))),
      mpeg4(shared_from_soap<Mpeg4_configuration>(soap.MPEG4)),
      h264(shared_from_soap<H264_configuration>(soap.H264)), multicast(*soap.Multicast),
      session_timeout(from_soap_duration(soap.SessionTimeout))
{
}

tt__VideoEncoderConfiguration* Video_encoder_configuration::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__VideoEncoderConfiguration(soap);
    fill_soap(*r);
    r->Encoding = map_enum<tt__VideoEncoding>(encoding);
    r->Resolution = resolution.to_soap(soap);
    r->Quality = quality;
    r->RateControl = shared_to_soap(soap, rate_control);
    r->MPEG4 = shared_to_soap(soap, mpeg4);
    r->H264 = shared_to_soap(soap, h264);
    r->Multicast = multicast.to_soap(soap);
    r->SessionTimeout = to_soap_duration(session_timeout);
    return r;
}

Metadata_configuration::Metadata_configuration(Configuration_entity entity, std::optional<bool> analytics,
                                               Multicast_configuration multicast,
                                               std::int64_t session_timeout,
                                               std::optional<std::string> compression_type,
                                               std::optional<bool> geo_location)
    : Configuration_entity(std::move(entity)), analytics(analytics), multicast(std::move(multicast)),
      session_timeout(session_timeout), compression_type(std::move(compression_type)),
      geo_location(geo_location)
{
}

Metadata_configuration::Metadata_configuration(const tt__MetadataConfiguration& soap)
    : Configuration_entity(soap), analytics(optional_from_soap(soap.Analytics)),
      multicast(
          required(soap.Multicast, "tt:MetadataConfiguration", "tt:Multicast", "tt:MulticastConfiguration")),
      session_timeout(from_soap_duration(soap.SessionTimeout)),
      compression_type(optional_from_soap(soap.CompressionType)),
      geo_location(optional_from_soap(soap.GeoLocation))
{
}

tt__MetadataConfiguration* Metadata_configuration::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__MetadataConfiguration(soap);
    fill_soap(*r);
    r->Analytics = optional_to_soap(soap, analytics);
    r->Multicast = multicast.to_soap(soap);
    r->SessionTimeout = to_soap_duration(session_timeout);
    r->CompressionType = optional_to_soap(soap, compression_type);
    r->GeoLocation = optional_to_soap(soap, geo_location);
    return r;
}

tt__MediaUri* Media_uri::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__MediaUri(soap);
    r->Uri = uri;
    r->InvalidAfterConnect = invalid_after_connect;
    r->InvalidAfterReboot = invalid_after_reboot;
    r->Timeout = to_soap_duration(timeout);
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::tt
