/*
 * Turns one stream's packets into frames held in system memory. Both ways of opening build a fresh
 * codec context and set open_ as their last step, so a failed open leaves it false. decode sends a
 * packet and passes an empty frame through receive and to_system_memory, which share
 * hardware_format_ with the format callback to recognise device frames. drain ends the stream,
 * hands out what the decoder still held and resets it for more packets.
 */
#include "keldo/ext/ffmpeg/ffmpeg_decoder.h"

#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/ext/ffmpeg/option_strings.h"

namespace keldo::ext::ffmpeg
{

bool FFmpeg_decoder::initialize(const std::string& log_name)
{
    log_name_ = FFmpeg_log_name(log_name);
    format_ = make_shared_format_context(avformat_alloc_context());
    return format_ != nullptr;
}

bool FFmpeg_decoder::open(const std::string& device, const std::string& options,
                          const AVCodecParameters& parameters)
{
    // Cleared before any check, so each early return below leaves the decoder marked closed, even
    // if an earlier open had succeeded.
    open_ = false;
    const AVHWDeviceType type = av_hwdevice_find_type_by_name(device.c_str());
    const AVPixelFormat hardware_format = hardware_pixel_format(type);

    const AVCodec* decoder = nullptr;
    // The lookup by name comes first because the suffix depends on the device type. A codec id
    // without a descriptor, or a name that FFmpeg does not know, falls through to the default
    // decoder of the id.
    if (const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id))
        decoder = avcodec_find_decoder_by_name((descriptor->name + decoder_name_suffix(type)).c_str());
    if (!decoder)
        decoder = avcodec_find_decoder(parameters.codec_id);
    if (!decoder)
    {
        log_name_.log(AV_LOG_FATAL, "Decoder not found.");
        return false;
    }
    codec_ = make_shared_codec_context(avcodec_alloc_context3(decoder));
    // Device state of a previous open must go before the new one is decided: a stale
    // hardware_format_ would make to_system_memory treat software frames of that format as device
    // frames.
    hardware_device_.reset();
    hardware_format_ = AV_PIX_FMT_NONE;
    if (!codec_)
    {
        log_name_.log(AV_LOG_FATAL, "Codec Context not found.");
        return false;
    }
    if (avcodec_parameters_to_context(codec_.get(), &parameters) < 0)
    {
        log_name_.log(AV_LOG_FATAL, "Could not set codec parameters.");
        return false;
    }
    if (hardware_format != AV_PIX_FMT_NONE)
    {
        AVBufferRef* device_context = nullptr;
        if (av_hwdevice_ctx_create(&device_context, type, nullptr, nullptr, 0) < 0 || !device_context)
        {
            log_name_.log(AV_LOG_FATAL, "Failed to create hardware decoder.");
            return false;
        }
        // The member takes over the reference made by the creation call, and the codec context
        // gets a second one, which it releases when it is freed. Neither depends on the other's
        // lifetime.
        hardware_device_.reset(device_context, [](AVBufferRef* reference) { av_buffer_unref(&reference); });
        codec_->hw_device_ctx = av_buffer_ref(device_context);
        // FFmpeg calls the callback as a plain function, so opaque is its only way back to this
        // object. It and hardware_format_ are set before avcodec_open2, ahead of any call to the
        // callback.
        codec_->opaque = this;
        codec_->get_format = select_hardware_format;
        hardware_format_ = hardware_format;
    }
    AVDictionary* dictionary = nullptr;
    parse_options_to_dictionary(options, &dictionary);
    const int opened = avcodec_open2(codec_.get(), decoder, &dictionary);
    // avcodec_open2 takes out the entries it used and leaves those it did not recognise; they are
    // freed here and do not make the open fail.
    av_dict_free(&dictionary);
    if (opened < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, opened, "Could not open codec.");
        return false;
    }
    open_ = true;
    return true;
}

bool FFmpeg_decoder::open_best_stream(const std::string& log_name, std::shared_ptr<AVFormatContext> input)
{
    open_ = false;
    log_name_ = FFmpeg_log_name(log_name);
    format_ = std::move(input);
    if (!format_)
        return false;
    int index = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Audio is tried only when there is no video stream at all; any other negative result ends in
    // false below.
    if (index == AVERROR_STREAM_NOT_FOUND)
        index = av_find_best_stream(format_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return false;
    stream_index_ = index;
    const AVStream& stream = *format_->streams[index];
    const AVCodec* decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    if (!decoder)
    {
        log_name_.log(AV_LOG_WARNING, "Could not initiate decoder.");
        return false;
    }
    codec_ = make_shared_codec_context(avcodec_alloc_context3(decoder));
    hardware_device_.reset();
    hardware_format_ = AV_PIX_FMT_NONE;
    if (!codec_)
    {
        log_name_.log(AV_LOG_WARNING, "Could not initiate codec context.");
        return false;
    }
    if (avcodec_parameters_to_context(codec_.get(), stream.codecpar) < 0)
    {
        log_name_.log(AV_LOG_FATAL, "Could not set codec parameters.");
        return false;
    }
    // Packet timestamps are counted in the stream's time base, which the codec parameters do not
    // carry, so the decoder is told separately.
    codec_->pkt_timebase = stream.time_base;
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0)
    {
        log_name_.log(AV_LOG_WARNING, "Could not initiate open codec context.");
        return false;
    }
    open_ = true;
    return true;
}

// No frame is a normal answer as well as a failure: a decoder that reorders or delays pictures
// first collects packets, and the frame returned may belong to an earlier one. The frame is
// allocated before sending, so a failed allocation leaves the packet unsent.
Frame_pointer FFmpeg_decoder::decode(const AVPacket& packet)
{
    if (!codec_)
        return nullptr;
    Frame_pointer frame(av_frame_alloc());
    if (!frame)
    {
        log_name_.log(AV_LOG_ERROR, "Could not allocate frame.");
        return nullptr;
    }
    if (avcodec_send_packet(codec_.get(), &packet) < 0)
        return nullptr;
    return receive(std::move(frame));
}

Frame_pointer FFmpeg_decoder::receive(Frame_pointer frame)
{
    const int received = avcodec_receive_frame(codec_.get(), frame.get());
    if (received == AVERROR(EAGAIN))
        return nullptr;
    if (received == AVERROR_EOF)
    {
        // After the end of the stream the decoder refuses packets until its buffers are flushed.
        avcodec_flush_buffers(codec_.get());
        return nullptr;
    }
    if (received < 0)
    {
        log_name_.log_error(AV_LOG_INFO, received, "Could not decode packet.");
        return nullptr;
    }
    return to_system_memory(std::move(frame));
}

Frame_pointer FFmpeg_decoder::to_system_memory(Frame_pointer frame)
{
    if (hardware_format_ == AV_PIX_FMT_NONE || frame->format != hardware_format_)
        return frame;
    Frame_pointer system(av_frame_alloc());
    if (!system)
    {
        log_name_.log(AV_LOG_ERROR, "Could not allocate frame.");
        return nullptr;
    }
    // The target frame is blank, so FFmpeg picks a system memory format and allocates the planes.
    // Only picture data is transferred; timestamps and other properties need the separate copy
    // below.
    const int transferred = av_hwframe_transfer_data(system.get(), frame.get(), 0);
    if (transferred < 0)
    {
        log_name_.log_error(AV_LOG_ERROR, transferred, "Hardware memory transfer error.");
        return nullptr;
    }
    av_frame_copy_props(system.get(), frame.get());
    return system;
}

bool FFmpeg_decoder::drain(const std::function<void(Frame_pointer)>& take)
{
    if (!codec_ || !open_)
        return false;
    // A null packet marks the end of the stream, which makes the decoder release the frames it was
    // holding back for more input.
    avcodec_send_packet(codec_.get(), nullptr);
    for (;;)
    {
        Frame_pointer frame(av_frame_alloc());
        if (!frame)
        {
            log_name_.log(AV_LOG_ERROR, "Could not allocate frame.");
            break;
        }
        // Ends with the end of the stream (or any other error).
        if (avcodec_receive_frame(codec_.get(), frame.get()) < 0)
            break;
        Frame_pointer system = to_system_memory(std::move(frame));
        if (system && take)
            take(std::move(system));
    }
    // Leaves the end-of-stream state, so open_ can stay true and decode can be called again.
    avcodec_flush_buffers(codec_.get());
    return true;
}

AVPixelFormat FFmpeg_decoder::select_hardware_format(AVCodecContext* context, const AVPixelFormat* formats)
{
    const auto* decoder = static_cast<const FFmpeg_decoder*>(context->opaque);
    for (const AVPixelFormat* format = formats; *format != AV_PIX_FMT_NONE; ++format)
        if (decoder && *format == decoder->hardware_format_)
            return *format;
    // Returning none makes the format negotiation fail instead of quietly decoding in software.
    return AV_PIX_FMT_NONE;
}

} // namespace keldo::ext::ffmpeg
