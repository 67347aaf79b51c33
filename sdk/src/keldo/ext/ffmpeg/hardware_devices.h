// The hardware devices that FFmpeg decoders and encoders may run on, named as
// FFmpeg names them, and what their frames look like.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"

#include <string>
#include <vector>

namespace keldo::ext::ffmpeg
{

// "software", then FFmpeg's name of every device type of the FFmpeg build
// that is among the candidates, in FFmpeg's (ascending) order.
std::vector<std::string> device_names(const std::vector<AVHWDeviceType>& candidates);
// Of the candidates VDPAU, CUDA and D3D11VA; built once.
const std::vector<std::string>& decoder_devices();
// Of the candidates CUDA and VAAPI; built once.
const std::vector<std::string>& encoder_devices();

// The pixel format of the frames that a device of the type delivers (none
// for software and for CUDA, whose decoders deliver system memory); a type
// without a row throws std::out_of_range ("invalid map<K, T> key").
AVPixelFormat hardware_pixel_format(AVHWDeviceType type);
// Whether the format is a frame held in a hardware device's memory.
bool is_hardware_pixel_format(AVPixelFormat format);
// "_cuvid" for CUDA (FFmpeg's NVIDIA decoders), else empty.
std::string decoder_name_suffix(AVHWDeviceType type);
// The type of the first encoder device whose name the encoder name contains,
// or none.
AVHWDeviceType encoder_device_type(const std::string& encoder_name);
// False when the name contains one of "v4l2m2m", "omx", "qsv", "amf", "mf".
bool is_plain_encoder_name(const std::string& encoder_name);

} // namespace keldo::ext::ffmpeg
