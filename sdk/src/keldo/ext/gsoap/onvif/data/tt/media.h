// ONVIF media value types (schema tt): video sources, configurations and
// stream addresses, converted into gSOAP structures of a response (to_soap,
// allocated in the request's context) and from received ones.
#pragma once

#include "keldo/ext/gsoap/onvif/data/enums.h"
#include "keldo/ext/gsoap/onvif/data/tt/entity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class tt__VideoResolution;
class tt__IntRectangle;
class tt__VideoSource;
class tt__VideoSourceConfiguration;
class tt__AudioSourceConfiguration;
class tt__VideoRateControl;
class tt__Mpeg4Configuration;
class tt__H264Configuration;
class tt__IPAddress;
class tt__MulticastConfiguration;
class tt__VideoEncoderConfiguration;
class tt__MetadataConfiguration;
class tt__MediaUri;

namespace keldo::ext::gsoap::onvif::data::tt
{

struct Video_resolution
{
    Video_resolution(std::int32_t width, std::int32_t height) : width(width), height(height) {}
    explicit Video_resolution(const tt__VideoResolution& soap);
    tt__VideoResolution* to_soap(struct soap* soap) const;
    bool operator==(const Video_resolution& o) const { return width == o.width && height == o.height; }

    std::int32_t width;
    std::int32_t height;
};

struct Int_rectangle
{
    Int_rectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
        : x(x), y(y), width(width), height(height)
    {
    }
    explicit Int_rectangle(const tt__IntRectangle& soap);
    tt__IntRectangle* to_soap(struct soap* soap) const;

    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

struct Video_source : Device_entity
{
    Video_source(std::string token, float framerate, Video_resolution resolution)
        : Device_entity(std::move(token)), framerate(framerate), resolution(resolution)
    {
    }
    tt__VideoSource* to_soap(struct soap* soap) const;

    float framerate;
    Video_resolution resolution;
};

struct Video_source_configuration : Configuration_entity
{
    Video_source_configuration(Configuration_entity entity, std::string source_token, Int_rectangle bounds,
                               std::optional<std::string> view_mode = std::nullopt)
        : Configuration_entity(std::move(entity)), source_token(std::move(source_token)), bounds(bounds),
          view_mode(std::move(view_mode))
    {
    }
    // Requires tt:Bounds.
    explicit Video_source_configuration(const tt__VideoSourceConfiguration& soap);
    tt__VideoSourceConfiguration* to_soap(struct soap* soap) const;

    std::string source_token;
    Int_rectangle bounds;
    std::optional<std::string> view_mode;
};

struct Audio_source_configuration : Configuration_entity
{
    Audio_source_configuration(Configuration_entity entity, std::string source_token)
        : Configuration_entity(std::move(entity)), source_token(std::move(source_token))
    {
    }
    explicit Audio_source_configuration(const tt__AudioSourceConfiguration& soap);
    tt__AudioSourceConfiguration* to_soap(struct soap* soap) const;

    std::string source_token;
};

struct Video_rate_control
{
    Video_rate_control(std::int32_t frame_rate_limit, std::int32_t encoding_interval,
                       std::int32_t bitrate_limit)
        : frame_rate_limit(frame_rate_limit), encoding_interval(encoding_interval),
          bitrate_limit(bitrate_limit)
    {
    }
    explicit Video_rate_control(const tt__VideoRateControl& soap);
    tt__VideoRateControl* to_soap(struct soap* soap) const;

    std::int32_t frame_rate_limit;
    std::int32_t encoding_interval;
    std::int32_t bitrate_limit;
};

struct Mpeg4_configuration
{
    Mpeg4_configuration(std::int32_t gov_length, Mpeg4_profile profile)
        : gov_length(gov_length), profile(profile)
    {
    }
    explicit Mpeg4_configuration(const tt__Mpeg4Configuration& soap);
    tt__Mpeg4Configuration* to_soap(struct soap* soap) const;

    std::int32_t gov_length;
    Mpeg4_profile profile;
};

struct H264_configuration
{
    H264_configuration(std::int32_t gov_length, H264_profile profile)
        : gov_length(gov_length), profile(profile)
    {
    }
    explicit H264_configuration(const tt__H264Configuration& soap);
    tt__H264Configuration* to_soap(struct soap* soap) const;

    std::int32_t gov_length;
    H264_profile profile;
};

struct Ip_address
{
    Ip_address(Ip_type type, std::optional<std::string> ipv4_address, std::optional<std::string> ipv6_address)
        : type(type), ipv4_address(std::move(ipv4_address)), ipv6_address(std::move(ipv6_address))
    {
    }
    explicit Ip_address(const tt__IPAddress& soap);
    tt__IPAddress* to_soap(struct soap* soap) const;

    Ip_type type;
    std::optional<std::string> ipv4_address;
    std::optional<std::string> ipv6_address;
};

struct Multicast_configuration
{
    Multicast_configuration(Ip_address address, std::int32_t port, std::int32_t ttl, bool auto_start)
        : address(std::move(address)), port(port), ttl(ttl), auto_start(auto_start)
    {
    }
    // Requires tt:Address.
    explicit Multicast_configuration(const tt__MulticastConfiguration& soap);
    tt__MulticastConfiguration* to_soap(struct soap* soap) const;

    Ip_address address;
    std::int32_t port;
    std::int32_t ttl;
    bool auto_start;
};

struct Video_encoder_configuration : Configuration_entity
{
    Video_encoder_configuration(Configuration_entity entity, Video_encoding encoding,
                                Video_resolution resolution, float quality,
                                std::shared_ptr<Video_rate_control> rate_control,
                                std::shared_ptr<Mpeg4_configuration> mpeg4,
                                std::shared_ptr<H264_configuration> h264, Multicast_configuration multicast,
                                std::int64_t session_timeout);
    // Requires tt:Resolution, then tt:Multicast.
    explicit Video_encoder_configuration(const tt__VideoEncoderConfiguration& soap);
    tt__VideoEncoderConfiguration* to_soap(struct soap* soap) const;

    Video_encoding encoding;
    Video_resolution resolution;
    float quality;
    std::shared_ptr<Video_rate_control> rate_control;
    std::shared_ptr<Mpeg4_configuration> mpeg4;
    std::shared_ptr<H264_configuration> h264;
    Multicast_configuration multicast;
    // Nanoseconds.
    std::int64_t session_timeout;
};

struct Metadata_configuration : Configuration_entity
{
    Metadata_configuration(Configuration_entity entity, std::optional<bool> analytics,
                           Multicast_configuration multicast, std::int64_t session_timeout,
                           std::optional<std::string> compression_type, std::optional<bool> geo_location);
    // Requires tt:Multicast.
    explicit Metadata_configuration(const tt__MetadataConfiguration& soap);
    tt__MetadataConfiguration* to_soap(struct soap* soap) const;

    std::optional<bool> analytics;
    Multicast_configuration multicast;
    std::int64_t session_timeout;
    std::optional<std::string> compression_type;
    std::optional<bool> geo_location;
};

struct Media_uri
{
    Media_uri(std::string uri, bool invalid_after_connect, bool invalid_after_reboot, std::int64_t timeout)
        : uri(std::move(uri)), invalid_after_connect(invalid_after_connect),
          invalid_after_reboot(invalid_after_reboot), timeout(timeout)
    {
    }
    tt__MediaUri* to_soap(struct soap* soap) const;

    std::string uri;
    bool invalid_after_connect;
    bool invalid_after_reboot;
    std::int64_t timeout;
};

} // namespace keldo::ext::gsoap::onvif::data::tt
