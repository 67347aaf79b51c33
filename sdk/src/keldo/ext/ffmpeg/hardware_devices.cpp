/*
 * Asks the FFmpeg build which hardware devices it knows and relates them to pixel formats and
 * codec names. One helper filters FFmpeg's own enumeration into the decoder and encoder lists, and
 * the encoder list then drives the lookup from encoder name to device type. Lists and tables are
 * function-local statics, built on first use and constant afterwards, so returned references stay
 * valid.
 */
#include "keldo/ext/ffmpeg/hardware_devices.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace keldo::ext::ffmpeg
{

std::vector<std::string> device_names(const std::vector<AVHWDeviceType>& candidates)
{
    // Present even when no candidate is in the build, so the list is never empty.
    std::vector<std::string> names{"software"};
    for (auto type = av_hwdevice_iterate_types(AV_HWDEVICE_TYPE_NONE); type != AV_HWDEVICE_TYPE_NONE;
         type = av_hwdevice_iterate_types(type))
        if (std::find(candidates.begin(), candidates.end(), type) != candidates.end())
            if (const char* name = av_hwdevice_get_type_name(type))
                names.emplace_back(name);
    return names;
}

const std::vector<std::string>& decoder_devices()
{
    static const std::vector<std::string> names =
        device_names({AV_HWDEVICE_TYPE_CUDA, AV_HWDEVICE_TYPE_D3D11VA, AV_HWDEVICE_TYPE_VDPAU});
    return names;
}

const std::vector<std::string>& encoder_devices()
{
    static const std::vector<std::string> names =
        device_names({AV_HWDEVICE_TYPE_CUDA, AV_HWDEVICE_TYPE_VAAPI});
    return names;
}

AVPixelFormat hardware_pixel_format(AVHWDeviceType type)
{
    static const std::map<AVHWDeviceType, AVPixelFormat> formats = {
        {AV_HWDEVICE_TYPE_NONE, AV_PIX_FMT_NONE},
        {AV_HWDEVICE_TYPE_VDPAU, AV_PIX_FMT_VDPAU},
        {AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_NONE},
        {AV_HWDEVICE_TYPE_VAAPI, AV_PIX_FMT_VAAPI},
        {AV_HWDEVICE_TYPE_DXVA2, AV_PIX_FMT_DXVA2_VLD},
        {AV_HWDEVICE_TYPE_QSV, AV_PIX_FMT_QSV},
        {AV_HWDEVICE_TYPE_VIDEOTOOLBOX, AV_PIX_FMT_VIDEOTOOLBOX},
        {AV_HWDEVICE_TYPE_D3D11VA, AV_PIX_FMT_D3D11},
        {AV_HWDEVICE_TYPE_DRM, AV_PIX_FMT_DRM_PRIME}};
    const auto found = formats.find(type);
    // CUDA has a row holding AV_PIX_FMT_NONE, so it returns normally; only a type absent from the
    // table throws.
    if (found == formats.end())
        throw std::out_of_range("invalid map<K, T> key");
    return found->second;
}

bool is_hardware_pixel_format(AVPixelFormat format)
{
    static const std::set<AVPixelFormat> formats = {
        AV_PIX_FMT_CUDA,  AV_PIX_FMT_D3D11, AV_PIX_FMT_DRM_PRIME,    AV_PIX_FMT_DXVA2_VLD,
        AV_PIX_FMT_VAAPI, AV_PIX_FMT_VDPAU, AV_PIX_FMT_VIDEOTOOLBOX, AV_PIX_FMT_QSV};
    return formats.count(format) != 0;
}

std::string decoder_name_suffix(AVHWDeviceType type)
{
    return type == AV_HWDEVICE_TYPE_CUDA ? "_cuvid" : "";
}

AVHWDeviceType encoder_device_type(const std::string& encoder_name)
{
    // "h264_vaapi" contains "vaapi" and gives the VAAPI type, but only if the build lists that
    // device. "software" names no FFmpeg device type, so a match on it also gives none.
    for (const auto& device : encoder_devices())
        if (encoder_name.find(device) != std::string::npos)
            return av_hwdevice_find_type_by_name(device.c_str());
    return AV_HWDEVICE_TYPE_NONE;
}

bool is_plain_encoder_name(const std::string& encoder_name)
{
    // Matched anywhere in the name, case-sensitively: "h264_qsv" is excluded, while "libx264" and
    // also "h264_vaapi" pass, so true does not mean a software encoder.
    static const std::vector<std::string> excluded = {"v4l2m2m", "omx", "qsv", "amf", "mf"};
    for (const auto& word : excluded)
        if (encoder_name.find(word) != std::string::npos)
            return false;
    return true;
}

} // namespace keldo::ext::ffmpeg
