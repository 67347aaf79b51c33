/*
 * Turns frames into compressed packets with an encoder chosen by name, and lists the encoders that
 * can be offered. The order of calls is initialize, select, open, then encode for each frame and
 * flush at the end; select fixes the encoder and its hardware format, which decides later whether
 * open creates device contexts and whether send uploads pictures. Both encode and flush collect
 * their packets through receive. open_ gates them: it is set only when open has fully succeeded
 * and is cleared by select, open and flush.
 */
#include "keldo/ext/ffmpeg/ffmpeg_encoder.h"

#include "keldo/ext/ffmpeg/encoder_options.h"
#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/value_conversions.h"

#include <algorithm>

namespace keldo::ext::ffmpeg
{

// A software format must pass both tests: libswscale can write it, and the container has a value
// for it (-1 means it has none). Hardware formats skip both, since their surfaces are filled by
// upload.
bool can_feed_pixel_format(AVPixelFormat format)
{
    return is_hardware_pixel_format(format) ||
           (sws_isSupportedOutput(format) && container_pixel_format_of(format) != -1);
}

namespace
{
// The codec's pix_fmts must not be null, which the caller checks first. One usable format in the
// list is enough.
bool takes_converted_pictures(const AVCodec& codec)
{
    for (const AVPixelFormat* format = codec.pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        if (can_feed_pixel_format(*format))
            return true;
    return false;
}
} // namespace

const std::vector<std::string>& encoder_names()
{
    // Built by the first call and kept for the life of the process; C++ runs the initialiser once
    // even when several threads arrive together.
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> found;
        const auto& devices = encoder_devices();
        void* opaque = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&opaque))
        {
            if (!av_codec_is_encoder(codec))
                continue;
            const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->id);
            if (!descriptor || !(descriptor->props & AV_CODEC_PROP_LOSSY))
                continue;
            // Messages name their codec by the container's codec table: an
            // encoder of a codec without a row there (VP9, AV1) could never
            // describe its packets, nor open from a message.
            if (container_codec_of(codec->id) == 0)
                continue;
            // Nor can an encoder open whose pictures no frame can be converted to.
            if (codec->type == AVMEDIA_TYPE_VIDEO && codec->pix_fmts && !takes_converted_pictures(*codec))
                continue;
            // Only the first hardware configuration counts. An encoder that has one is listed if
            // its device is among the encoder devices; one without is judged by its name alone.
            if (const AVCodecHWConfig* config = avcodec_get_hw_config(codec, 0))
            {
                const char* device = av_hwdevice_get_type_name(config->device_type);
                if (device && std::find(devices.begin(), devices.end(), device) != devices.end())
                    found.emplace_back(codec->name);
            }
            else if (is_plain_encoder_name(codec->name))
                found.emplace_back(codec->name);
        }
        // std::unique removes only neighbouring repeats, so the sort has to come first.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }();
    return names;
}

bool FFmpeg_encoder::initialize(const std::string& log_name)
{
    log_name_ = FFmpeg_log_name(log_name);
    format_ = make_shared_format_context(avformat_alloc_context());
    if (!format_)
    {
        log_name_.log(AV_LOG_FATAL, "Could not allocate context.");
        return false;
    }
    return true;
}

// On an unknown name encoder_ becomes null, which makes open fail and formats come back empty
// until another select succeeds.
bool FFmpeg_encoder::select(const std::string& encoder_name)
{
    open_ = false;
    encoder_ = avcodec_find_encoder_by_name(encoder_name.c_str());
    if (!encoder_)
    {
        log_name_.log(AV_LOG_FATAL, "Encoder not found: " + encoder_name);
        return false;
    }
    // The encoder's own configuration decides the device; the lookup by name serves encoders that
    // declare none. A resulting hardware format of AV_PIX_FMT_NONE is what sends open and send
    // down the software path.
    const AVCodecHWConfig* config = avcodec_get_hw_config(encoder_, 0);
    device_type_ = config ? config->device_type : encoder_device_type(encoder_name);
    hardware_format_ = ffmpeg::hardware_pixel_format(device_type_);
    hardware_device_.reset();
    codec_ = make_shared_codec_context(avcodec_alloc_context3(encoder_));
    if (!codec_)
    {
        log_name_.log(AV_LOG_FATAL, "Codec Context not found.");
        return false;
    }
    return true;
}

// Creates the device and a pool of its surfaces and attaches both to the codec context. It reads
// the context's width and height and overwrites its pixel format, so it must run after the
// parameters are copied and before avcodec_open2.
bool FFmpeg_encoder::set_up_hardware()
{
    AVBufferRef* device = nullptr;
    if (av_hwdevice_ctx_create(&device, device_type_, nullptr, nullptr, 0) < 0 || !device)
    {
        log_name_.log(AV_LOG_FATAL, "Failed to create hardware encoder.");
        return false;
    }
    // The member keeps the created reference and the codec context gets its own, which is released
    // with the context.
    hardware_device_.reset(device, [](AVBufferRef* reference) { av_buffer_unref(&reference); });
    codec_->hw_device_ctx = av_buffer_ref(device);
    // The frames are surfaces of the device: messages cannot name that
    // format, so the context is given it here.
    codec_->pix_fmt = hardware_format_;
    AVBufferRef* frames = av_hwframe_ctx_alloc(device);
    if (!frames)
    {
        log_name_.log_error(AV_LOG_FATAL, -1, "Failed to set hwframe context.");
        return false;
    }
    auto* context = reinterpret_cast<AVHWFramesContext*>(frames->data);
    context->format = codec_->pix_fmt;
    // The layout of the pixels inside each surface, and so of the pictures that send uploads;
    // format above only names the surface type.
    context->sw_format = AV_PIX_FMT_NV12;
    context->width = codec_->width;
    context->height = codec_->height;
    context->initial_pool_size = 32;
    int result = av_hwframe_ctx_init(frames);
    if (result >= 0)
    {
        // The pool is attached only after its initialisation succeeded. The codec context takes
        // its own reference, so the local one is dropped below on success and failure alike.
        codec_->hw_frames_ctx = av_buffer_ref(frames);
        if (!codec_->hw_frames_ctx)
            result = AVERROR(ENOMEM);
    }
    av_buffer_unref(&frames);
    if (result < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, result, "Failed to set hwframe context.");
        return false;
    }
    return true;
}

std::optional<std::string> FFmpeg_encoder::refuse_options(const std::string& options) const
{
    if (!encoder_)
        return std::nullopt;
    return refuse_encoder_options(*encoder_, options);
}

bool FFmpeg_encoder::open(const AVCodecParameters& parameters, const std::string& options)
{
    open_ = false;
    if (!codec_ || !encoder_)
        return false;
    // With a rate of 25 one tick is 1/25 s, with 48000 it is 1/48000 s; without a rate ticks are
    // microseconds. send reads the denominator again to choose the timestamps.
    codec_->time_base = AVRational{1, parameters.sample_rate > 0 ? parameters.sample_rate : 1000000};
    // Parameters made from a message carry no bit rate: the encoder keeps its
    // own default then (wmav2, dca and others refuse a rate of 0), and the
    // options may still set one.
    const std::int64_t default_bit_rate = codec_->bit_rate;
    const int copied = avcodec_parameters_to_context(codec_.get(), &parameters);
    if (parameters.bit_rate == 0)
        codec_->bit_rate = default_bit_rate;
    if (copied < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, copied, "Could not set codec parameters.");
        return false;
    }
    // The header of the incoming stream is not the encoder's: the encoder
    // writes its own, over the pointer, and the copy would be lost.
    av_freep(&codec_->extradata);
    codec_->extradata_size = 0;
    // Runs after the parameter copy, which would otherwise overwrite the surface format, and
    // before the codec is opened, which needs the frames context.
    if (hardware_format_ != AV_PIX_FMT_NONE && !set_up_hardware())
        return false;
    // Checked before the text is parsed and handed to FFmpeg, so a refused option never reaches
    // the encoder.
    if (const auto refusal = refuse_options(options))
    {
        log_name_.log(AV_LOG_FATAL, *refusal);
        return false;
    }
    AVDictionary* dictionary = nullptr;
    parse_options_to_dictionary(options, &dictionary);
    const int opened = avcodec_open2(codec_.get(), encoder_, &dictionary);
    // Entries that the encoder did not recognise are still in the dictionary; they are freed
    // without failing the open.
    av_dict_free(&dictionary);
    if (opened < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, opened, "Could not open codec.");
        return false;
    }
    if (codec_->codec_type == AVMEDIA_TYPE_AUDIO)
    {
        // Made after avcodec_open2, because an audio encoder settles its frame size while opening.
        // encode relies on the queue being there whenever an audio encoder is open.
        audio_fifo_ = std::make_unique<FFmpeg_audio_fifo>(log_name_.name());
        if (!audio_fifo_->setup_from_codec_context(codec_))
            return false;
    }
    open_ = true;
    return true;
}

std::string FFmpeg_encoder::codec_name() const
{
    return encoder_ ? avcodec_get_name(encoder_->id) : "none";
}

// FFmpeg ends both lists with a NONE entry, and a null list means that the encoder states no
// formats. Formats without a name are skipped.
std::vector<std::string> FFmpeg_encoder::formats() const
{
    std::vector<std::string> names;
    if (!encoder_)
        return names;
    if (encoder_->type == AVMEDIA_TYPE_VIDEO && encoder_->pix_fmts)
        for (const AVPixelFormat* format = encoder_->pix_fmts; *format != AV_PIX_FMT_NONE; ++format)
        {
            if (const char* name = av_get_pix_fmt_name(*format))
                names.emplace_back(name);
        }
    if (encoder_->type == AVMEDIA_TYPE_AUDIO && encoder_->sample_fmts)
        for (const AVSampleFormat* format = encoder_->sample_fmts; *format != AV_SAMPLE_FMT_NONE; ++format)
        {
            if (const char* name = av_get_sample_fmt_name(*format))
                names.emplace_back(name);
        }
    return names;
}

// Appends finished packets to the given list. AVERROR(EAGAIN) (more input needed) and AVERROR_EOF
// (fully drained) are the normal ends and are not logged. With all false it stops after one
// attempt.
void FFmpeg_encoder::receive(Packets& packets, bool all)
{
    for (;;)
    {
        std::shared_ptr<AVPacket> packet(av_packet_alloc(), [](AVPacket* p) { av_packet_free(&p); });
        if (!packet)
            return;
        const int received = avcodec_receive_packet(codec_.get(), packet.get());
        if (received < 0 && received != AVERROR(EAGAIN) && received != AVERROR_EOF)
        {
            log_name_.log_error(AV_LOG_ERROR, received, "Encoding error.");
            return;
        }
        // After a normal end the packet is still blank, so this test keeps it out of the list
        // before the loop returns.
        if (packet->data && packet->size > 0)
            packets.push_back(std::move(packet));
        if (received < 0 || !all)
            return;
    }
}

void FFmpeg_encoder::send(const AVFrame& frame, Packets& packets)
{
    // The clone shares the picture or sample data but has its own properties, so the timestamp can
    // change without touching the caller's frame.
    Frame_pointer stamped(av_frame_clone(&frame));
    if (!stamped)
    {
        log_name_.log(AV_LOG_ERROR, "Could not allocate frame.");
        return;
    }
    // Frames carry microseconds; other time bases number the video frames.
    const int denominator = codec_->time_base.den;
    // With a denominator of 1000000000 a timestamp of 40000 becomes 40000000; with 1000000 it
    // stays 40000. With 25, video frames are numbered 0, 1, 2 and so on, whatever they carried,
    // while audio frames (nb_samples above 0) keep their value.
    if (denominator == 1000000000)
        stamped->pts = stamped->pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE : stamped->pts * 1000;
    else if (denominator != 1000000 && stamped->nb_samples == 0)
        stamped->pts = frame_counter_++;

    int sent = 0;
    if (hardware_format_ == AV_PIX_FMT_NONE)
        sent = avcodec_send_frame(codec_.get(), stamped.get());
    else
    {
        Frame_pointer surface(av_frame_alloc());
        if (!surface)
        {
            log_name_.log(AV_LOG_ERROR, "Could not allocate hw frame.");
            return;
        }
        // Copied from the stamped clone, so that the surface carries the adjusted timestamp; the
        // transfer below moves only picture data.
        av_frame_copy_props(surface.get(), stamped.get());
        // FFmpeg leaves hw_frames_ctx set on the frame only when a surface was obtained, so the
        // test below detects an exhausted pool or another failure.
        const int taken = av_hwframe_get_buffer(codec_->hw_frames_ctx, surface.get(), 0);
        if (!surface->hw_frames_ctx)
        {
            log_name_.log_error(AV_LOG_ERROR, taken, "Could not get hw context for frame.");
            return;
        }
        const int transferred = av_hwframe_transfer_data(surface.get(), stamped.get(), 0);
        if (transferred < 0)
        {
            log_name_.log_error(AV_LOG_ERROR, transferred, "Could not transfer frame to hw memory.");
            return;
        }
        sent = avcodec_send_frame(codec_.get(), surface.get());
    }
    if (sent < 0)
        log_name_.log_error(AV_LOG_ERROR, sent, "Could not send frame.");
    // Whatever the frame completed; an encoder that gives more than one
    // packet for a frame loses none of them.
    receive(packets, true);
}

FFmpeg_encoder::Packets FFmpeg_encoder::encode(const AVFrame& frame)
{
    Packets packets;
    if (!codec_ || !open_)
        return packets;
    switch (codec_->codec_type)
    {
    case AVMEDIA_TYPE_VIDEO:
        send(frame, packets);
        break;
    case AVMEDIA_TYPE_AUDIO:
        // One incoming frame may yield no chunk or several, since the queue regroups samples;
        // packets of all chunks end up in one list, in order.
        for (const auto& chunk : audio_fifo_->push_and_pull(frame))
            send(*chunk, packets);
        break;
    default:
        log_name_.log(AV_LOG_ERROR, "Received unsupported frame type.");
        break;
    }
    return packets;
}

FFmpeg_encoder::Packets FFmpeg_encoder::flush()
{
    Packets packets;
    if (!codec_ || !open_)
        return packets;
    // Cleared before the end of the stream is sent: the codec accepts no frames after that, and a
    // second flush returns an empty list.
    open_ = false;
    const int sent = avcodec_send_frame(codec_.get(), nullptr);
    // AVERROR_EOF only says that the encoder was already told to finish, so packets are still
    // collected.
    if (sent < 0 && sent != AVERROR_EOF)
    {
        log_name_.log_error(AV_LOG_ERROR, sent, "Could not send frame.");
        return packets;
    }
    receive(packets, true);
    return packets;
}

} // namespace keldo::ext::ffmpeg
