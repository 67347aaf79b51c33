// ONVIF video encoder options (schema tt): per encoding the resolutions and
// ranges a device offers, the options2 forms of the media extension with
// their bit-rate ranges, and the encoder configuration check against them.
#pragma once

#include "keldo/ext/gsoap/onvif/data/enums.h"
#include "keldo/ext/gsoap/onvif/data/tt/media.h"
#include "keldo/ext/gsoap/onvif/data/tt/ptz.h"
#include "keldo/interval.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class tt__JpegOptions;
class tt__Mpeg4Options;
class tt__H264Options;
class tt__JpegOptions2;
class tt__Mpeg4Options2;
class tt__H264Options2;
class tt__VideoEncoderOptionsExtension;
class tt__VideoEncoderConfigurationOptions;

namespace keldo::ext::gsoap::onvif::data::tt
{

using Int_interval = keldo::Interval<std::int32_t>;

// The conversions from an answer check the required ranges in field order
// (Required_element_missing naming this type) and swap inverted ranges.
struct Jpeg_options
{
    Jpeg_options(std::vector<Video_resolution> resolutions_available, Int_interval frame_rate_range,
                 Int_interval encoding_interval_range);
    explicit Jpeg_options(const tt__JpegOptions& soap);
    virtual ~Jpeg_options() = default;
    tt__JpegOptions* to_soap(struct soap* soap) const;

    std::vector<Video_resolution> resolutions_available;
    Int_interval frame_rate_range;
    Int_interval encoding_interval_range;
};

struct Mpeg4_options
{
    Mpeg4_options(std::vector<Video_resolution> resolutions_available, Int_interval gov_length_range,
                  Int_interval frame_rate_range, Int_interval encoding_interval_range,
                  std::vector<Mpeg4_profile> profiles_supported);
    explicit Mpeg4_options(const tt__Mpeg4Options& soap);
    virtual ~Mpeg4_options() = default;
    tt__Mpeg4Options* to_soap(struct soap* soap) const;

    std::vector<Video_resolution> resolutions_available;
    Int_interval gov_length_range;
    Int_interval frame_rate_range;
    Int_interval encoding_interval_range;
    std::vector<Mpeg4_profile> profiles_supported;
};

struct H264_options
{
    H264_options(std::vector<Video_resolution> resolutions_available, Int_interval gov_length_range,
                 Int_interval frame_rate_range, Int_interval encoding_interval_range,
                 std::vector<H264_profile> profiles_supported);
    explicit H264_options(const tt__H264Options& soap);
    virtual ~H264_options() = default;
    tt__H264Options* to_soap(struct soap* soap) const;

    std::vector<Video_resolution> resolutions_available;
    Int_interval gov_length_range;
    Int_interval frame_rate_range;
    Int_interval encoding_interval_range;
    std::vector<H264_profile> profiles_supported;
};

struct Jpeg_options2 : Jpeg_options
{
    Jpeg_options2(Jpeg_options base, Int_interval bitrate_range)
        : Jpeg_options(std::move(base)), bitrate_range(bitrate_range)
    {
    }
    explicit Jpeg_options2(const tt__JpegOptions2& soap);
    tt__JpegOptions2* to_soap(struct soap* soap) const;

    Int_interval bitrate_range;
};

struct Mpeg4_options2 : Mpeg4_options
{
    Mpeg4_options2(Mpeg4_options base, Int_interval bitrate_range)
        : Mpeg4_options(std::move(base)), bitrate_range(bitrate_range)
    {
    }
    explicit Mpeg4_options2(const tt__Mpeg4Options2& soap);
    tt__Mpeg4Options2* to_soap(struct soap* soap) const;

    Int_interval bitrate_range;
};

struct H264_options2 : H264_options
{
    H264_options2(H264_options base, Int_interval bitrate_range)
        : H264_options(std::move(base)), bitrate_range(bitrate_range)
    {
    }
    explicit H264_options2(const tt__H264Options2& soap);
    tt__H264Options2* to_soap(struct soap* soap) const;

    Int_interval bitrate_range;
};

// The names under which the client side knows the options2 forms.
using Jpeg_options_2 = Jpeg_options2;
using Mpeg4_options_2 = Mpeg4_options2;
using H264_options_2 = H264_options2;

struct Video_encoder_options_extension
{
    Video_encoder_options_extension(std::shared_ptr<Jpeg_options2> jpeg,
                                    std::shared_ptr<Mpeg4_options2> mpeg4,
                                    std::shared_ptr<H264_options2> h264)
        : jpeg(std::move(jpeg)), mpeg4(std::move(mpeg4)), h264(std::move(h264))
    {
    }
    explicit Video_encoder_options_extension(const tt__VideoEncoderOptionsExtension& soap);
    tt__VideoEncoderOptionsExtension* to_soap(struct soap* soap) const;

    std::shared_ptr<Jpeg_options2> jpeg;
    std::shared_ptr<Mpeg4_options2> mpeg4;
    std::shared_ptr<H264_options2> h264;
};

// The answer to GetVideoEncoderConfigurationOptions. Converted from an
// answer, a codec member shares the extension's options2 object of its
// encoding when the extension has one (the bit-rate range is read through
// the extension); a codec element that is absent leaves its member empty.
struct Video_encoder_configuration_options
{
    Video_encoder_configuration_options(Int_interval quality_range, std::shared_ptr<Jpeg_options> jpeg,
                                        std::shared_ptr<Mpeg4_options> mpeg4,
                                        std::shared_ptr<H264_options> h264,
                                        std::shared_ptr<Video_encoder_options_extension> extension);
    explicit Video_encoder_configuration_options(const tt__VideoEncoderConfigurationOptions& soap);
    tt__VideoEncoderConfigurationOptions* to_soap(struct soap* soap) const;

    Int_interval quality_range;
    std::shared_ptr<Jpeg_options> jpeg;
    std::shared_ptr<Mpeg4_options> mpeg4;
    std::shared_ptr<H264_options> h264;
    std::shared_ptr<Video_encoder_options_extension> extension;
};

using Video_encoder_configuration_options_map =
    std::map<std::string, std::shared_ptr<Video_encoder_configuration_options>>;

// Checks a converted encoder configuration against the options stored under
// its token (an unknown token throws std::out_of_range): the resolution must
// be offered; rate-control values and the quality are clamped into the
// ranges (adjusted); GOV length and profile of MPEG-4 and H.264 must lie in
// the options. Clamped values stay clamped when the configuration is refused.
Configuration_check check_video_encoder_configuration(const Video_encoder_configuration_options_map& options,
                                                      Video_encoder_configuration& configuration);

} // namespace keldo::ext::gsoap::onvif::data::tt
