#include "keldo/ext/gsoap/onvif/data/tt/options.h"

#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/soap_values.h"

#include <algorithm>

namespace keldo::ext::gsoap::onvif::data::tt
{

namespace
{
const tt__IntRange& int_range(const tt__IntRange* range, const char* type, const char* element)
{
    return required(range, type, element, "tt:IntRange");
}

std::vector<Video_resolution> resolutions_from(const std::vector<tt__VideoResolution*>& soap)
{
    return list_from_soap<Video_resolution>(soap);
}

template <typename P, typename S> std::vector<P> profiles_from(const std::vector<S>& soap)
{
    std::vector<P> profiles;
    for (S p : soap)
        profiles.push_back(map_enum<P>(p));
    return profiles;
}

template <typename S, typename P> void profiles_to(const std::vector<P>& profiles, std::vector<S>& soap)
{
    for (P p : profiles)
        soap.push_back(map_enum<S>(p));
}

// Checks the ranges of an MPEG-4 or H.264 options element in field order.
template <typename S> void check_coded_ranges(const S& soap, const char* type)
{
    int_range(soap.GovLengthRange, type, "tt:GovLengthRange");
    int_range(soap.FrameRateRange, type, "tt:FrameRateRange");
    int_range(soap.EncodingIntervalRange, type, "tt:EncodingIntervalRange");
}

std::vector<tt__H264Profile>& soap_profiles(tt__H264Options& options)
{
    return options.H264ProfilesSupported;
}
std::vector<tt__Mpeg4Profile>& soap_profiles(tt__Mpeg4Options& options)
{
    return options.Mpeg4ProfilesSupported;
}

// The fields of JPEG options (also of their options2 form) into gSOAP's.
void fill_jpeg_soap(struct soap* soap, const Jpeg_options& options, tt__JpegOptions& r)
{
    list_to_soap(soap, options.resolutions_available, r.ResolutionsAvailable);
    r.FrameRateRange = int_range_to_soap(soap, options.frame_rate_range);
    r.EncodingIntervalRange = int_range_to_soap(soap, options.encoding_interval_range);
}

// The same for MPEG-4 and H.264 options.
template <typename O, typename S> void fill_coded_soap(struct soap* soap, const O& options, S& r)
{
    list_to_soap(soap, options.resolutions_available, r.ResolutionsAvailable);
    r.GovLengthRange = int_range_to_soap(soap, options.gov_length_range);
    r.FrameRateRange = int_range_to_soap(soap, options.frame_rate_range);
    r.EncodingIntervalRange = int_range_to_soap(soap, options.encoding_interval_range);
    profiles_to(options.profiles_supported, soap_profiles(r));
}

bool clamp_into(std::int32_t& value, const Int_interval& range)
{
    const std::int32_t clamped = range.clamp(value);
    const bool changed = clamped != value;
    value = clamped;
    return changed;
}

template <typename O> bool offers(const O& options, const Video_resolution& resolution)
{
    return std::find(options.resolutions_available.begin(), options.resolutions_available.end(),
                     resolution) != options.resolutions_available.end();
}

template <typename P> bool lists(const std::vector<P>& profiles, P profile)
{
    return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}
} // namespace

Jpeg_options::Jpeg_options(std::vector<Video_resolution> resolutions_available, Int_interval frame_rate_range,
                           Int_interval encoding_interval_range)
    : resolutions_available(std::move(resolutions_available)), frame_rate_range(frame_rate_range),
      encoding_interval_range(encoding_interval_range)
{
}

Jpeg_options::Jpeg_options(const tt__JpegOptions& soap)
    : resolutions_available(
          (int_range(soap.FrameRateRange, "tt:JpegOptions", "tt:FrameRateRange"),
           int_range(soap.EncodingIntervalRange, "tt:JpegOptions", "tt:EncodingIntervalRange"),
           resolutions_from(soap.ResolutionsAvailable))),
      frame_rate_range(int_range_from_soap(*soap.FrameRateRange)),
      encoding_interval_range(int_range_from_soap(*soap.EncodingIntervalRange))
{
}

tt__JpegOptions* Jpeg_options::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__JpegOptions(soap);
    fill_jpeg_soap(soap, *this, *r);
    return r;
}

Mpeg4_options::Mpeg4_options(std::vector<Video_resolution> resolutions_available,
                             Int_interval gov_length_range, Int_interval frame_rate_range,
                             Int_interval encoding_interval_range,
                             std::vector<Mpeg4_profile> profiles_supported)
    : resolutions_available(std::move(resolutions_available)), gov_length_range(gov_length_range),
      frame_rate_range(frame_rate_range), encoding_interval_range(encoding_interval_range),
      profiles_supported(std::move(profiles_supported))
{
}

Mpeg4_options::Mpeg4_options(const tt__Mpeg4Options& soap)
    : resolutions_available(
          (check_coded_ranges(soap, "tt:Mpeg4Options"), resolutions_from(soap.ResolutionsAvailable))),
      gov_length_range(int_range_from_soap(*soap.GovLengthRange)),
      frame_rate_range(int_range_from_soap(*soap.FrameRateRange)),
      encoding_interval_range(int_range_from_soap(*soap.EncodingIntervalRange)),
      profiles_supported(profiles_from<Mpeg4_profile>(soap.Mpeg4ProfilesSupported))
{
}

tt__Mpeg4Options* Mpeg4_options::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__Mpeg4Options(soap);
    fill_coded_soap(soap, *this, *r);
    return r;
}

H264_options::H264_options(std::vector<Video_resolution> resolutions_available, Int_interval gov_length_range,
                           Int_interval frame_rate_range, Int_interval encoding_interval_range,
                           std::vector<H264_profile> profiles_supported)
    : resolutions_available(std::move(resolutions_available)), gov_length_range(gov_length_range),
      frame_rate_range(frame_rate_range), encoding_interval_range(encoding_interval_range),
      profiles_supported(std::move(profiles_supported))
{
}

H264_options::H264_options(const tt__H264Options& soap)
    : resolutions_available(
          (check_coded_ranges(soap, "tt:H264Options"), resolutions_from(soap.ResolutionsAvailable))),
      gov_length_range(int_range_from_soap(*soap.GovLengthRange)),
      frame_rate_range(int_range_from_soap(*soap.FrameRateRange)),
      encoding_interval_range(int_range_from_soap(*soap.EncodingIntervalRange)),
      profiles_supported(profiles_from<H264_profile>(soap.H264ProfilesSupported))
{
}

tt__H264Options* H264_options::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__H264Options(soap);
    fill_coded_soap(soap, *this, *r);
    return r;
}

Jpeg_options2::Jpeg_options2(const tt__JpegOptions2& soap)
    : Jpeg_options(soap),
      bitrate_range(int_range_from_soap(int_range(soap.BitrateRange, "tt:JpegOptions2", "tt:BitrateRange")))
{
}

tt__JpegOptions2* Jpeg_options2::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__JpegOptions2(soap);
    fill_jpeg_soap(soap, *this, *r);
    r->BitrateRange = int_range_to_soap(soap, bitrate_range);
    return r;
}

Mpeg4_options2::Mpeg4_options2(const tt__Mpeg4Options2& soap)
    : Mpeg4_options(soap),
      bitrate_range(int_range_from_soap(int_range(soap.BitrateRange, "tt:Mpeg4Options2", "tt:BitrateRange")))
{
}

tt__Mpeg4Options2* Mpeg4_options2::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__Mpeg4Options2(soap);
    fill_coded_soap(soap, static_cast<const Mpeg4_options&>(*this), *r);
    r->BitrateRange = int_range_to_soap(soap, bitrate_range);
    return r;
}

H264_options2::H264_options2(const tt__H264Options2& soap)
    : H264_options(soap),
      bitrate_range(int_range_from_soap(int_range(soap.BitrateRange, "tt:H264Options2", "tt:BitrateRange")))
{
}

tt__H264Options2* H264_options2::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__H264Options2(soap);
    fill_coded_soap(soap, static_cast<const H264_options&>(*this), *r);
    r->BitrateRange = int_range_to_soap(soap, bitrate_range);
    return r;
}

Video_encoder_options_extension::Video_encoder_options_extension(const tt__VideoEncoderOptionsExtension& soap)
    : jpeg(shared_from_soap<Jpeg_options2>(soap.JPEG)), mpeg4(shared_from_soap<Mpeg4_options2>(soap.MPEG4)),
      h264(shared_from_soap<H264_options2>(soap.H264))
{
}

tt__VideoEncoderOptionsExtension* Video_encoder_options_extension::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__VideoEncoderOptionsExtension(soap);
    r->JPEG = shared_to_soap(soap, jpeg);
    r->MPEG4 = shared_to_soap(soap, mpeg4);
    r->H264 = shared_to_soap(soap, h264);
    return r;
}

Video_encoder_configuration_options::Video_encoder_configuration_options(
    Int_interval quality_range, std::shared_ptr<Jpeg_options> jpeg, std::shared_ptr<Mpeg4_options> mpeg4,
    std::shared_ptr<H264_options> h264, std::shared_ptr<Video_encoder_options_extension> extension)
    : quality_range(quality_range), jpeg(std::move(jpeg)), mpeg4(std::move(mpeg4)), h264(std::move(h264)),
      extension(std::move(extension))
{
}

Video_encoder_configuration_options::Video_encoder_configuration_options(
    const tt__VideoEncoderConfigurationOptions& soap)
    : quality_range(int_range_from_soap(
          int_range(soap.QualityRange, "tt:VideoEncoderConfigurationOptions", "tt:QualityRange"))),
      extension(shared_from_soap<Video_encoder_options_extension>(soap.Extension))
{
    if (soap.JPEG)
        jpeg = extension && extension->jpeg ? extension->jpeg : std::make_shared<Jpeg_options>(*soap.JPEG);
    if (soap.MPEG4)
        mpeg4 =
            extension && extension->mpeg4 ? extension->mpeg4 : std::make_shared<Mpeg4_options>(*soap.MPEG4);
    if (soap.H264)
        h264 = extension && extension->h264 ? extension->h264 : std::make_shared<H264_options>(*soap.H264);
}

tt__VideoEncoderConfigurationOptions* Video_encoder_configuration_options::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__VideoEncoderConfigurationOptions(soap);
    r->QualityRange = int_range_to_soap(soap, quality_range);
    // The codec elements carry the plain options (the options2 forms, when a
    // member shares one, go out in the extension).
    r->JPEG = jpeg ? jpeg->Jpeg_options::to_soap(soap) : nullptr;
    r->MPEG4 = mpeg4 ? mpeg4->Mpeg4_options::to_soap(soap) : nullptr;
    r->H264 = h264 ? h264->H264_options::to_soap(soap) : nullptr;
    r->Extension = shared_to_soap(soap, extension);
    return r;
}

Configuration_check check_video_encoder_configuration(const Video_encoder_configuration_options_map& options,
                                                      Video_encoder_configuration& configuration)
{
    const Video_encoder_configuration_options& o = *options.at(configuration.token);
    const Video_encoder_options_extension* extension = o.extension.get();

    // Per encoding: whether the options offer the resolution, and the
    // bit-rate range of the matching options2 value.
    bool offered = false;
    const Int_interval* frame_rate_range = nullptr;
    const Int_interval* encoding_interval_range = nullptr;
    const Int_interval* bitrate_range = nullptr;
    switch (configuration.encoding)
    {
    case Video_encoding::jpeg:
        if (o.jpeg)
        {
            offered = offers(*o.jpeg, configuration.resolution);
            frame_rate_range = &o.jpeg->frame_rate_range;
            encoding_interval_range = &o.jpeg->encoding_interval_range;
            if (extension && extension->jpeg)
                bitrate_range = &extension->jpeg->bitrate_range;
        }
        break;
    case Video_encoding::mpeg4:
        if (o.mpeg4)
        {
            offered = offers(*o.mpeg4, configuration.resolution);
            frame_rate_range = &o.mpeg4->frame_rate_range;
            encoding_interval_range = &o.mpeg4->encoding_interval_range;
            if (extension && extension->mpeg4)
                bitrate_range = &extension->mpeg4->bitrate_range;
        }
        break;
    case Video_encoding::h264:
        if (o.h264)
        {
            offered = offers(*o.h264, configuration.resolution);
            frame_rate_range = &o.h264->frame_rate_range;
            encoding_interval_range = &o.h264->encoding_interval_range;
            if (extension && extension->h264)
                bitrate_range = &extension->h264->bitrate_range;
        }
        break;
    }
    if (!offered)
        return {false, false};

    bool adjusted = false;
    if (configuration.rate_control)
    {
        Video_rate_control& rc = *configuration.rate_control;
        adjusted |= clamp_into(rc.frame_rate_limit, *frame_rate_range);
        adjusted |= clamp_into(rc.encoding_interval, *encoding_interval_range);
        if (bitrate_range)
            adjusted |= clamp_into(rc.bitrate_limit, *bitrate_range);
    }

    if (configuration.encoding == Video_encoding::mpeg4 && configuration.mpeg4)
    {
        const Mpeg4_configuration& c = *configuration.mpeg4;
        if (!o.mpeg4->gov_length_range.contains(c.gov_length) ||
            !lists(o.mpeg4->profiles_supported, c.profile))
            return {false, adjusted};
    }
    if (configuration.encoding == Video_encoding::h264 && configuration.h264)
    {
        const H264_configuration& c = *configuration.h264;
        if (!o.h264->gov_length_range.contains(c.gov_length) || !lists(o.h264->profiles_supported, c.profile))
            return {false, adjusted};
    }

    const float low = static_cast<float>(o.quality_range.minimum());
    const float high = static_cast<float>(o.quality_range.maximum());
    const float quality = std::min(std::max(configuration.quality, low), high);
    if (quality != configuration.quality)
    {
        configuration.quality = quality;
        adjusted = true;
    }
    return {true, adjusted};
}

} // namespace keldo::ext::gsoap::onvif::data::tt
