/*
 * Runs a decoding thread between a pull-style input and a list of renderers. Setters only store
 * values under mutex_; run copies the option hashes and the frame rate once at its start, so later
 * changes wait for the next play, whereas the input and the renderers are looked up anew for each
 * read and each frame. Bytes enter through read_input, which libavformat calls back, and frames
 * leave through deliver. Atomics carry the rest between threads: stopping_ goes in, while ended_
 * and the counters come out.
 */
#include "keldo/ext/qtav/av_player.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/qtav/log_level.h"
#include "keldo/ext/qtav/media_io.h"
#include "keldo/ext/qtav/video_renderer.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace keldo::ext::qtav
{
namespace
{
constexpr int io_buffer_size = 64 * 1024;

// The elementary demuxer of a codec name; other names are taken as demuxer names.
std::string demuxer_name_of(const std::string& name)
{
    static const std::map<std::string, std::string> demuxers = {
        {"mpeg4", "m4v"}, {"mpeg2video", "mpegvideo"}, {"mpeg1video", "mpegvideo"}};
    const auto found = demuxers.find(name);
    return found == demuxers.end() ? name : found->second;
}

struct Dictionary_owner
{
    // FFmpeg's open calls replace this pointer with a dictionary of the entries they did not use,
    // so whatever it holds at the end is freed here.
    AVDictionary* dictionary = nullptr;
    ~Dictionary_owner() { av_dict_free(&dictionary); }
};

void set_all(Dictionary_owner& owner, const QVariantHash& options)
{
    // av_dict_set copies key and value, so the temporary UTF-8 arrays need to last only for the
    // call.
    for (auto i = options.cbegin(); i != options.cend(); ++i)
        av_dict_set(&owner.dictionary, i.key().toUtf8().constData(), i.value().toString().toUtf8().constData(), 0);
}

struct Input_closer
{
    void operator()(AVFormatContext* context) const
    {
        // The I/O context is fetched first because closing frees the format context but leaves a
        // custom pb to its owner. The buffer is freed through io, since libavformat may have
        // swapped the one allocated in run.
        AVIOContext* io = context->pb;
        avformat_close_input(&context);
        if (io)
        {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};
} // namespace

AVPlayer::AVPlayer(QObject* parent) : QObject(parent) { codec_options_.insert("threads", "auto"); }

// Destroying a std::thread that is still joinable would terminate the process.
AVPlayer::~AVPlayer() { stop(); }

void AVPlayer::setInput(MediaIO* input)
{
    std::lock_guard lock(mutex_);
    input_ = input;
}

MediaIO* AVPlayer::input() const
{
    std::lock_guard lock(mutex_);
    return input_;
}

void AVPlayer::setRenderer(VideoRenderer* renderer)
{
    std::lock_guard lock(mutex_);
    renderers_.clear();
    if (renderer)
        renderers_.push_back(renderer);
}

void AVPlayer::clearVideoRenderers()
{
    std::lock_guard lock(mutex_);
    renderers_.clear();
}

std::vector<VideoRenderer*> AVPlayer::videoOutputs() const
{
    std::lock_guard lock(mutex_);
    return renderers_;
}

void AVPlayer::setBufferValue(qint64 value)
{
    std::lock_guard lock(mutex_);
    buffer_value_ = value;
}

qint64 AVPlayer::bufferValue() const
{
    std::lock_guard lock(mutex_);
    return buffer_value_;
}

void AVPlayer::setVideoDecoderPriority(const QStringList& names)
{
    std::lock_guard lock(mutex_);
    decoder_priority_ = names;
}

QStringList AVPlayer::videoDecoderPriority() const
{
    std::lock_guard lock(mutex_);
    return decoder_priority_;
}

void AVPlayer::setOptionsForFormat(const QVariantHash& options)
{
    std::lock_guard lock(mutex_);
    format_options_ = options;
}

QVariantHash AVPlayer::optionsForFormat() const
{
    std::lock_guard lock(mutex_);
    return format_options_;
}

void AVPlayer::setOptionsForVideoCodec(const QVariantHash& options)
{
    std::lock_guard lock(mutex_);
    codec_options_ = options;
}

QVariantHash AVPlayer::optionsForVideoCodec() const
{
    std::lock_guard lock(mutex_);
    return codec_options_;
}

void AVPlayer::setFrameRate(qreal rate)
{
    std::lock_guard lock(mutex_);
    frame_rate_ = rate;
}

qreal AVPlayer::forcedFrameRate() const
{
    std::lock_guard lock(mutex_);
    return frame_rate_;
}

void AVPlayer::play()
{
    // The thread stays joinable after run has ended by itself, so replaying a finished stream
    // takes a stop first. play, stop and isPlaying use thread_ without the mutex and so belong on
    // one thread.
    if (thread_.joinable())
        return;
    // The flags and counters are reset before the thread exists, so they cannot overwrite what the
    // new run reports.
    stopping_ = false;
    ended_ = false;
    decoded_ = 0;
    corrupt_ = 0;
    thread_ = std::thread([this] { run(); });
    emit started();
}

void AVPlayer::stop()
{
    if (!thread_.joinable())
        return;
    // Set before the join: run checks it between packets and read_input before each read.
    stopping_ = true;
    thread_.join();
    emit stopped();
}

bool AVPlayer::isPlaying() const { return thread_.joinable() && !ended_.load(); }

int AVPlayer::read_input(void* opaque, std::uint8_t* buffer, int size)
{
    auto* player = static_cast<AVPlayer*>(opaque);
    // input() releases the mutex before the read below starts, so a read that blocks does not hold
    // up the setters.
    MediaIO* input = player->input();
    if (player->stopping_.load() || !input)
        return AVERROR_EOF;
    const qint64 read = input->read(reinterpret_cast<char*>(buffer), size);
    if (read < 0)
        return AVERROR(EIO);
    // MediaIO ends a stream with 0, but libavformat expects AVERROR_EOF for that.
    return read == 0 ? AVERROR_EOF : static_cast<int>(read);
}

void AVPlayer::deliver(const AVFrame& frame)
{
    ++decoded_;
    if ((frame.flags & AV_FRAME_FLAG_CORRUPT) || frame.decode_error_flags)
        ++corrupt_;
    // videoOutputs returns a copy, so receive runs without the mutex. A renderer removed meanwhile
    // can still get this frame, hence it must outlive the thread or a stop.
    for (VideoRenderer* renderer : videoOutputs())
        renderer->receive(frame);
}

void AVPlayer::run()
{
    QVariantHash format_options;
    QVariantHash codec_options;
    qreal frame_rate = 0.0;
    {
        std::lock_guard lock(mutex_);
        format_options = format_options_;
        codec_options = codec_options_;
        frame_rate = frame_rate_;
    }
    const auto fail = [this](const std::string& text)
    {
        if (log_enabled(LogWarning))
            log_name_.log(AV_LOG_ERROR, text);
        // Set even if the log level suppresses the line, so a failed start still shows up as an
        // ended stream.
        ended_ = true;
    };

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(io_buffer_size));
    // The 0 makes the context read-only, and the two null callbacks leave it without writing or
    // seeking.
    AVIOContext* io = buffer ? avio_alloc_context(buffer, io_buffer_size, 0, this, &AVPlayer::read_input,
                                                  nullptr, nullptr)
                             : nullptr;
    AVFormatContext* context = io ? avformat_alloc_context() : nullptr;
    if (!context)
    {
        // Once the I/O context exists it holds the buffer; before that the buffer has to be freed
        // directly.
        if (io)
            av_freep(&io->buffer);
        else
            av_free(buffer);
        avio_context_free(&io);
        fail("Could not allocate the input.");
        return;
    }
    context->pb = io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;

    const AVInputFormat* demuxer = nullptr;
    // take removes the key, so it does not go into the dictionary as well; the translated name is
    // set on the context instead. For example, "mpeg2video" selects and whitelists "mpegvideo".
    const QString whitelist = format_options.take("format_whitelist").toString();
    if (!whitelist.isEmpty())
    {
        const std::string name = demuxer_name_of(whitelist.toStdString());
        demuxer = av_find_input_format(name.c_str());
        // The context frees this string itself, so it needs a copy from FFmpeg's allocator.
        context->format_whitelist = av_strdup(name.c_str());
    }
    // An explicit "framerate" option wins over setFrameRate; otherwise a rate of 30 is passed as
    // "30.000000".
    if (frame_rate > 0.0 && !format_options.contains("framerate"))
        format_options.insert("framerate", QString::number(frame_rate, 'f', 6));
    Dictionary_owner dictionary;
    set_all(dictionary, format_options);
    // avformat_open_input frees the context when it fails.
    AVFormatContext* opened = context;
    if (avformat_open_input(&opened, nullptr, demuxer, &dictionary.dictionary) < 0)
    {
        // The custom I/O context is not freed along with the format context, so it is released
        // here.
        av_freep(&io->buffer);
        avio_context_free(&io);
        fail("Could not open the input.");
        return;
    }
    // Declared before the codec, packet and frame, so it is destroyed after them on each return
    // below.
    const std::unique_ptr<AVFormatContext, Input_closer> input(opened);

    // No stream analysis: the packets it reads would be lost with
    // "nobuffer", and the decoder reads the stream's parameters in band.
    int stream_index = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        {
            stream_index = static_cast<int>(i);
            break;
        }
    const AVCodec* decoder =
        stream_index < 0 ? nullptr : avcodec_find_decoder(input->streams[stream_index]->codecpar->codec_id);
    if (!decoder)
    {
        fail("No decoder for the input.");
        return;
    }
    const std::shared_ptr<AVCodecContext> codec = ffmpeg::make_shared_codec_context(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), input->streams[stream_index]->codecpar) < 0)
    {
        fail("Could not set up the decoder.");
        return;
    }
    Dictionary_owner codec_dictionary;
    set_all(codec_dictionary, codec_options);
    if (avcodec_open2(codec.get(), decoder, &codec_dictionary.dictionary) < 0)
    {
        fail("Could not open the decoder.");
        return;
    }

    const ffmpeg::Packet_pointer packet(av_packet_alloc());
    const ffmpeg::Frame_pointer frame(av_frame_alloc());
    if (!packet || !frame)
    {
        fail("Could not allocate a packet.");
        return;
    }
    const auto receive_all = [&]
    {
        // Stops at the first nonzero result, be it a need for more input, the end of the stream or
        // an error.
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0)
        {
            deliver(*frame);
            av_frame_unref(frame.get());
        }
    };
    while (!stopping_.load())
    {
        if (av_read_frame(input.get(), packet.get()) < 0)
            break;
        if (packet->stream_index == stream_index)
        {
            // A refused packet (broken data) is skipped; the decoder goes on with the next one.
            if (avcodec_send_packet(codec.get(), packet.get()) == AVERROR(EAGAIN))
            {
                // EAGAIN means that the packet was not taken because decoded frames are waiting;
                // once they are drained, the same packet is sent again.
                receive_all();
                avcodec_send_packet(codec.get(), packet.get());
            }
            receive_all();
        }
        // av_read_frame hands over a new reference each time, so packets of other streams are
        // released too.
        av_packet_unref(packet.get());
    }
    if (!stopping_.load())
    {
        // A null packet makes the decoder give out the frames it still holds back. After a stop
        // request they are dropped instead.
        avcodec_send_packet(codec.get(), nullptr);
        receive_all();
    }
    ended_ = true;
}

} // namespace keldo::ext::qtav
