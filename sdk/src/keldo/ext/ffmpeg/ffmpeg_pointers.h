// Owners of FFmpeg objects whose deleters are FFmpeg's release functions.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"

#include <memory>

namespace keldo::ext::ffmpeg
{

struct Frame_deleter
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct Packet_deleter
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct Codec_parameters_deleter
{
    void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};
struct Dictionary_deleter
{
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

using Frame_pointer = std::unique_ptr<AVFrame, Frame_deleter>;
using Packet_pointer = std::unique_ptr<AVPacket, Packet_deleter>;
using Codec_parameters_pointer = std::unique_ptr<AVCodecParameters, Codec_parameters_deleter>;

// Shared owners, for objects that several holders use.
std::shared_ptr<AVCodecContext> make_shared_codec_context(AVCodecContext* context);
std::shared_ptr<AVFormatContext> make_shared_format_context(AVFormatContext* context);

} // namespace keldo::ext::ffmpeg
